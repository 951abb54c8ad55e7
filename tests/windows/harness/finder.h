// Finds the windows of the program under test: top-level windows of processes
// whose image is Orlaven.exe or OrlavenPanel.exe (only the process
// ORLAVEN_HARNESS_PID when that is set; on the desktop ORLAVEN_HARNESS_DESKTOP
// when that is set).
//
// A target names one such window:
//   panel      the main panel: a dialog (#32770) that has the label 1023
//   menu       an open popup menu (#32768)
//   taskbar    the shell's taskbar (Shell_TrayWnd) with the notification area
//   <caption>  a window whose title is exactly this UTF-8 text, e.g. 校时设置
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace harness {

struct TopWindow {
  HWND hwnd;
  DWORD pid;
  std::wstring className;
  std::wstring title;
  bool visible;
};

// Every top-level window of every program process, in Z order.
std::vector<TopWindow> programWindows();

// Every top-level window of every process, in Z order (for diagnostics).
std::vector<TopWindow> allWindows();

// The process image file name of pid without its folder, e.g. L"Orlaven.exe".
std::wstring imageName(DWORD pid);

// The window a target names, or nullptr. A visible match is preferred.
HWND findTarget(const std::string& target);

// The main panel, or nullptr.
HWND findPanel();

std::wstring windowText(HWND hwnd);

// Moves this thread to the desktop ORLAVEN_HARNESS_DESKTOP names, when set:
// its windows, taskbar and notification area are then the ones looked at.
// False, with the reason in `problem`, when that desktop cannot be entered
// (not created yet): the harness must then answer "not found", never look at
// the desktop it started on, where another program's windows would answer.
bool enterChosenDesktop(std::string& problem);

}  // namespace harness
