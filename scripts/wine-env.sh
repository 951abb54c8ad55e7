# shellcheck shell=bash
# Wine environment for running and testing Orlaven.exe. Source it:
#
#   source scripts/wine-env.sh      # sets WINEPREFIX, WINEDEBUG, DISPLAY, ...
#   wine build/windows/Orlaven.exe
#   wine_env_cleanup                # stops the Xvfb this shell started, if any
#
# - WINEPREFIX: default <repo>/build/wineprefix; an exported WINEPREFIX is kept.
# - WINEDEBUG=-all unless set; WINEDLLOVERRIDES skips the Mono and Gecko installers.
# - DISPLAY: kept when it answers; otherwise (or with ORLAVEN_HEADLESS=1) a new
#   Xvfb of 1280x800x24 on a free display number (exported as DISPLAY and
#   ORLAVEN_XVFB_DISPLAY, so child shells use it). Its pid is ORLAVEN_XVFB_PID, a
#   variable of this shell only (not exported: a child shell that sources this
#   file finds the display working and leaves it alone). The Xvfb also ends by
#   itself once the shell that sourced this file has ended.
# - The prefix is created and set up once (fonts, virtual desktop with taskbar
#   and notification area: see scripts/wine-prefix-setup.sh). A stamp in the
#   prefix records which setup it has; later runs cost almost nothing.
#   Console programs (unit tests) run in the same prefix with or without a display.
#
# One Wine prefix runs one session on one display at a time: programs started in
# the prefix from another display would join the session already running.

orlaven_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

export WINEPREFIX=${WINEPREFIX:-$orlaven_root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
case ";${WINEDLLOVERRIDES:-};" in
  *";mscoree,mshtml=;"*) ;;
  *) export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}mscoree,mshtml=" ;;
esac

# Starts Xvfb on the first free display number and exports DISPLAY.
orlaven_start_xvfb() {
  local numfile n="" i
  numfile=$(mktemp)
  # -displayfd: Xvfb picks a free display itself and writes its number to fd 3.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$numfile" </dev/null >/dev/null 2>&1 &
  ORLAVEN_XVFB_PID=$!
  for ((i = 0; i < 100; i++)); do
    n=$(tr -dc '0-9' <"$numfile")
    [[ -n "$n" ]] && break
    kill -0 "$ORLAVEN_XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$numfile"
  if [[ -z "$n" ]]; then
    echo "wine-env: Xvfb did not start" >&2
    kill "$ORLAVEN_XVFB_PID" 2>/dev/null || true
    unset ORLAVEN_XVFB_PID
    return 1
  fi
  export DISPLAY=":$n" ORLAVEN_XVFB_DISPLAY=":$n"
  # Watchdog: the virtual display ends with the shell that started it.
  local owner=$$ xvfb=$ORLAVEN_XVFB_PID
  (
    while kill -0 "$owner" 2>/dev/null && kill -0 "$xvfb" 2>/dev/null; do sleep 2; done
    kill "$xvfb" 2>/dev/null
  ) </dev/null >/dev/null 2>&1 &
  disown 2>/dev/null || true
}

# Creates and sets up the prefix unless its stamp matches the setup script.
orlaven_prepare_prefix() {
  local setup=$orlaven_root/scripts/wine-prefix-setup.sh stamp want
  stamp=$WINEPREFIX/.orlaven-setup
  want=$(sha256sum "$setup" | cut -c1-16)
  [[ -f "$stamp" && "$(cat "$stamp")" == "$want" ]] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    # Two test processes may source this at once: one sets up, the other waits.
    flock -w 300 9 || { echo "wine-env: prefix lock timed out" >&2; exit 1; }
    [[ -f "$stamp" && "$(cat "$stamp")" == "$want" ]] && exit 0
    bash "$setup" && echo "$want" >"$stamp"
  ) 9>"$WINEPREFIX.lock"
}

# Stops the Xvfb that this shell started; leaves a display it was given alone.
wine_env_cleanup() {
  [[ -n "${ORLAVEN_XVFB_PID:-}" ]] || return 0
  # Let the session on that display end first (the desktop process and the
  # server leave about 3 s after the last program), so no process is left
  # talking to a display that has gone.
  timeout 10 wineserver -w 2>/dev/null || true
  kill "$ORLAVEN_XVFB_PID" 2>/dev/null || true
  wait "$ORLAVEN_XVFB_PID" 2>/dev/null || true
  unset ORLAVEN_XVFB_PID
  return 0
}

orlaven_own_xvfb_runs() { [[ -n "${ORLAVEN_XVFB_PID:-}" ]] && kill -0 "$ORLAVEN_XVFB_PID" 2>/dev/null; }
# A display is usable when it answers; with ORLAVEN_HEADLESS=1 only a virtual
# one started by this file (here or in a parent shell) counts.
orlaven_display_usable() {
  [[ -n "${DISPLAY:-}" ]] || return 1
  [[ "${ORLAVEN_HEADLESS:-0}" != 1 || "$DISPLAY" == "${ORLAVEN_XVFB_DISPLAY:-}" ]] || return 1
  xdpyinfo >/dev/null 2>&1
}
if ! orlaven_own_xvfb_runs && ! orlaven_display_usable; then
  orlaven_start_xvfb
fi
orlaven_prepare_prefix
