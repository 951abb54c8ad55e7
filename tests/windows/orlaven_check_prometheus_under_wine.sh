#!/usr/bin/env bash
# orlaven-check.exe --format prometheus under Wine against a native simulated
# server: LF line ends (not the console's CR LF), exit status 0, and the text
# read by the reference parser (Debian's python3-prometheus-client).
# Usage: orlaven_check_prometheus_under_wine.sh <orlaven-check.exe> <timeserver-sim>
set -uo pipefail
# shellcheck source=loopback_only.sh
source "$(dirname "$0")/loopback_only.sh"
check=$1
sim=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
primary=127.0.41.21
backup=127.0.41.22

[[ -x "$sim" ]] || { echo "FAIL prometheus under Wine: no timeserver-sim at $sim"; exit 1; }
sim_pid=""
work=$(mktemp -d)
finish() {
  [[ -n "$sim_pid" ]] && { kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; }
  rm -rf "$work"
  type wine_env_cleanup >/dev/null 2>&1 && wine_env_cleanup
}
trap finish EXIT
source "$root/scripts/wine-env.sh" || { echo "FAIL prometheus under Wine: no Wine environment"; exit 1; }

# shellcheck source=sim.sh
source "$root/tests/windows/sim.sh"
sim_launch "$sim" "$work/sim.out" "$primary" --satellites 5 --offset 1.5
ready=$?
sim_pid=$SIM_PID
((ready == 0)) || { echo "FAIL prometheus under Wine: no simulator: $(cat "$work/sim.out")"; exit 1; }

(cd "$work" && wine "$check" --primary "$primary" --backup "$backup" --format prometheus >"$work/out.prom" 2>/dev/null)
rc=$?
[[ $rc == 0 ]] || { echo "FAIL prometheus under Wine: exit status $rc: $(cat "$work/out.prom")"; exit 1; }
echo "  ok - exit status 0"
if grep -q $'\r' "$work/out.prom"; then echo "FAIL prometheus under Wine: CR in the output"; exit 1; fi
echo "  ok - LF line ends only"
/usr/bin/python3 - "$work/out.prom" "$primary" <<'PY' || exit 1
import sys
from prometheus_client.parser import text_string_to_metric_families
samples = {(s.name, s.labels.get("role")): s.value
           for f in text_string_to_metric_families(open(sys.argv[1]).read()) for s in f.samples}
want = {("orlaven_server_up", "primary"): 1.0, ("orlaven_satellites", "primary"): 5.0,
        ("orlaven_check_success", None): 1.0}
bad = {k: samples.get(k) for k, v in want.items() if samples.get(k) != v}
offset = samples.get(("orlaven_offset_seconds", "primary"))
if offset is None or abs(offset - 1.5) > 0.2:
    bad["offset"] = offset
if bad:
    print("FAIL prometheus under Wine: " + repr(bad))
    sys.exit(1)
print("  ok - parsed: " + ", ".join(f"{k[0]}={v}" for k, v in sorted(samples.items(), key=str)))
PY
echo "PASS orlaven-check --format prometheus under Wine"
