#include "ui/remote_engine.h"

#include <shellapi.h>

#include "config/config_file.h"
#include "platform/codepage.h"
#include "platform/win32/program_folder.h"
#include "service/panel_end_marker.h"
#include "ui/dialog.h"
#include "ui/log_viewer.h"
#include "ui/service_control.h"
#include "ui/startup.h"
#include "ui/texts.h"

namespace orlaven::ui {

namespace {

// Posted by the connection's thread: a snapshot is waiting, or the service is
// not (or no longer) there.
constexpr UINT kSnapshotMessage = kFirstEngineMessage;
constexpr UINT kServiceDownMessage = kFirstEngineMessage + 1;

// A request disables 手动校时 and 查 询 until the service's snapshot says
// what they are. Should none come (the service merged the request with one it
// was already running and nothing changed), the buttons take the last
// snapshot's state again after this long (ms): longer than the slowest cycle,
// two silent servers at 2 s per wait on each port.
constexpr UINT_PTR kRequestTimerId = 16;
constexpr UINT kRequestAnswerMs = 15000;

// While the service is not running, the panel looks this often (ms) whether
// an upgrade or a removal asks it to end.
constexpr UINT_PTR kEndMarkerTimerId = 17;
constexpr UINT kEndMarkerLookMs = 1000;

// The marker in the current directory (the program's folder), written less
// than its life ago; a clock set backwards meanwhile counts as fresh.
bool freshEndMarker() {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(service::kPanelEndMarkerName, GetFileExInfoStandard, &data))
    return false;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  const long long ageSeconds =
      (ticks(now) - ticks(data.ftLastWriteTime)) / 10000000;  // 100 ns units
  return ageSeconds < service::kPanelEndMarkerLifeSeconds;
}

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
        {
          std::lock_guard lock(mutex_);
          pending_ = snapshot;
          down_ = false;
        }
        panel_->post(kSnapshotMessage, 0);
      },
      [this](bool connected) {
        if (connected) return;  // the service's snapshot follows at once
        {
          std::lock_guard lock(mutex_);
          down_ = true;
          pending_.reset();
        }
        panel_->post(kServiceDownMessage, 0);
      },
      L"\\\\.\\pipe\\Orlaven", pipeServerIsTheService);
  if (!connection_->start()) showServiceDown();
  return true;
}

void RemoteEngine::stop() {
  connection_.reset();  // stops and joins the client's thread
}

std::optional<LRESULT> RemoteEngine::handleMessage(UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_TIMER && wParam == kRequestTimerId) {
    KillTimer(panel_->window(), kRequestTimerId);
    if (snapshotsShown_ == snapshotsAtRequest_ && !shownDown_) {
      panel_->setSyncButtonsEnabled(lastButtonsEnabled_);
    }
    return 0;
  }
  if (message == WM_TIMER && wParam == kEndMarkerTimerId) {
    if (!shownDown_) {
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

void RemoteEngine::showSnapshot() {
  std::optional<channel::Snapshot> snapshot;
  {
    std::lock_guard lock(mutex_);
    snapshot.swap(pending_);
  }
  if (!snapshot) return;  // shown already with an earlier message
  shownDown_ = false;
  ++snapshotsShown_;
  lastButtonsEnabled_ = snapshot->syncButtonsEnabled;
  panel_->publish(PanelLine::Status, snapshot->statusLine);
  panel_->publish(PanelLine::Sync, snapshot->syncLine);
  panel_->setSyncButtonsEnabled(snapshot->syncButtonsEnabled);
  panel_->showTrayState(TrayState{snapshot->lastCycle, true, snapshot->otherTimeServiceSyncing});
}

void RemoteEngine::showServiceDown() {
  {
    std::lock_guard lock(mutex_);
    if (!down_) return;  // connected again meanwhile: its snapshot follows
  }
  if (shownDown_) return;
  if (endWhenAsked()) return;
  SetTimer(panel_->window(), kEndMarkerTimerId, kEndMarkerLookMs, nullptr);
  shownDown_ = true;
  panel_->publish(PanelLine::Status, platform::utf16ToGbk(text::kServiceDownStatus));
  panel_->publish(PanelLine::Sync, platform::utf16ToGbk(text::kServiceDownSync));
  panel_->setSyncButtonsEnabled(false);  // nobody to ask
  panel_->showTrayState(TrayState{std::nullopt, false, false});
}

bool RemoteEngine::endWhenAsked() {
  if (!freshEndMarker()) return false;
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
  snapshotsAtRequest_ = snapshotsShown_;
  SetTimer(panel_->window(), kRequestTimerId, kRequestAnswerMs, nullptr);
}

// ShellExecuteExW: Windows reads the manifest of Orlaven.exe
// (requireAdministrator) and shows the UAC prompt (consent for an
// administrator, credentials for a standard user) before the dialog runs
// elevated; cancelling it fails with ERROR_CANCELLED. Wine shows no prompt and
// starts the program with the panel's own rights.
void RemoteEngine::editSettings() {
  const std::wstring folder = platform::programFolder();
  const std::wstring program = folder + (folder.ends_with(L'\\') ? L"" : L"\\") + L"Orlaven.exe";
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
  openLogViewer(panel_->window(), "Orlaven.log");
}

std::string RemoteEngine::exitPassword() {
  Settings read;
  if (readConfigFile(read) == ConfigReadStatus::Ok) settings_ = read;
  return settings_.exitPassword;
}

}  // namespace orlaven::ui
