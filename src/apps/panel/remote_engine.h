// The session panel's engine: the service "Orlaven", reached over the channel.
// The panel shows the service's snapshots as they come (both lines, the
// buttons, the last cycle and the Windows Time service's state in the tray);
// "手动校时", "立即同步" and "查 询" are requests to the service; "设 置" runs
// the settings dialog elevated through Orlaven.exe; "日 志" opens the log as
// this user. While the service is not running the panel says so and waits for
// it to come back.
#pragma once

#include <memory>
#include <optional>

#include "apps/shared/engine_link.h"
#include "channel/panel_link.h"
#include "channel/win32/channel_client.h"
#include "config/settings.h"

namespace orlaven::ui {

class RemoteEngine final : public EngineLink {
 public:
  RemoteEngine();
  ~RemoteEngine() override;  // stop()

  // Reads the settings once (for the exit password) and starts the connection.
  bool start(PanelView& panel) override;
  void stop() override;
  std::optional<LRESULT> handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  void requestSync() override;
  void queryServers() override;
  // Starts "Orlaven.exe /settings" beside this program through the shell; its
  // manifest asks for an administrator, so Windows shows the UAC prompt. The
  // panel does not wait: the service reloads when the dialog saves.
  void editSettings() override;
  void openLog() override;
  // Read from "Orlaven.cfg" each time (the dialog may have changed it since);
  // the last password read when the file cannot be read now.
  std::string exitPassword() override;

 private:
  void showSnapshot();
  void showServiceDown();
  // The service is gone and the program's folder holds a fresh marker of an
  // upgrade or a removal (service/panel_end_marker.h): the panel ends.
  bool endWhenAsked();
  void send(channel::Request request);

  void onRequestTimer();

  PanelView* panel_ = nullptr;
  channel::PanelLinkState link_;  // snapshots, the service gone, unanswered requests
  Settings settings_;             // the last read of the configuration; user-interface thread
  // The channel's client: its thread reports to the panel by posting. Made
  // in start(), ended in stop() before the panel goes.
  std::unique_ptr<platform::ChannelClient> connection_;
};

}  // namespace orlaven::ui
