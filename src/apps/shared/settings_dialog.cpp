#include "apps/shared/settings_dialog.h"

#include <commctrl.h>

#include <chrono>
#include <optional>
#include <string>

#include "config/dialog_record.h"
#include "config/settings_form.h"
#include "platform/codepage.h"
#include "win32ui/common_controls.h"
#include "win32ui/resources/resource.h"
#include "win32ui/texts.h"

namespace orlaven::ui {

// The form logic names the fields it reports by id; they are the template's.
static_assert(kPrimaryAddressId == IDC_PRIMARY_ADDRESS);
static_assert(kBackupAddressId == IDC_BACKUP_ADDRESS);
static_assert(kIntervalEditId == IDC_INTERVAL);
static_assert(kCorrectionEditId == IDC_CORRECTION);

namespace {

// IPM_SETADDRESS / IPM_GETADDRESS pack the four octets into 32 bits with the
// first (leftmost) octet in the high byte.
LPARAM packAddress(const Ipv4Address& address) {
  const auto& o = address.octets;
  return static_cast<LPARAM>(MAKEIPADDRESS(o[0], o[1], o[2], o[3]));
}

Ipv4Address unpackAddress(DWORD packed) {
  return Ipv4Address{{static_cast<std::uint8_t>(FIRST_IPADDRESS(packed)),
                      static_cast<std::uint8_t>(SECOND_IPADDRESS(packed)),
                      static_cast<std::uint8_t>(THIRD_IPADDRESS(packed)),
                      static_cast<std::uint8_t>(FOURTH_IPADDRESS(packed))}};
}

// Reads the file again while another program holds it.
constexpr UINT_PTR kReadTimerId = 1;

// UDM_SETRANGE takes the maximum in the low 16 bits and the minimum in the high.
LPARAM spinRange(int minimum, int maximum) {
  return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(maximum), static_cast<WORD>(minimum)));
}

}  // namespace

CDLGOption::CDLGOption(Fill fill, std::string path)
    : Dialog(IDD_SETTINGS), fill_(fill), path_(std::move(path)) {
  initCommonControls();  // the address fields' class, before the dialog is created
}

const HandlerTable<CDLGOption>& CDLGOption::handlers() {
  static constexpr HandlerTable<CDLGOption>::Message messages[] = {
      {WM_INITDIALOG, &CDLGOption::onInitDialog},
      {WM_TIMER, &CDLGOption::onTimer},
  };
  static constexpr HandlerTable<CDLGOption>::Command commands[] = {
      {IDOK, &CDLGOption::onOk},  // also Enter: OK is the default button
      {IDCANCEL, &CDLGOption::onCancel},
  };
  static const HandlerTable<CDLGOption> table{messages, commands};
  return table;
}

std::optional<LRESULT> CDLGOption::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  return handlers().dispatch(*this, message, wParam, lParam);
}

// The form is filled once, from one read, so nothing the user types is ever
// overwritten by a later read.
std::optional<LRESULT> CDLGOption::onInitDialog(WPARAM, LPARAM) {
  if (fill_ == Fill::Defaults) {
    open(defaultSettings());  // the caller has said why
    return TRUE;
  }
  enableForm(false);
  beginReadRound();
  return TRUE;
}

void CDLGOption::beginReadRound() {
  roundStartMs_ = GetTickCount64();
  readFile();
}

void CDLGOption::readFile() {
  const auto heldFor = std::chrono::milliseconds(GetTickCount64() - roundStartMs_);
  const DialogRead read = readForDialog(heldFor, path_);
  switch (read.next) {
    case DialogReadNext::Fill:
      open(read.record);
      return;
    case DialogReadNext::ReadAgain:
      SetTimer(hwnd(), kReadTimerId, static_cast<UINT>(kHeldPause.count()), nullptr);
      return;
    case DialogReadNext::AskHeld:
      if (showMessage(hwnd(), text::kSettingsConfigHeld, MB_RETRYCANCEL | MB_ICONWARNING) ==
          IDRETRY) {
        beginReadRound();
      } else {
        end(IDCANCEL);
      }
      return;
    case DialogReadNext::AskDamaged:
      if (showMessage(hwnd(), text::kSettingsConfigDamaged,
                      MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES) {
        open(defaultSettings());
      } else {
        end(IDCANCEL);
      }
      return;
  }
}

std::optional<LRESULT> CDLGOption::onTimer(WPARAM timerId, LPARAM) {
  if (timerId != kReadTimerId) return std::nullopt;
  // One shot: no second read starts while a question of this one is open.
  KillTimer(hwnd(), kReadTimerId);
  readFile();
  return 0;
}

void CDLGOption::open(const Settings& record) {
  record_ = record;
  setUpSpins(record_);
  fillForm(record_);  // after the spins, which would write their own position text
  opened_ = true;
  enableForm(true);
  // Filled after the dialog was shown (the file was held): the focus goes
  // where the dialog puts it when it opens filled, on the first field. Posted,
  // as Windows asks when other messages may set the focus meanwhile (a message
  // box that has just closed gives it back to the dialog).
  if (IsWindowVisible(hwnd())) {
    PostMessageW(hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(IDC_INTERVAL)), TRUE);
  }
}

