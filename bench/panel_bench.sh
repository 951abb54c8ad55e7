#!/usr/bin/env bash
# The session panel over the service, under Wine: how long after a cycle's end
# the panel's label shows it (and, for comparison, how long the classic
# Orlaven.exe's own panel takes), and how much CPU the service, the panel and
# bare-tray.exe (a window, a tray icon and a message loop, nothing else) use
# while they wait, side by side over the same span.
#
# A cycle's end: the moment the cycle's last line (the synchronisation line,
# the one label 1004 shows) is in Orlaven.log, as a watcher sees the file grow
# to hold it. The harness (`label-latency`) looks at the log's size and at
# label 1004's text about every millisecond (Sleep(1): it leaves the CPU to the
# programs it times), reads the label without a message to the panel's thread
# (InternalGetWindowText), and afterwards finds in the log which growth brought
# the line the label shows. Delay = label changed - line seen in the log; both
# are taken by that one process on one clock, so the figure's resolution is
# the poll period (printed; a line first seen at the same look as the label's
# change counts as 0). The engine appends the line before it publishes
# it, so the delay holds the publish, the pipe, the panel's connection thread,
# the post to its window and SetWindowTextW; the paint comes after. For the
# service the same line's arrival at a second client of the pipe (the harness
# itself) is printed too. Each round asks for one cycle (service: a request
# over the pipe; classic: the panel's command 32775), 1.1 s apart so that each
# line differs from the last; the simulated servers are healthy, so every
# cycle ends with the primary's line. The same cycles are then asked for with
# no and with 16 clients of the pipe that connect and never read (`stalled-
# cycles`): how long from the request to the cycle's end, and from there to a
# client that reads having the line.
#
# Idle CPU: utime + stime from /proc over the same span for the service's,
# the panel's and bare-tray.exe's Wine processes and the Wine server, 5 s after
# the last cycle, with nothing due (interval of a day). The Wine session is
# kept up by `orlaven-harness keep-alive`, one wait that never polls.
#
# Usage: bench/panel_bench.sh [seconds] [rounds] [windows-tree]
#        (default 60 s, 20 rounds, build/windows). Build the windows preset
#        first (Orlaven, OrlavenPanel, OrlavenService, orlaven-harness,
#        bare-tray) and the native timeserver-sim; pass the tree of another
#        version to compare them.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
root=$bench_root
seconds=${1:-60}
rounds=${2:-20}
win=${3:-$root/build/windows}
sim=${ORLAVEN_TIMESERVER_SIM:-$root/build/native/tools/timeserver-sim/timeserver-sim}
harness=$win/tests/windows/orlaven-harness.exe
bare=$win/bench/bare-tray.exe
for f in "$win/Orlaven.exe" "$win/OrlavenPanel.exe" "$win/OrlavenService.exe" \
  "$harness" "$bare" "$sim"; do
  [[ -f "$f" ]] || { echo "missing $f: build the windows preset and the native simulator first" >&2; exit 2; }
done

# shellcheck source=../scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
work=$(mktemp -d /tmp/orlaven-panel-bench.XXXXXX)
tag=$(basename "$work")
pids=()
cleanup() {
  wine sc stop Orlaven >/dev/null 2>&1 || true
  wine sc delete Orlaven >/dev/null 2>&1 || true
  wine "$harness" kill >/dev/null 2>&1 || true
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wine_env_cleanup
  rm -rf "$work"
}
trap cleanup EXIT

cp "$win/Orlaven.exe" "$win/OrlavenPanel.exe" "$win/OrlavenService.exe" "$bare" "$harness" "$work/"
harness=$work/orlaven-harness.exe
# Loopback servers and an interval of a day: only the asked-for cycles run.
python3 "$root/scripts/write-config.py" "$work/Orlaven.cfg" --primary 127.0.9.51 --backup 127.0.9.52 --interval 1440
"$sim" --address 127.0.9.51 >/dev/null 2>&1 &
pids+=($!)
"$sim" --address 127.0.9.52 >/dev/null 2>&1 &
pids+=($!)

h() { wine "$harness" "$@" 2>/dev/null | tr -d '\r'; }
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
log=$(winpath "$work/Orlaven.log")
# Wine ends its server (and its services) about 3 s after the last ordinary
# program of the session.
wine "$harness" keep-alive 3600000 >/dev/null 2>&1 &
pids+=($!)
# The Unix pid of this run's Wine process of the Windows program $1.
pid_of() { pgrep -f -n -- "$tag.*$1" || true; }
launch() { (cd "$work" && exec wine "$work/$1" >/dev/null 2>&1) & pids+=($!); }

echo "machine load at start: $(uptime | sed 's/.*load average/load average/')"
echo "cycle end -> label 1004, $rounds cycles each (ms):"
launch Orlaven.exe
h wait 20000 exists panel >/dev/null || { echo "the classic program showed no panel" >&2; exit 1; }
sleep 2
echo "  classic Orlaven.exe:      $(h label-latency "$rounds" "$log" classic)"
h kill >/dev/null
sleep 2

image=$(winpath "$work/OrlavenService.exe")
wine sc create Orlaven binPath= "\"$image\"" start= demand >/dev/null 2>&1 || { echo "sc create failed" >&2; exit 1; }
wine sc start Orlaven >/dev/null 2>&1 || { echo "sc start failed" >&2; exit 1; }
launch OrlavenPanel.exe
h wait 20000 enabled 32775 >/dev/null || { echo "the panel did not connect" >&2; exit 1; }
echo "  service + OrlavenPanel:   $(h label-latency "$rounds" "$log" service)"
echo "cycles asked for through a reading client of the pipe, $rounds each (ms; request -> line in"
echo "the log, line in the log -> at the reading client), beside clients that connect and never read:"
for stalled in 0 16; do
  echo "  $(h stalled-cycles "$stalled" "$rounds" "$log")"
done

clock_ticks=$(getconf CLK_TCK)
report() {
  awk -v n="$1" -v t="$2" -v hz="$clock_ticks" -v w="$seconds" 'BEGIN {
    printf "  %-32s %.2f s CPU over %d s (%.3f%% of one core)\n", n, t / hz, w, 100 * t / hz / w }'
}

launch bare-tray.exe
sleep 5 # the last cycle's traffic and the tray program's start are not idle time
names=(OrlavenService.exe OrlavenPanel.exe bare-tray.exe "orlaven-harness.exe keep-alive")
procs=()
for n in "${names[@]}"; do
  p=$(pid_of "${n//./\\.}")
  [[ -n "$p" ]] || { echo "no process of $n" >&2; exit 1; }
  procs+=("$p")
done
names+=(wineserver)
procs+=("$(find_wine_server)")
before=()
for p in "${procs[@]}"; do before+=("$(cpu_ticks "$p")"); done
sleep "$seconds"
echo "idle CPU under Wine over the same $seconds s, panel connected to the service, nothing due:"
for i in "${!procs[@]}"; do report "${names[$i]}" $(($(cpu_ticks "${procs[$i]}") - before[i])); done
echo "machine load at end: $(uptime | sed 's/.*load average/load average/')"
