#!/usr/bin/env bash
# The session panel over the service, under Wine: how long after a cycle's end
# in the service the panel's label shows it, and how much CPU the panel and the
# service use while they wait (the panel connected, nothing due), next to
# bare-tray.exe (a window, a tray icon and a message loop, nothing else) over
# the same span.
#
# The delay is taken per round as: the moment the service's snapshot that ends
# the cycle reaches a second client of the pipe (the harness), to the moment the
# panel's label 1004 holds that line, the label read in a busy loop.
#
# Usage: bench/panel_bench.sh [seconds] [rounds]   (default 60 s, 20 rounds)
#        Build the windows preset first (Orlaven, OrlavenPanel, OrlavenService,
#        orlaven-harness, bare-tray) and the native timeserver-sim.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
rounds=${2:-20}
win=$root/build/windows
sim=${ORLAVEN_TIMESERVER_SIM:-$root/build/native/tools/timeserver-sim/timeserver-sim}
harness=$win/tests/windows/orlaven-harness.exe
bare=$win/bench/bare-tray.exe
for f in "$win/src/ui/Orlaven.exe" "$win/src/ui/OrlavenPanel.exe" "$win/src/OrlavenService.exe" \
  "$harness" "$bare" "$sim"; do
  [[ -f "$f" ]] || { echo "missing $f: build the windows preset and the native simulator first" >&2; exit 2; }
done

# shellcheck source=../scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
work=$(mktemp -d)
pids=()
cleanup() {
  wine sc stop Orlaven >/dev/null 2>&1 || true
  wine sc delete Orlaven >/dev/null 2>&1 || true
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wine_env_cleanup
  rm -rf "$work"
}
trap cleanup EXIT

cp "$win/src/ui/Orlaven.exe" "$win/src/ui/OrlavenPanel.exe" "$win/src/OrlavenService.exe" "$work/"
# Loopback servers 127.0.9.51/52 and an interval of a day: only the asked-for
# cycles run. Layout: 4 + 4 octets, u32 interval (minutes), i32 correction,
# u32 error range, little-endian, then an empty password (length byte 0).
printf '\x7f\x00\x09\x33\x7f\x00\x09\x34\xa0\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
  >"$work/Orlaven.cfg"
"$sim" --address 127.0.9.51 >/dev/null 2>&1 &
pids+=($!)
"$sim" --address 127.0.9.52 >/dev/null 2>&1 &
pids+=($!)

h() { wine "$harness" "$@" 2>/dev/null | tr -d '\r'; }
# Wine ends its server (and its services) about 3 s after the last ordinary
# program: a harness waiting for a window that never comes keeps it up.
wine "$harness" wait 900000 exists 'keep the Wine session up' >/dev/null 2>&1 &
pids+=($!)
image="Z:${work//\//\\}\\OrlavenService.exe"
wine sc create Orlaven binPath= "\"$image\"" start= demand >/dev/null 2>&1 || { echo "sc create failed" >&2; exit 1; }
wine sc start Orlaven >/dev/null 2>&1 || { echo "sc start failed" >&2; exit 1; }
(cd "$work" && exec wine "$work/OrlavenPanel.exe" >/dev/null 2>&1) &
pids+=($!)
h wait 20000 enabled 32775 >/dev/null || { echo "the panel did not connect" >&2; exit 1; }

echo "label delay over $rounds cycles (snapshot at a second pipe client -> panel label 1004):"
echo "  $(h label-latency "$rounds")"

clock_ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
find_server() {
  local p
  for p in $(pgrep wineserver); do
    if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
      echo "$p"
      return 0
    fi
  done
}
report() {
  awk -v n="$1" -v t="$2" -v hz="$clock_ticks" -v w="$seconds" 'BEGIN {
    printf "  %-18s %.2f s CPU over %d s (%.3f%% of one core)\n", n, t / hz, w, 100 * t / hz / w }'
}

panel=$(pgrep -f -n 'OrlavenPanel\.exe')
service=$(pgrep -f -n 'OrlavenService\.exe')
server=$(find_server)
sleep 5  # the last cycle's traffic is not idle time
p0=$(cpu_ticks "$panel")
s0=$(cpu_ticks "$service")
w0=$(cpu_ticks "$server")
sleep "$seconds"
p1=$(cpu_ticks "$panel")
s1=$(cpu_ticks "$service")
w1=$(cpu_ticks "$server")
echo "idle CPU under Wine, panel connected to the service, nothing due:"
report OrlavenPanel.exe $((p1 - p0))
report OrlavenService.exe $((s1 - s0))
report "wineserver" $((w1 - w0))

cp "$bare" "$work/bare-tray.exe"
(cd "$work" && exec wine "$work/bare-tray.exe" >/dev/null 2>&1) &
pids+=($!)
sleep 10
bare_pid=$(pgrep -f -n 'bare-tray\.exe')
b0=$(cpu_ticks "$bare_pid")
sleep "$seconds"
b1=$(cpu_ticks "$bare_pid")
report bare-tray.exe $((b1 - b0))
