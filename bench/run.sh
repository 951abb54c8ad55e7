#!/usr/bin/env bash
# Prints the worker's figures: one healthy cycle on loopback (request to clock
# set), and the CPU the idle worker uses over a minute; and the clock's error
# right after one cycle (200 runs each against a server 0 s and 0.9 s ahead); and
# the simulated clock error between cycles, step-only beside rate-steered.
# Usage: bench/run.sh [idle-seconds]   (default 60; as root: the simulator binds ports 37 and 123)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
root=$bench_root
cd "$root"
idle=${1:-60}

bench_build orlaven-bench-cycle orlaven-bench-clock-error orlaven-bench-drift timeserver-sim >/dev/null

address=127.0.9.1
ahead=127.0.9.2
build/bench/tools/timeserver-sim/timeserver-sim --address "$address" &
sim=$!
build/bench/tools/timeserver-sim/timeserver-sim --address "$ahead" offset=0.9 &
sim_ahead=$!
trap 'kill $sim $sim_ahead 2>/dev/null || true' EXIT
sleep 0.5

work=$(mktemp -d)
(cd "$work" && "$root/build/bench/bench/orlaven-bench-cycle" cycle "$address" 50)
(cd "$work" && "$root/build/bench/bench/orlaven-bench-clock-error" "$address" 0 200)
(cd "$work" && "$root/build/bench/bench/orlaven-bench-clock-error" "$ahead" 0.9 200)
(cd "$work" && "$root/build/bench/bench/orlaven-bench-cycle" idle "$idle")
# The drift simulation, for the DWORD adjustment's step (6.4 ppm) and for a
# precise adjustment counted in 1/100 of those units.
"$root/build/bench/bench/orlaven-bench-drift"
"$root/build/bench/bench/orlaven-bench-drift" --increment 15625000
# Its scenarios, one line each, steered and step only, both adjustments.
"$root/build/bench/bench/orlaven-bench-drift" --summary
rm -rf "$work"
