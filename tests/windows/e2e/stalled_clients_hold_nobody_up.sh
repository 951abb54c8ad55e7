#!/usr/bin/env bash
# Clients of the service's pipe that connect and never read hold up neither
# the engine's cycles nor another client's state: beside 3 such clients of one
# process (with the reading client, the 4 connections the service grants one
# process), whose pipes fill up until the service drops them, every cycle
# asked for ends in Orlaven.log within a few seconds, a client that reads gets
# each cycle's line, and the session panel shows the last one.
# Arguments: <Orlaven.exe> <orlaven-harness.exe> <OrlavenPanel.exe> <OrlavenService.exe>
source "$(dirname "$0")/lib.sh"
e2e_begin stalled_clients_hold_nobody_up "$1" "$2"
cp "${3:?OrlavenPanel.exe}" "$E2E_DIR/OrlavenPanel.exe"
cp "${4:?OrlavenService.exe}" "$E2E_DIR/OrlavenService.exe"

primary=127.0.16.1
backup=127.0.16.2
start_sim "$primary"
start_sim "$backup"
# A day's interval: every cycle here is one that was asked for.
write_config "$E2E_DIR/Orlaven.cfg" "$primary" "$backup" 1440 0 0 ""
install_service
start_program "$E2E_DIR" OrlavenPanel.exe
expect "the panel is connected" wait "$E2E_START_MS" enabled 32775

synced_lines() { log_text | grep -Ec '(已同步|都失败)。$'; }
before=$(synced_lines)
rounds=8
# Each round: a request from the reading client, the cycle's last line in
# the log (its size looked at every millisecond), the line at the reading
# client; 1.1 s apart. The stalled clients connect first and stay to the end
# (or until the service drops them).
stalled=3
expect "$rounds cycles asked for beside $stalled clients that never read" \
  stalled-cycles "$stalled" "$rounds" "$(windows_path "$E2E_DIR/Orlaven.log")"
echo "    $E2E_OUT"
figure() { grep -oE "$1[^|]* max=[0-9.]+" <<<"$E2E_OUT" | grep -oE '[0-9.]+$'; }
unread=$(grep -oE 'least_unread_bytes=[0-9]+' <<<"$E2E_OUT" | cut -d= -f2)
dropped=$(grep -oE 'dropped=[0-9]+' <<<"$E2E_OUT" | cut -d= -f2)
# What a stalled client holds unread: at least the snapshots of a few cycles
# (one is about 150 bytes), so the service wrote on while it did not read;
# or the service dropped it once a write had waited 10 s (its pipe full).
if ((dropped < stalled)); then
  ((unread >= 1000)) || fail "the stalled clients hold only $unread bytes: they were never stalled"
fi
step "of $stalled stalled clients the service dropped $dropped; the others hold $unread bytes or more unread"
# A cycle against loopback servers takes tens of ms under Wine; an engine
# held by a client that does not read would not end it at all. The bounds
# leave room for a loaded machine.
cycle_max=$(figure request_to_end_ms)
state_max=$(figure end_to_reader_ms)
awk -v c="$cycle_max" 'BEGIN { exit !(c <= 3000) }' ||
  fail "a cycle took $cycle_max ms from the request to its line in the log"
step "every cycle ended within 3 s of its request (the slowest: $cycle_max ms)"
awk -v s="$state_max" 'BEGIN { exit !(s <= 2000) }' ||
  fail "a line reached the reading client $state_max ms after the log had it"
step "every line reached the reading client within 2 s (the slowest: $state_max ms)"
expect_eq "one cycle in the log per request" "$(synced_lines)" $((before + rounds))
expect "the panel shows the last cycle's line" wait 5000 label-is 1004 "$(log_text | tail -n 1)"
e2e_pass
