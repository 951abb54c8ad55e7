#!/usr/bin/env bash
# Prepares the Wine prefix $WINEPREFIX for running and testing Orlaven.exe:
# creates it (wineboot), then loads the registry settings below. Run by
# scripts/wine-env.sh when the prefix lacks its stamp; safe to run again.
#
# What Wine 8 needs, and why:
#
# Fonts. The dialogs ask for "微软雅黑" (Microsoft YaHei) and "MS Shell Dlg". A
# Debian Wine prefix has neither a Chinese font of its own nor a mapping, so
# every Chinese character draws as a box. fonts-wqy-microhei puts "WenQuanYi
# Micro Hei" into fontconfig, where Wine finds it (it lists it under
# HKCU\Software\Wine\Fonts\External Fonts). We map to it:
#   - HKCU\Software\Wine\Fonts\Replacements: a face name that does not exist is
#     replaced by an existing one. 微软雅黑, Microsoft YaHei (UI), 宋体/SimSun,
#     新宋体/NSimSun and 黑体/SimHei -> WenQuanYi Micro Hei.
#   - FontSubstitutes "MS Shell Dlg" and "MS Shell Dlg 2" (Wine's default: Tahoma,
#     which has no Chinese). Wine's caption, menu, message-box and status fonts
#     are "MS Shell Dlg" too (HKCU\Control Panel\Desktop\WindowMetrics), so this
#     one mapping also makes the tray menu and message boxes show Chinese.
#   - Wine's own fonts (package fonts-wine: Marlett, Tahoma, ...) lie in
#     /usr/share/wine/fonts, but Debian's Wine 8 does not load them from there:
#     without Marlett, the caption buttons draw as the letters "r" and "0".
#     We link them into C:\windows\Fonts, which Wine always reads.
#   - FontLink\SystemLink for Tahoma, Microsoft Sans Serif, MS Sans Serif, Segoe
#     UI and System: any other text in those faces falls back to WenQuanYi for
#     the characters they lack, as Windows' own font linking does.
#
# Notification area. Wine draws tray icons in one of three places:
#   - an XEmbed tray of the X desktop (_NET_SYSTEM_TRAY_S0), if one runs;
#   - otherwise, without a virtual desktop, a small stand-alone "Wine System
#     Tray" X window that appears when the first icon is added;
#   - in a virtual desktop whose shell is enabled, the taskbar (class
#     Shell_TrayWnd) at the bottom of the desktop, with the icons at its right end.
# We use the third: HKCU\Software\Wine\Explorer "Desktop"="shell" makes every
# windowed program of the prefix run in one virtual desktop named "shell", of the
# size given under HKCU\Software\Wine\Explorer\Desktops. Wine enables the taskbar
# for the desktop named "shell" without further keys (EnableShell is implied by
# that name). The taskbar is 20 pixels high and Wine takes it out of the work
# area: in 1280x800 SPI_GETWORKAREA gives 0 0 1280 780, as a Windows taskbar at
# the bottom would. Everything stays inside one X window, so focus, popup menus
# and screenshots behave the same on Xvfb and on a real display. Console
# programs (the unit tests) never create the desktop and run without a display.
#
# Whether an icon is present: Shell_NotifyIcon(NIM_MODIFY) naming the owner
# window and identifier, with no flags, changes nothing and succeeds only when
# the shell holds that icon (orlaven-harness tray-icon). A real click on an icon
# works too: `xdotool mousemove X Y click 1` over the icon in the taskbar reaches
# the owner as the callback message with WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP.
set -euo pipefail

: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs during wineboot.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

desktop_size=1280x800   # the size of the Xvfb screen of scripts/wine-env.sh
cjk_face="WenQuanYi Micro Hei"
cjk_file="wqy-microhei.ttc"

# REG_MULTI_SZ of one ASCII string, as the hex(7) text of a .reg file (UTF-16LE).
multi_sz_hex() {
  local s=$1 out="" i
  for ((i = 0; i < ${#s}; i++)); do
    out+=$(printf '%02x,00,' "'${s:i:1}")
  done
  printf '%s00,00,00,00' "$out"
}

if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  echo "wine-prefix-setup: creating the Wine prefix $WINEPREFIX (takes a few seconds)" >&2
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  timeout 60 wineserver -w || true
fi
[[ -f "$WINEPREFIX/system.reg" ]] || { echo "wine-prefix-setup: wineboot did not create $WINEPREFIX" >&2; exit 1; }

wine_fonts=/usr/share/wine/fonts
if compgen -G "$wine_fonts/*.ttf" >/dev/null; then
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  ln -sf "$wine_fonts"/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
else
  echo "wine-prefix-setup: no Wine fonts in $wine_fonts (package fonts-wine): caption buttons will show letters" >&2
fi

link=$(multi_sz_hex "$cjk_file,$cjk_face")
reg_file=$(mktemp --suffix=.reg)
trap 'rm -f "$reg_file"' EXIT
{
  echo 'Windows Registry Editor Version 5.00'
  echo
  echo '[HKEY_CURRENT_USER\Software\Wine\Explorer]'
  echo '"Desktop"="shell"'
  echo
  echo '[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]'
  echo "\"shell\"=\"$desktop_size\""
  echo
  echo '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]'
  for face in 微软雅黑 "Microsoft YaHei" "Microsoft YaHei UI" 宋体 SimSun 新宋体 NSimSun 黑体 SimHei; do
    echo "\"$face\"=\"$cjk_face\""
  done
  echo
  echo '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]'
  echo "\"MS Shell Dlg\"=\"$cjk_face\""
  echo "\"MS Shell Dlg 2\"=\"$cjk_face\""
  echo
  echo '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink]'
  for face in Tahoma "Microsoft Sans Serif" "MS Sans Serif" "Segoe UI" System; do
    echo "\"$face\"=hex(7):$link"
  done
  # Two services every session would start and nothing here uses: the
  # plug-and-play service (device installation and arrival notices; its bus
  # drivers are off in scripts/wine-env.sh) and the event log (nothing of
  # Orlaven writes to it). Start 4: disabled, so a session starts cheaper.
  for service in PlugPlay Eventlog; do
    echo
    echo "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\$service]"
    echo '"Start"=dword:00000004'
  done
} | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16 >"$reg_file"   # UTF-16 with BOM, CR LF: what regedit reads

# Z: is the root of the Unix file system in every Wine prefix.
wine regedit /S "Z:${reg_file//\//\\}" >/dev/null 2>&1
# The server writes the registry to disk when it ends.
timeout 60 wineserver -w || true
