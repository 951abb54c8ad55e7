#!/usr/bin/env bash
# The clock's error right after one cycle, 200 runs against a server 0 s and
# 0.9 s ahead, first on an otherwise quiet machine and then with every core
# kept busy by a spinning shell loop (the sync runs at its usual priority).
# Usage: bench/clock_error_load.sh [build-dir]
#   build-dir holds bench/orlaven-bench-clock-error and tools/timeserver-sim
#   (default: build/bench, built here); pass another tree to compare versions.
#   As root: the simulator binds ports 37 and 123.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
root=$bench_root
cd "$root"
tree=${1:-}
if [[ -z $tree ]]; then
  tree=build/bench
  bench_build orlaven-bench-clock-error timeserver-sim
fi
tree=$(cd "$tree" && pwd)
runs=${ORLAVEN_BENCH_RUNS:-200}

address=127.0.9.11
ahead=127.0.9.12
pids=()
# The servers stand for time servers on hardware of their own, which the
# desk's load never reaches: they run at a real-time priority where allowed.
serve=()
if chrt -f 60 true 2>/dev/null; then serve=(chrt -f 60); fi
cleanup() { kill "${pids[@]}" 2>/dev/null || true; rm -rf "${work:-}"; }
trap cleanup EXIT INT TERM
"${serve[@]}" "$tree/tools/timeserver-sim/timeserver-sim" --address "$address" &
pids+=($!)
"${serve[@]}" "$tree/tools/timeserver-sim/timeserver-sim" --address "$ahead" offset=0.9 &
pids+=($!)
sleep 0.5
work=$(mktemp -d)

measure() {
  (cd "$work" && "$tree/bench/orlaven-bench-clock-error" "$address" 0 "$runs")
  (cd "$work" && "$tree/bench/orlaven-bench-clock-error" "$ahead" 0.9 "$runs")
}

echo "== quiet"
measure
busy=()
for ((i = 0; i < $(nproc); ++i)); do
  (while :; do :; done) &
  busy+=($!)
done
pids+=("${busy[@]}")
echo "== $(nproc) cores saturated by busy loops"
measure
kill "${busy[@]}"
