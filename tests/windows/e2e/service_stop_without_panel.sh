#!/usr/bin/env bash
# The service stops at once when no panel has ever connected: its pipe's
# listening wait is cancelled by the thread that stops it (CancelIoEx), not
# waited out to a bound. From the stop control to STOPPED: under a second.
# Arguments: <Orlaven.exe> <orlaven-harness.exe> <OrlavenPanel.exe> <OrlavenService.exe>
source "$(dirname "$0")/lib.sh"
e2e_begin service_stop_without_panel "$1" "$2"
cp "${4:?OrlavenService.exe}" "$E2E_DIR/OrlavenService.exe"

primary=127.0.17.11
backup=127.0.17.12
start_sim "$primary"
start_sim "$backup"
write_config "$E2E_DIR/Orlaven.cfg" "$primary" "$backup" 1440 0 0 ""
install_service --no-client
orlaven_nap 2  # its loop and its pipe's thread wait; no client has connected
step "the service runs; no client has connected"
expect "the service stops" service-stop-timed 10000
ms=${E2E_OUT//[!0-9]/}
echo "  figure: stop control to STOPPED with no panel ever connected: $ms ms (aim: under 1000 ms)"
((ms < 1000)) || fail "stopping took $ms ms"
step "the service was stopped in $ms ms"
e2e_pass
