#!/bin/sh
# own_loopback.sh [--required] <program> [args...]: runs the program on a
# loopback of its own: a new network namespace whose only interface is lo,
# brought up. Its fixed 127.x addresses then never meet those of another test
# on this machine (a Wine slot beside it, another checkout's suites), and no
# datagram can leave the machine. ORLAVEN_LOOPBACK_ONLY=1 marks the namespace.
# Where namespaces are not allowed (no privilege, or no ip tool) the program
# runs as it is, and the simulators retry an address in use; with --required
# it does not run at all.
required=
if [ "${1:-}" = --required ]; then
  required=1
  shift
fi
if command -v ip >/dev/null 2>&1 && unshare --net true 2>/dev/null; then
  # shellcheck disable=SC2016 # expanded by the inner shell
  ORLAVEN_LOOPBACK_ONLY=1 exec unshare --net sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
if [ -n "$required" ]; then
  echo "own_loopback: no network namespace of its own (unshare --net, ip): $1 not run" >&2
  exit 1
fi
echo "  (no network namespace of its own: the simulators share this machine's loopback)" >&2
exec "$@"
