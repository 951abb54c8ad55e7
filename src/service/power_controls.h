// What the service takes from the service control manager while it runs, as
// the numbers of winsvc.h and winuser.h written out (the Windows build checks
// them against the system's headers; the portable tests read them as data),
// and the rule that turns the console display's notices into a wake-up.
#pragma once

#include <array>
#include <cstdint>

namespace orlaven::service {

// dwControlsAccepted while running: stop, shutdown and pre-shutdown (the rate
// is handed back before the system goes down), power events (resume, and the
// display notices registered for) and time changes.
constexpr std::uint32_t kAcceptStop = 0x00000001;         // SERVICE_ACCEPT_STOP
constexpr std::uint32_t kAcceptShutdown = 0x00000004;     // SERVICE_ACCEPT_SHUTDOWN
constexpr std::uint32_t kAcceptPowerEvent = 0x00000040;   // SERVICE_ACCEPT_POWEREVENT
constexpr std::uint32_t kAcceptPreshutdown = 0x00000100;  // SERVICE_ACCEPT_PRESHUTDOWN
constexpr std::uint32_t kAcceptTimeChange = 0x00000200;   // SERVICE_ACCEPT_TIMECHANGE
constexpr std::uint32_t kControlsAcceptedRunning =
    kAcceptStop | kAcceptShutdown | kAcceptPreshutdown | kAcceptPowerEvent | kAcceptTimeChange;

constexpr std::uint32_t kControlPreshutdown = 15;      // SERVICE_CONTROL_PRESHUTDOWN
constexpr std::uint32_t kPowerSettingChange = 0x8013;  // PBT_POWERSETTINGCHANGE
// RegisterPowerSettingNotification's flag for a service status handle.
constexpr std::uint32_t kNotifyServiceHandle = 0x00000001;  // DEVICE_NOTIFY_SERVICE_HANDLE

// GUID_CONSOLE_DISPLAY_STATE, {6FE69556-704A-47A0-8F24-C28D936FDA47}: the
// display of the console session is off (0), on (1) or dimmed (2). On
// machines with Modern Standby the resume broadcasts can be missing while the
// display still goes off and on again.
struct GuidParts {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::array<std::uint8_t, 8> data4;
};
constexpr GuidParts kConsoleDisplayState{
    0x6FE69556, 0x704A, 0x47A0, {0x8F, 0x24, 0xC2, 0x8D, 0x93, 0x6F, 0xDA, 0x47}};

// The display's notices, in order: the display coming on after it was off is
// a wake, as a resume is (the engine coalesces it with the rest). The first
// notice, which the system sends at once on registration, only sets the state.
class DisplayWake {
 public:
  static constexpr std::uint32_t kOff = 0, kOn = 1, kDimmed = 2;

  // True when this notice is a wake.
  bool note(std::uint32_t state) {
    const bool wake = wasOff_ && state == kOn;
    if (state == kOff) wasOff_ = true;
    if (state == kOn) wasOff_ = false;
    return wake;
  }

 private:
  bool wasOff_ = false;
};

}  // namespace orlaven::service
