#!/usr/bin/env bash
# The tray icon at 96 and at 144 DPI (100 % and 150 % scaling): the program
# loads the frame of the small-icon size the DPI asks for (16 and 24 px), so
# the notification area shows it unscaled. Screenshots of the taskbar's right
# end are kept (tray-icon-96dpi.png, tray-icon-144dpi.png), and the icon's
# drawn width is measured in each. The DPI is Wine's LogPixels setting of this
# prefix, restored to 96 at the end.
source "$(dirname "$0")/lib.sh"
e2e_begin tray_icon_dpi "$@"

set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 ||
    echo "  (could not set LogPixels $1)"
  # A new session reads it: the shell and the program start afresh.
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
}

# new_display: the next session gets a virtual display of its own, as a new
# logon has. On the display that the killed session had used, the new desktop
# process's connection can stay unanswered (its first bytes unread by the X
# server): no taskbar, and the program, finding no display driver, creates no
# window.
new_display() {
  [[ -n "${ORLAVEN_XVFB_PID:-}" ]] || return 0
  kill "$ORLAVEN_XVFB_PID" 2>/dev/null
  wait "$ORLAVEN_XVFB_PID" 2>/dev/null
  orlaven_start_xvfb || fail "no new virtual display"
}
# After the diagnostics of a failure, which look at the session first.
e2e_scenario_cleanup() { set_dpi 96; }

# icon_width <shot-name>: the width in pixels of what is drawn in the
# notification area at the taskbar's right end (the only icon there).
icon_width() {
  local file
  file=$(shot_tray_end "$1" 60) || { echo "$file" >&2; exit 1; }
  echo "  screenshot $file" >&2
  # Pixels that differ from the taskbar's colour (the top-right corner pixel).
  convert "$file" -fuzz 8% -trim -format '%w' info:
}

write_config "$E2E_DIR/Orlaven.cfg" 127.0.3.201 127.0.3.202 60 0 0 ""
for dpi in 96 144; do
  set_dpi "$dpi"
  new_display
  # The new session's shell is up before the program starts, as every other
  # scenario's is in e2e_begin.
  wait_shell
  start_program
  expect "at $dpi DPI: the tray icon appears" wait "$E2E_START_MS" tray-icon
  sleep 1  # the shell paints it
  width=$(icon_width "tray-icon-${dpi}dpi") || fail "no icon width at $dpi DPI"
  echo "    at $dpi DPI the icon is drawn $width px wide"
  want=$((dpi == 96 ? 16 : 24))
  ((width >= want - 2 && width <= want)) || fail "at $dpi DPI the icon is $width px wide, not about $want"
  step "at $dpi DPI the icon is drawn at the small-icon size $want px"
  exit_program
done
e2e_pass
