# shellcheck shell=bash
# Sourced first by a script that runs programs under Wine against simulated
# servers: the script starts again in a network namespace of its own with only
# a loopback interface (when this machine allows one: root, unshare and ip), so
# its simulators' addresses meet no other test's, neither of a Wine slot beside
# it nor of another checkout's tests on the same machine, and nothing it starts
# can reach a real network. ORLAVEN_LOOPBACK_ONLY=1 marks the namespace.
if [[ -z "${ORLAVEN_LOOPBACK_ONLY:-}" ]]; then
  if command -v ip >/dev/null 2>&1 && unshare --net true 2>/dev/null; then
    # shellcheck disable=SC2016 # expanded by the inner shell
    ORLAVEN_LOOPBACK_ONLY=1 exec unshare --net bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
  fi
  echo "  (no network namespace of its own: the simulators share this machine's loopback)"
fi
