#!/usr/bin/env bash
# orlaven-check.exe under Wine against two native simulated servers: the win32
# sockets, clock and code page conversions end to end.
# Usage: orlaven_check_under_wine.sh <orlaven-check.exe> <timeserver-sim>
set -uo pipefail
# shellcheck source=loopback_only.sh
source "$(dirname "$0")/loopback_only.sh"
check=$1
sim=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
primary=127.0.3.201
backup=127.0.3.202

[[ -x "$sim" ]] || { echo "FAIL orlaven-check under Wine: no timeserver-sim at $sim"; exit 1; }
pids=()
logs=$(mktemp -d)  # the simulators' output
finish() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$logs"
  type wine_env_cleanup >/dev/null 2>&1 && wine_env_cleanup
}
trap finish EXIT
source "$root/scripts/wine-env.sh" || { echo "FAIL orlaven-check under Wine: no Wine environment"; exit 1; }

# shellcheck source=sim.sh
source "$root/tests/windows/sim.sh"
start_sim() {
  local ready=0
  sim_launch "$sim" "$logs/$1.out" "$@" && ready=1
  [[ -z "$SIM_PID" ]] || pids+=("$SIM_PID")
  ((ready)) || { echo "FAIL orlaven-check under Wine: the simulator on $1 did not start: $(cat "$logs/$1.out")"; exit 1; }
}

failures=0
expect() {  # expect <description> <actual> <extended regex>
  if [[ "$2" =~ $3 ]]; then echo "  ok - $1"; else echo "  not ok - $1: [$2] !~ [$3]"; failures=$((failures + 1)); fi
}

# The primary reports an invalid status; the backup is healthy and 3.5 s ahead.
start_sim "$primary" --status 0
start_sim "$backup" --satellites 11 --offset 3.5
work=$(mktemp -d)
# run_check: runs orlaven-check in $work; its output (without CRs) in $out, its
# status in $rc. The output goes through a file: the Wine session that the run
# may start inherits its standard output and holds a pipe open until it ends.
run_check() {
  (cd "$work" && wine "$check" --primary "$primary" --backup "$backup" >"$logs/check.out" 2>&1)
  rc=$?
  out=$(tr -d '\r' <"$logs/check.out")
}
run_check
expect "exit 0 when the backup answers" "rc=$rc" '^rc=0$'
expect "the primary's invalid-status line" "$out" "主NTP服务器$primary，无效状态。"
expect "the backup's OK line with its satellites" "$out" "备NTP服务器$backup OK，卫星数：11。"
# The client's two timestamps come from a millisecond clock, so on loopback the
# measured round trip may come out a few milliseconds below zero.
expect "the offset, truncated to whole seconds" "$out" "offset_seconds=3 fine_offset_ms=3[45][0-9][0-9]\.[0-9]{3} delay_ms=(-1?[0-9]|[0-9]+)\.[0-9]{3} server=$backup"
expect "nothing written in the folder" "$(ls -A "$work")" '^$'

# Both unhealthy: the both-failed line, exit 1.
kill "${pids[1]}"; wait "${pids[1]}" 2>/dev/null
start_sim "$backup" --satellites 0
run_check
expect "exit 1 when no server is healthy" "rc=$rc" '^rc=1$'
expect "the backup's no-satellites line" "$out" "备NTP服务器$backup，无卫星数。"
expect "the both-failed line" "$out" "检查主、备NTP服务器都失败。"
rm -rf "$work"

if ((failures == 0)); then echo "PASS orlaven-check under Wine"; else echo "FAIL orlaven-check under Wine"; exit 1; fi
