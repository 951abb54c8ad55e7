# shellcheck shell=bash
# Sourced first by a script that runs programs under Wine against simulated
# servers: the script starts again on a loopback of its own
# (tests/support/own_loopback.sh), so its simulators' addresses meet no other
# test's and nothing it starts can reach a real network.
# ORLAVEN_LOOPBACK_REQUIRED=1 before sourcing: not run at all without one.
if [[ -z "${ORLAVEN_LOOPBACK_ONLY:-}" && -z "${ORLAVEN_LOOPBACK_TRIED:-}" ]]; then
  export ORLAVEN_LOOPBACK_TRIED=1
  exec sh "$(dirname "${BASH_SOURCE[0]}")/../support/own_loopback.sh" \
    ${ORLAVEN_LOOPBACK_REQUIRED:+--required} bash "$0" "$@"
fi
