#include "apps/panel/remote_engine.h"

#include <shellapi.h>

#include <algorithm>
#include <chrono>

#include "apps/shared/log_viewer.h"
#include "apps/shared/panel_ids.h"
#include "apps/shared/service_control.h"
#include "apps/shared/startup.h"
#include "config/config_file.h"
#include "platform/codepage.h"
#include "platform/folder_path.h"
#include "platform/names.h"
#include "platform/win32/program_folder.h"
#include "service/panel_end_marker.h"
#include "service/win32/end_marker_age.h"
#include "win32ui/dialog.h"
#include "win32ui/texts.h"

namespace orlaven::ui {

namespace {

// Monotonic milliseconds for the link state.
channel::PanelLinkState::Millis tickNow() {
  return std::chrono::duration_cast<channel::PanelLinkState::Millis>(
      std::chrono::steady_clock::now().time_since_epoch());
}

void armRequestTimer(HWND window, channel::PanelLinkState::Millis wait) {
  // USER_TIMER_MINIMUM (10 ms) at least; a pending arming is replaced.
  const auto ms = std::max<channel::PanelLinkState::Millis::rep>(wait.count(), USER_TIMER_MINIMUM);
  SetTimer(window, kRequestTimerId, static_cast<UINT>(ms), nullptr);
}

// While the service is not running, the panel looks this often (ms) whether
// an upgrade or a removal asks it to end (kEndMarkerTimerId).
constexpr UINT kEndMarkerLookMs = 1000;

}  // namespace

RemoteEngine::RemoteEngine() : settings_(defaultSettings()) {}

RemoteEngine::~RemoteEngine() {
  stop();
}

bool RemoteEngine::start(PanelView& panel) {
  panel_ = &panel;
  Settings read;
  if (readConfigFile(read) == ConfigReadStatus::Ok) settings_ = read;
  connection_ = std::make_unique<platform::ChannelClient>(
      [this](const channel::Snapshot& snapshot) {
        link_.snapshotArrived(snapshot);
        panel_->post(kSnapshotMessage, 0);
      },
      [this](bool connected) {
        if (connected) return;  // the service's snapshot follows at once
        link_.connectionLost();
        panel_->post(kServiceDownMessage, 0);
      },
      names::kPipe, pipeServerIsTheService);
  if (!connection_->start()) showServiceDown();
  return true;
}

void RemoteEngine::stop() {
  connection_.reset();  // stops and joins the client's thread
}

std::optional<LRESULT> RemoteEngine::handleMessage(UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_TIMER && wParam == kRequestTimerId) {
    onRequestTimer();
    return 0;
  }
  if (message == WM_TIMER && wParam == kEndMarkerTimerId) {
    if (!link_.showingServiceDown()) {
      KillTimer(panel_->window(), kEndMarkerTimerId);
    } else {
      endWhenAsked();
    }
    return 0;
  }
  if (message == kSnapshotMessage) {
    showSnapshot();
    return 0;
  }
  if (message == kServiceDownMessage) {
    showServiceDown();
    return 0;
  }
  return std::nullopt;
}

// No snapshot answered the last request: the buttons as the last snapshot
// had them. A timer that came early waits for the rest.
void RemoteEngine::onRequestTimer() {
  const channel::PanelLinkState::Millis now = tickNow();
  if (const std::optional<bool> enabled = link_.unansweredRequest(now)) {
    KillTimer(panel_->window(), kRequestTimerId);
    panel_->setSyncButtonsEnabled(*enabled);
  } else if (const auto left = link_.untilAnswerDue(now)) {
    armRequestTimer(panel_->window(), *left);
  } else {
    KillTimer(panel_->window(), kRequestTimerId);  // answered, or the service went
  }
}

void RemoteEngine::showSnapshot() {
  const std::optional<channel::Snapshot> snapshot = link_.takeSnapshot();
  if (!snapshot) return;  // shown already with an earlier message
  panel_->publish(PanelLine::Status, snapshot->statusLine);
  panel_->publish(PanelLine::Sync, snapshot->syncLine);
  panel_->setSyncButtonsEnabled(snapshot->syncButtonsEnabled);
  panel_->showTrayState(TrayState{snapshot->lastCycle, true, snapshot->otherTimeServiceSyncing,
                                  snapshot->otherTimeServiceUnknown});
}

void RemoteEngine::showServiceDown() {
  if (!link_.takeServiceDown()) return;
  if (endWhenAsked()) return;
  SetTimer(panel_->window(), kEndMarkerTimerId, kEndMarkerLookMs, nullptr);
  panel_->publish(PanelLine::Status, platform::utf16ToGbk(text::kServiceDownStatus));
  panel_->publish(PanelLine::Sync, platform::utf16ToGbk(text::kServiceDownSync));
  panel_->setSyncButtonsEnabled(false);  // nobody to ask
  panel_->showTrayState(TrayState{std::nullopt, false, false});
}

bool RemoteEngine::endWhenAsked() {
  if (!service::endMarkerFresh(service::kPanelEndMarkerName)) return false;  // beside the program
  KillTimer(panel_->window(), kEndMarkerTimerId);
  panel_->endPanel();
  return true;
}

void RemoteEngine::requestSync() {
  // The service's snapshots enable the buttons again once the cycle ends.
  send(channel::Request::Sync);
}

void RemoteEngine::queryServers() {
  send(channel::Request::Query);
}

void RemoteEngine::send(channel::Request request) {
  if (!connection_ || !connection_->send(request)) return;
  panel_->setSyncButtonsEnabled(false);
  link_.requestSent(tickNow());
  armRequestTimer(panel_->window(), channel::PanelLinkState::kRequestAnswerTime);
}

// ShellExecuteExW: Windows reads the manifest of Orlaven.exe
// (requireAdministrator) and shows the UAC prompt (consent for an
// administrator, credentials for a standard user) before the dialog runs
// elevated; cancelling it fails with ERROR_CANCELLED. Wine shows no prompt and
// starts the program with the panel's own rights.
void RemoteEngine::editSettings() {
  const std::wstring folder = platform::programFolder();
  const std::wstring program = platform::fileIn(folder, names::kClassicProgram);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.hwnd = panel_->window();
  info.lpVerb = nullptr;  // "open": the manifest decides the elevation
  info.lpFile = program.c_str();
  info.lpParameters = L"/settings";
  info.lpDirectory = folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return;
  if (GetLastError() == ERROR_CANCELLED) return;  // the user said no to the prompt
  showMessage(panel_->window(), text::kSettingsNotStarted, MB_OK | MB_ICONWARNING);
}

void RemoteEngine::openLog() {
  // This process runs with the user's own token: Notepad does too.
  openLogViewer(panel_->window(), names::kLogFile);
}

std::string RemoteEngine::exitPassword() {
  Settings read;
  if (readConfigFile(read) == ConfigReadStatus::Ok) settings_ = read;
  return settings_.exitPassword;
}

}  // namespace orlaven::ui
