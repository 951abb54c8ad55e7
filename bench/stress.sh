#!/usr/bin/env bash
# Runs the stress tools, each bounded in rounds, and prints their figures:
# concurrent appends (threads, two log objects, a second process), saves killed
# by SIGKILL at random moments, reloads racing cycles and queries (with a
# deadlock watchdog), and the read of a 1 GB configuration. Loopback only.
# Usage: bench/stress.sh [scale]   (as root: the simulators bind ports 37 and 123)
#   scale 1 (default): 100 000 appended lines, 1 000 kills, 10 000 reloads
set -uo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
root=$bench_root
cd "$root" || exit 1
scale=${1:-1}
if ! [[ "$scale" =~ ^[0-9]+$ ]] || ((scale < 1 || scale > 10)); then
  echo "usage: bench/stress.sh [1-10]"
  exit 2
fi

bench_build orlaven-stress-append orlaven-stress-save \
  orlaven-stress-race orlaven-bench-config-read timeserver-sim || exit 1
bin=build/bench/bench

work=$(mktemp -d)
sims=()
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  local pid
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failed=0
mkdir "$work/append" "$work/save" "$work/race" "$work/read"
# 7 threads and the second process, each writing 12 500 lines: 100 000 lines.
"$bin/orlaven-stress-append" "$work/append" 7 $((12500 * scale)) || failed=1
"$bin/orlaven-stress-save" "$work/save" $((1000 * scale)) || failed=1
"$bin/orlaven-bench-config-read" "$work/read" 100 || failed=1

# Four simulated servers on addresses chosen for this run, so that two runs (or
# a test suite) on one machine keep apart.
start_sim() {
  local address=$1 tries
  build/bench/tools/timeserver-sim/timeserver-sim --address "$address" >/dev/null 2>&1 &
  sims+=($!)
  for ((tries = 0; tries < 50; tries++)); do
    kill -0 "${sims[-1]}" 2>/dev/null || return 1
    sleep 0.1
    # Ready once it answers the status question on port 37.
    timeout 1 bash -c "exec 3<>/dev/udp/$address/37; printf '\0\0\0\0\0\0' >&3; head -c 6 <&3 >/dev/null" \
      2>/dev/null && return 0
  done
  return 1
}
for _ in 1 2 3 4 5; do
  net=127.$((RANDOM % 200 + 30)).$((RANDOM % 250 + 1))
  ok=1
  for n in 1 2 3 4; do start_sim "$net.$n" || { ok=0; break; }; done
  ((ok)) && break
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null; done
  sims=()
done
if ((ok)); then
  "$bin/orlaven-stress-race" "$work/race" $((10000 * scale)) "$net.1" "$net.2" "$net.3" "$net.4" || failed=1
else
  echo "race stress: the simulated servers did not start"; failed=1
fi
exit $failed
