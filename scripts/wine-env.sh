# shellcheck shell=bash
# Wine environment for running and testing Orlaven.exe. Source it:
#
#   source scripts/wine-env.sh      # sets WINEPREFIX, WINEDEBUG, DISPLAY, ...
#   wine build/windows/Orlaven.exe
#   wine_env_cleanup                # stops the Xvfb this shell started, if any
#
# - The locale C.UTF-8 and the compiler cache of scripts/env.sh.
# - WINEPREFIX: default <repo>/build/wineprefix; an exported WINEPREFIX is kept.
# - WINEDEBUG=-all unless set; WINEDLLOVERRIDES skips the Mono and Gecko
#   installers, the menu builder and the HID and USB bus drivers.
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
#
# Side by side (the tests): with ORLAVEN_WINE_SLOT=auto in the environment, the
# shell that sources this file takes a slot of its own instead: the first free
# number N, its prefix <prefix>-slot<N> (a copy of the prepared prefix, made
# once and kept) and always a new Xvfb. The slot is held until wine_env_cleanup
# or the end of that shell, so any number of such shells run at once, each in
# its own Wine session on its own display. ctest gives this variable to every
# test under Wine (tests/windows/CMakeLists.txt); the slot's number is
# ORLAVEN_WINE_SLOT_NUMBER.

orlaven_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The locale Wine needs for the Chinese of paths and arguments, whatever the
# caller's (a test started by hand from a shell without one too).
# shellcheck source=env.sh
source "$orlaven_root/scripts/env.sh"

export WINEPREFIX=${WINEPREFIX:-$orlaven_root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# Each session starts only what Orlaven and its tests use: not the menu builder
# (it writes the host's desktop menus and file associations at every start of
# the desktop) nor the HID and USB bus drivers (game controllers and USB
# devices: without them the plug-and-play service starts no driver host of
# its own, and no libusb event thread runs all session long). The
# network-change notifications come from nsiproxy, in the driver host of the
# system's drivers, and the tray from explorer; both stay.
for orlaven_override in mscoree,mshtml= winemenubuilder.exe=d winebus.sys=d wineusb.sys=d; do
  case ";${WINEDLLOVERRIDES:-};" in
    *";$orlaven_override;"*) ;;
    *) export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}$orlaven_override" ;;
  esac
done
unset orlaven_override

# orlaven_nap <seconds>: a pause without a process of its own (sleep costs a
# fork and an exec at every turn of a polling loop): a timed read from a pipe
# that nobody writes, as this shell holds its only writer.
exec {orlaven_nap_fd}<> <(:)
orlaven_nap() { read -r -t "$1" -u "$orlaven_nap_fd" || true; }

# Starts Xvfb on the first free display number and exports DISPLAY.
orlaven_start_xvfb() {
  local numfile n="" line i
  numfile=$(mktemp)
  # -displayfd: Xvfb picks a free display itself and writes its number to fd 3.
  # It listens on the abstract socket only, which belongs to the network
  # namespace (each Wine test has one of its own): its socket file in
  # /tmp/.X11-unix, shared by every namespace, would be taken over by the next
  # test's display of the same number and removed when either ends, and a
  # client that failed to reach its own display would fall back to it.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -nolisten unix 3>"$numfile" </dev/null >/dev/null 2>&1 &
  ORLAVEN_XVFB_PID=$!
  # Up to 30 s: it picks its number only once its start-up (fonts, the
  # keyboard map's compiler) is done, which four Wine sessions and the builds
  # beside them have stretched past 5 s.
  for ((i = 0; i < 600; i++)); do
    # The number is written whole, with its line break.
    if read -r line <"$numfile"; then
      n=${line//[^0-9]/}
      [[ -n "$n" ]] && break
    fi
    kill -0 "$ORLAVEN_XVFB_PID" 2>/dev/null || break
    orlaven_nap 0.05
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
    while kill -0 "$owner" 2>/dev/null && kill -0 "$xvfb" 2>/dev/null; do orlaven_nap 2; done
    kill "$xvfb" 2>/dev/null
  ) </dev/null >/dev/null 2>&1 &
  disown 2>/dev/null || true
}

# Creates and sets up the prefix unless its stamp matches the setup script.
orlaven_prepare_prefix() {
  local prefix=$WINEPREFIX setup=$orlaven_root/scripts/wine-prefix-setup.sh stamp want
  stamp=$prefix/.orlaven-setup
  # The setup script and the Wine version it ran with.
  want="$(sha256sum "$setup" | cut -c1-16) $(wine --version 2>/dev/null)"
  [[ -f "$stamp" && "$(cat "$stamp")" == "$want" ]] && return 0
  mkdir -p "$(dirname "$prefix")"
  (
    # Two test processes may source this at once: one sets up, the other waits.
    flock -w 300 9 || { echo "wine-env: prefix lock timed out" >&2; exit 1; }
    [[ -f "$stamp" && "$(cat "$stamp")" == "$want" ]] && exit 0
    WINEPREFIX=$prefix bash "$setup" && echo "$want" >"$stamp"
  ) 9>"$prefix.lock"
}

