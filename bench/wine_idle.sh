#!/usr/bin/env bash
# Prints the CPU that Orlaven.exe uses under Wine while it waits, docked in the
# tray with nothing due, next to that of bare-tray.exe (a window, a tray icon
# and a message loop, nothing else), each over the same span; and the CPU the
# Wine server spends meanwhile, which counts the programs' round trips to it.
# Usage: bench/wine_idle.sh [seconds] [Orlaven.exe] [bare-tray.exe]
#        (default 60 s, the programs of build/windows)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
root=$bench_root
seconds=${1:-60}
program=${2:-$root/build/windows/Orlaven.exe}
bare=${3:-$root/build/windows/bench/bare-tray.exe}
[[ -f "$program" && -f "$bare" ]] || { echo "build the windows preset first (Orlaven, bare-tray)" >&2; exit 2; }

# shellcheck source=../scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
work=$(mktemp -d)
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null
  wine_env_cleanup
  rm -rf "$work"
}
trap cleanup EXIT

# Loopback servers and an interval of a day: nothing falls due, nothing is sent.
python3 "$root/scripts/write-config.py" "$work/Orlaven.cfg" --primary 127.0.9.1 --backup 127.0.9.2 --interval 1440

clock_ticks=$(getconf CLK_TCK)
# The pid of the Wine process running the Windows program named $1.
find_pid() { pgrep -f -n -- "$1" || true; }

measure() {
  local name=$1 exe=$2 i server before after server_before server_after launcher
  cp "$exe" "$work/$name"
  (cd "$work" && exec wine "$work/$name" >/dev/null 2>&1) &
  launcher=$!
  pid=""
  for ((i = 0; i < 100; i++)); do
    pid=$(find_pid "$work/$name")
    [[ -n "$pid" ]] && break
    sleep 0.1
  done
  [[ -n "$pid" ]] || { echo "$name did not start" >&2; exit 1; }
  sleep 10  # start-up, docking and the shell's first traffic are not idle time
  server=$(find_wine_server)
  [[ -n "$server" ]] || { echo "no Wine server for $WINEPREFIX" >&2; exit 1; }
  before=$(cpu_ticks "$pid")
  server_before=$(cpu_ticks "$server")
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  server_after=$(cpu_ticks "$server")
  kill "$pid" 2>/dev/null
  wait "$launcher" 2>/dev/null || true
  pid=""
  awk -v n="$name" -v t=$((after - before)) -v s=$((server_after - server_before)) \
    -v hz="$clock_ticks" -v w="$seconds" 'BEGIN {
      printf "%-12s over %d s: %.2f s CPU (%.3f%% of one core); wineserver meanwhile %.2f s (%.3f%%)\n",
        n, w, t / hz, 100 * t / hz / w, s / hz, 100 * s / hz / w }'
  sleep 3
}

echo "$(machine_load) before the runs"
measure Orlaven.exe "$program"
measure bare-tray.exe "$bare"
echo "exe size: $(stat -c %s "$program") bytes ($program)"
