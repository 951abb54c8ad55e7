// Resource identifiers of Orlaven.exe, shared by the resource script and the code.
#pragma once

// Icon and menu.
#define IDR_MAINFRAME 128    // application icon, also the tray icon
#define IDR_TRAY_MENU 131    // menu bar with the single pop-up "托盘"
#define IDI_SYNC_FAILED 140  // the tray icon while the last cycle failed (a red mark)

// Dialog templates.
#define IDD_SETTINGS 129    // CDLGOption, "校时设置"
#define IDD_MAIN_PANEL 132  // MainDlg
#define IDD_HOST 133        // COrlavenDlg, never shown
#define IDD_EXIT 136        // CDlgQuit, "退出确认"

// Commands, shared by panel buttons and tray menu items.
#define ID_SYNC_NOW 32775  // "手动校时" / "立即同步"
#define ID_EXIT 32774      // "退出"
#define IDC_QUERY 1021     // "查 询"
#define IDC_SETTINGS 1022  // "设 置"
#define IDC_OPEN_LOG 3     // "日 志"
#define IDC_HIDE 4         // "隐 藏"

// Panel labels.
#define IDC_STATUS_LINE 1023
#define IDC_SYNC_LINE 1004

// Exit dialog.
#define IDC_EXIT_PASSWORD 1024

// Settings dialog.
#define IDC_PRIMARY_ADDRESS 1010
#define IDC_BACKUP_ADDRESS 1011
#define IDC_INTERVAL 1014
#define IDC_ERROR_RANGE 1019
#define IDC_ERROR_RANGE_SPIN 1020
#define IDC_CORRECTION 1021
#define IDC_CORRECTION_SPIN 1022
#define IDC_SETTINGS_PASSWORD 1025

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