# orlaven_take_slot <prefix>: holds the first free slot of the prefix and sets
# WINEPREFIX to the slot's copy of it. A slot is a lock file held by a small
# watcher process, which lets go when this shell ends (or wine_env_cleanup
# stops it); so Wine's own processes, which outlive their starter by seconds,
# never inherit the lock.
orlaven_take_slot() {
  local base=$1 n ready owner=$$ i
  mkdir -p "$base.slots"
  ready=$(mktemp)
  for ((n = 0; n < 64; n++)); do
    : >"$ready"
    (
      exec 9>"$base.slots/$n.lock"
      flock -n 9 || exit 1
      echo held >"$ready"
      while kill -0 "$owner" 2>/dev/null; do orlaven_nap 0.5; done
    ) </dev/null >/dev/null 2>&1 &
    ORLAVEN_WINE_SLOT_HOLDER=$!
    for ((i = 0; i < 200; i++)); do
      [[ -s "$ready" ]] && break
      kill -0 "$ORLAVEN_WINE_SLOT_HOLDER" 2>/dev/null || break
      orlaven_nap 0.01
    done
    [[ -s "$ready" ]] && break
    wait "$ORLAVEN_WINE_SLOT_HOLDER" 2>/dev/null
    unset ORLAVEN_WINE_SLOT_HOLDER
  done
  rm -f "$ready"
  [[ -n "${ORLAVEN_WINE_SLOT_HOLDER:-}" ]] || { echo "wine-env: no free slot of $base" >&2; return 1; }
  export ORLAVEN_WINE_SLOT_NUMBER=$n
  export WINEPREFIX=$base-slot$n
  # The slot's prefix: a fresh copy of the prepared one for every holder, so
  # that nothing an earlier test left in the registry (an installed service
  # that starts with the session and holds the program's mutex, a changed
  # DPI, a logon entry) reaches the next one.
  rm -rf "$WINEPREFIX" "$WINEPREFIX.new"
  (
    flock -s -w 300 9 || exit 1
    orlaven_copy_prefix "$base" "$WINEPREFIX.new" && mv "$WINEPREFIX.new" "$WINEPREFIX"
  ) 9>"$base.lock" || { echo "wine-env: could not copy $base" >&2; return 1; }
}

# orlaven_copy_prefix <from> <to>: a prefix of about 700 MB in a fraction of
# a second. Wine loads the programs, libraries and tables of a prefix but
# never writes them (a new Wine version makes a new stamp, hence a new copy),
# so the copy shares those by hard links; the registry, settings and
# everything else Wine may write in place (about 35 files) are real copies,
# made by one cp that replaces their links.
orlaven_copy_prefix() {
  local to=$2
  [[ "$to" == /* ]] || to=$PWD/$to
  cp -al "$1" "$to" || return 1
  (
    cd "$1" || exit 1
    find . -type f ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.nls' -o -iname '*.sys' \
      -o -iname '*.drv' -o -iname '*.ocx' -o -iname '*.cpl' -o -iname '*.acm' -o -iname '*.tlb' \
      -o -iname '*.ds' -o -iname '*.msstyles' -o -iname '*.com' \) -print0 |
      xargs -0 -r cp -p --parents --remove-destination -t "$to"
  )
}

# Stops the Xvfb that this shell started; leaves a display it was given alone.
wine_env_cleanup() {
  [[ -n "${ORLAVEN_XVFB_PID:-}" ]] || return 0
  # Let the session on that display end first (the desktop process and the
  # server leave about 3 s after the last program), so no process is left
  # talking to a display that has gone.
  if [[ -n "${ORLAVEN_WINE_SLOT_HOLDER:-}" ]]; then
    # A slot's session is this shell's alone and its programs have been ended:
    # stop the rest at once, so the next holder of the slot starts a new session.
    wineserver -k 2>/dev/null || true
    timeout 10 wineserver -w 2>/dev/null || true
  else
    timeout 10 wineserver -w 2>/dev/null || true
  fi
  kill "$ORLAVEN_XVFB_PID" 2>/dev/null || true
  wait "$ORLAVEN_XVFB_PID" 2>/dev/null || true
  unset ORLAVEN_XVFB_PID
  if [[ -n "${ORLAVEN_WINE_SLOT_HOLDER:-}" ]]; then
    kill "$ORLAVEN_WINE_SLOT_HOLDER" 2>/dev/null || true
    wait "$ORLAVEN_WINE_SLOT_HOLDER" 2>/dev/null || true
    unset ORLAVEN_WINE_SLOT_HOLDER
  fi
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
if [[ "${ORLAVEN_WINE_SLOT:-}" == auto && -z "${ORLAVEN_WINE_SLOT_HOLDER:-}" ]]; then
  orlaven_prepare_prefix && orlaven_take_slot "$WINEPREFIX" && orlaven_start_xvfb
else
  if ! orlaven_own_xvfb_runs && ! orlaven_display_usable; then
    orlaven_start_xvfb
  fi
  orlaven_prepare_prefix
fi
