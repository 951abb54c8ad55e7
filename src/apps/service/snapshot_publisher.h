// The service's panel surface: what the engine would show in a window goes, as one
// whole snapshot per change, to every panel connected to the channel.
#pragma once

#include <mutex>
#include <string>

#include "channel/channel_codec.h"
#include "channel/win32/channel_server.h"
#include "platform/time_service.h"
#include "sync/panel_surface.h"

namespace orlaven::service {

class SnapshotPublisher final : public PanelSurface {
 public:
  explicit SnapshotPublisher(platform::ChannelServer& server) : server_(server) {}

  void publish(PanelLine line, const std::string& text) override;
  void publishAndRefresh(PanelLine line, const std::string& text) override { publish(line, text); }
  std::string text(PanelLine line) const override;
  void setSyncButtonsEnabled(bool enabled) override;
  // Also looks again whether the Windows Time service synchronises, so the
  // panels' tips follow it cycle by cycle.
  void cycleEnded(const CycleOutcome& outcome) override;
  void setTimeServiceState(platform::TimeServiceState state);

 private:
  void send();  // under mutex_; publish never waits for a panel
  platform::ChannelServer& server_;
  mutable std::mutex mutex_;
  channel::Snapshot state_;
};

}  // namespace orlaven::service