void CDLGOption::enableForm(bool enabled) {
  for (const int id : {IDC_INTERVAL, IDC_PRIMARY_ADDRESS, IDC_BACKUP_ADDRESS, IDC_CORRECTION,
                       IDC_CORRECTION_SPIN, IDOK}) {
    EnableWindow(item(id), enabled ? TRUE : FALSE);
  }
}

void CDLGOption::setUpSpins(const Settings& record) {
  const HWND dialog = hwnd();
  SendDlgItemMessageW(dialog, IDC_CORRECTION_SPIN, UDM_SETRANGE, 0,
                      spinRange(kCorrectionMinSeconds, kCorrectionMaxSeconds));  // 0xFFFB0005
  SendDlgItemMessageW(dialog, IDC_CORRECTION_SPIN, UDM_SETBUDDY,
                      reinterpret_cast<WPARAM>(item(IDC_CORRECTION)), 0);
  SendDlgItemMessageW(dialog, IDC_ERROR_RANGE_SPIN, UDM_SETRANGE, 0,
                      spinRange(0, static_cast<int>(kErrorRangeMaxSeconds)));
  SendDlgItemMessageW(dialog, IDC_ERROR_RANGE_SPIN, UDM_SETBUDDY,
                      reinterpret_cast<WPARAM>(item(IDC_ERROR_RANGE)), 0);
  // Positions are 16-bit; values outside the ranges come from a hand-made file
  // and are shown as typed text by fillForm anyway.
  SendDlgItemMessageW(dialog, IDC_CORRECTION_SPIN, UDM_SETPOS, 0,
                      static_cast<LPARAM>(static_cast<WORD>(record.correctionSeconds)));
  SendDlgItemMessageW(dialog, IDC_ERROR_RANGE_SPIN, UDM_SETPOS, 0,
                      static_cast<LPARAM>(static_cast<WORD>(record.errorRangeSeconds)));
}

void CDLGOption::fillForm(const Settings& record) {
  const SettingsForm form = fillSettingsForm(record);
  const HWND dialog = hwnd();
  SendDlgItemMessageW(dialog, IDC_PRIMARY_ADDRESS, IPM_SETADDRESS, 0,
                      packAddress(form.primaryServer));
  SendDlgItemMessageW(dialog, IDC_BACKUP_ADDRESS, IPM_SETADDRESS, 0,
                      packAddress(form.backupServer));
  setItemText(dialog, IDC_INTERVAL, form.intervalText);
  setItemText(dialog, IDC_ERROR_RANGE,
              platform::asciiToUtf16(std::to_string(form.errorRangeSeconds)));
  setItemText(dialog, IDC_CORRECTION, form.correctionText);
  setItemGbk(dialog, IDC_SETTINGS_PASSWORD, form.exitPassword);
}

void CDLGOption::focusField(int controlId) {
  const HWND control = item(controlId);
  if (controlId == IDC_PRIMARY_ADDRESS || controlId == IDC_BACKUP_ADDRESS) {
    SendMessageW(control, IPM_SETFOCUS, 0, 0);  // its first field, text selected
    return;
  }
  SetFocus(control);
  SendMessageW(control, EM_SETSEL, 0, -1);
}

void CDLGOption::onOk() {
  // Enter reaches here with OK disabled too: nothing read, nothing to save.
  if (!opened_) return;
  const HWND dialog = hwnd();
  SettingsForm form;
  // IPM_GETADDRESS answers with the number of non-blank fields.
  DWORD packed = 0;
  form.primaryFieldsFilled = static_cast<int>(SendDlgItemMessageW(
      dialog, IDC_PRIMARY_ADDRESS, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&packed)));
  form.primaryServer = unpackAddress(packed);
  packed = 0;
  form.backupFieldsFilled = static_cast<int>(SendDlgItemMessageW(
      dialog, IDC_BACKUP_ADDRESS, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&packed)));
  form.backupServer = unpackAddress(packed);
  form.intervalText = itemText(dialog, IDC_INTERVAL);
  form.correctionText = itemText(dialog, IDC_CORRECTION);
  form.errorRangeSeconds = record_.errorRangeSeconds;
  form.exitPassword = record_.exitPassword;

  const FormCheck check = checkSettingsForm(form);
  if (!check.ok()) {
    showMessage(dialog, check.error.message, MB_OK | MB_ICONEXCLAMATION);
    focusField(check.error.controlId);
    return;  // stays open, nothing written
  }
  if (!writeConfigFile(*check.settings, path_)) {
    showMessage(dialog, text::kSaveFailed, MB_OK | MB_ICONERROR);
    return;  // stays open: the user's entries are not lost
  }
  end(IDOK);
}

void CDLGOption::onCancel() {
  end(IDCANCEL);
}

}  // namespace orlaven::ui
