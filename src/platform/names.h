// The names by which this system's programs find each other and their files:
// each written once, here, for every layer above. The Windows names are wide
// string literals; they are plain data, so the portable tests read them too.
#pragma once

#include <array>
#include <cstddef>

namespace orlaven::names {

// An ASCII name as a string of other characters, at compile time: one spelling
// of a name serves the narrow, the wide and the UTF-16 forms.
template <class Char, class From, std::size_t N>
constexpr std::array<Char, N> widened(const From (&ascii)[N]) {
  std::array<Char, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<Char>(ascii[i]);
  return out;
}

// The files, by bare name in the program's folder (the current directory).
inline constexpr char kConfigFile[] = "Orlaven.cfg";
inline constexpr char kLogFile[] = "Orlaven.log";
inline constexpr auto kLogFileW = widened<wchar_t>(kLogFile);  // .data(): NUL-terminated
inline constexpr auto kConfigFileW = widened<wchar_t>(kConfigFile);

// The service "Orlaven": its name in the service control manager, the root of
// its service SID, and the name it reports as.
inline constexpr char kService[] = "Orlaven";
inline constexpr auto kServiceW = widened<wchar_t>(kService);  // .data(): NUL-terminated
inline constexpr auto kServiceU16 = widened<char16_t>(kService);

// The service's source in the Application log (the Event Log).
inline constexpr wchar_t kEventSource[] = L"Orlaven";

// One engine per machine: held by the classic program or the service.
inline constexpr wchar_t kEngineMutex[] = L"Global\\ORLAVEN";

// The channel between the service and the session panels.
inline constexpr wchar_t kPipe[] = L"\\\\.\\pipe\\Orlaven";

// The Windows Time service, which the program checks for (it may set the clock
// too) and /install /disable-w32time stops and disables.
inline constexpr wchar_t kWindowsTimeService[] = L"W32Time";

// The programs, by file name in the one folder they share.
inline constexpr wchar_t kClassicProgram[] = L"Orlaven.exe";
inline constexpr wchar_t kPanelProgram[] = L"OrlavenPanel.exe";
inline constexpr wchar_t kServiceProgram[] = L"OrlavenService.exe";
// For the service's registration, which is portable data.
inline constexpr auto kPanelProgramU16 = widened<char16_t>(kPanelProgram);
inline constexpr auto kServiceProgramU16 = widened<char16_t>(kServiceProgram);

}  // namespace orlaven::names
