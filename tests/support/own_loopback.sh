#!/bin/sh
# Runs a test program on a loopback of its own: a new network namespace whose
# only interface is lo, brought up. Its fixed 127.x addresses then never meet
# those of another run of the suites on this machine, and no datagram can leave
# the machine. Where namespaces are not allowed (no privilege, or no ip tool),
# the program runs as it is; the simulators then retry an address in use.
if command -v ip >/dev/null 2>&1 && unshare --net true 2>/dev/null; then
  exec unshare --net sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
