# shellcheck shell=bash
# Starting the time-server simulator (the native timeserver-sim) for the tests
# under Wine. Source it, then:
#
#   sim_launch <simulator> <output-file> <address> [simulator settings...]
#
# starts one simulated server on the loopback address with its output in the
# file, waits (up to 5 s) for its "ready" line, and sets SIM_PID to its pid.
# Returns 1, with SIM_PID still set when the process is alive, when it did not
# get ready; the caller ends it with its other processes.
sim_launch() {
  local sim=$1 out=$2 address=$3 i
  shift 3
  [[ -x "$sim" ]] || { echo "no timeserver-sim at $sim" >"$out"; SIM_PID=""; return 1; }
  # Emptied first: the new process truncates the file only once it runs, and a
  # simulator started again on the same address left its "ready" line there,
  # which the wait below would take for the new one's before it has bound.
  : >"$out"
  "$sim" --address "$address" "$@" >"$out" 2>&1 &
  SIM_PID=$!
  for ((i = 0; i < 50; i++)); do
    grep -q '^ready ' "$out" && return 0
    kill -0 "$SIM_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
