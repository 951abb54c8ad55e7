// The session panel's end of the channel to the service: a thread that keeps
// one connection to the pipe \\.\pipe\Orlaven, hands every snapshot on as it
// arrives, sends the panel's requests, and connects again by itself whenever
// the service is not there (not installed, stopped, restarting).
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "channel/channel_codec.h"
#include "ui/handles.h"

namespace orlaven::ui {

class ServiceConnection {
 public:
  // Both run on the connection's thread and must not wait for the panel (post).
  // `snapshot`: a whole, well-formed snapshot arrived. `lost`: there is no
  // connection (once at start until the first connects, then after each loss).
  ServiceConnection(std::function<void(channel::Snapshot)> snapshot, std::function<void()> lost);
  ~ServiceConnection();  // stop()
  ServiceConnection(const ServiceConnection&) = delete;
  ServiceConnection& operator=(const ServiceConnection&) = delete;

  void start();
  // Ends the thread, whatever it waits for, and closes the pipe.
  void stop();

  // Any thread, never waits: queued and written by the connection's thread.
  // Dropped when there is no connection. False when dropped.
  bool send(channel::Request request);

 private:
  void run();
  // One connection's life: reads and writes until the pipe breaks, a frame is
  // malformed, or stop.
  void serve(HANDLE pipe);

  std::function<void(channel::Snapshot)> snapshot_;
  std::function<void()> lost_;
  KernelHandle stopEvent_;     // manual reset: stop() was called
  KernelHandle requestEvent_;  // auto reset: a request was queued
  std::mutex mutex_;           // guards requests_
  std::vector<channel::Request> requests_;
  std::atomic<bool> connected_{false};
  std::thread thread_;
};

// Whether the service "Orlaven" is installed and running now. Windows lets a
// standard user query a service's state (the default access list of a
// service grants SERVICE_QUERY_STATUS to interactive users).
bool serviceRunning();

// Asks the running service to read "Orlaven.cfg" again, once, and waits at
// most about a second. False when no service listens or the request could not
// be written; the service accepts it only from SYSTEM or an administrator.
bool requestSettingsReload();

}  // namespace orlaven::ui
