#!/usr/bin/env bash
# The service stops at once even while a cycle waits on servers that never
# answer: asked for a cycle against two silent servers (2 s of waiting on each),
# then stopped as soon as the first request reaches a server, the service
# manager reports STOPPED within a second or so (checked with a margin for a
# loaded machine: 3 s; the measured figure is printed), and the service's
# process ends. The waits the stop cut short are not reported as failures:
# the log holds no line for a server whose 2 s had not run out by the stop,
# and no both-failed line.
# Arguments: <Orlaven.exe> <orlaven-harness.exe> <OrlavenPanel.exe> <OrlavenService.exe>
source "$(dirname "$0")/lib.sh"
e2e_begin service_stop_in_wait "$1" "$2"
cp "${4:?OrlavenService.exe}" "$E2E_DIR/OrlavenService.exe"

primary=127.0.3.211
backup=127.0.3.212
start_sim "$primary" silent-status=1 silent-ntp=1
start_sim "$backup" silent-status=1 silent-ntp=1
# A day's interval: the only cycle is the one asked for below.
write_config "$E2E_DIR/Orlaven.cfg" "$primary" "$backup" 1440 0 0 ""
install_service
pid=$(service_pid) || fail "no process of this scenario's service"

expect "asked the service for a cycle over the pipe" service-request sync
for ((i = 0; i < 200; i++)); do
  [[ "$(sim_requests "$primary")" != "status 0, ntp 0" ]] && break
  orlaven_nap 0.02
done
asked_ms=$(date +%s%3N)  # the primary's 2 s wait ends after this, not before
expect_eq "the cycle asks the silent primary" "$(sim_requests "$primary")" "status 1, ntp 0"

# Stopped while the cycle waits for the primary's answer (or, on a slow
# harness start, for the backup's).
expect "the service stops" service-stop-timed 10000
stopped_ms=$(date +%s%3N)  # the stop control went out before this
ms=${E2E_OUT//[!0-9]/}
echo "  figure: stop control to STOPPED in a cycle's wait: $ms ms (aim: under 1000 ms)"
((ms < 3000)) || fail "stopping took $ms ms"
step "the service was stopped in $ms ms, within 3 s"
expect_eq "the backup had not answered either" "$(sim_requests "$backup" | cut -d, -f2)" " ntp 0"
for ((i = 0; i < 100; i++)); do
  kill -0 "$pid" 2>/dev/null || break
  orlaven_nap 0.05
done
kill -0 "$pid" 2>/dev/null && fail "the service's process is still there 5 s after it stopped"
step "the service's process has ended"

# Only a wait that ran out before the stop may be reported: the primary's
# ends 2 s after it was asked, the backup's no sooner than 2 s after that
# (100 ms allowed for the request's way to the simulator). Usually the stop
# comes within the primary's wait, and then the log must hold none of these.
waited=$((stopped_ms - asked_ms))
log=$(log_text)
echo "  figure: from the primary's request to the stop's end: $waited ms"
if [[ -n "$log" ]]; then printf '%s\n' "$log" | sed 's/^/  log: /'; else echo "  log: (empty)"; fi
failure_lines() { printf '%s\n' "$log" | grep -Ec -- "$1"; }
if ((waited < 1900)); then
  expect_eq "no line for the primary, whose wait the stop cut short" \
    "$(failure_lines "主NTP服务器$primary|检查主NTP服务器")" 0
fi
if ((waited < 3900)); then
  expect_eq "no line for the backup, whose wait the stop cut short or never began" \
    "$(failure_lines "备NTP服务器$backup|检查备NTP服务器")" 0
  expect_eq "no both-failed line for a cycle the stop cut short" \
    "$(failure_lines "同步主、备NTP服务器都失败")" 0
fi
((waited < 1900)) || echo "  note: the stop came after the primary's own 2 s had run out: its lines are real"
e2e_pass
