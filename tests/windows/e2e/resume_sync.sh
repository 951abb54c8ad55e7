#!/usr/bin/env bash
# A wake from sleep leads to one synchronisation about 10 s later, as the tray's
# 立即同步 does: the harness posts WM_POWERBROADCAST with PBT_APMRESUMEAUTOMATIC
# to the panel, twice, as a real wake can. The interval is an hour, so no other
# cycle runs during the scenario.
source "$(dirname "$0")/lib.sh"
e2e_begin resume_sync "$@"

primary=127.0.3.71
backup=127.0.3.72
start_sim "$primary"
start_sim "$backup"
write_config "$E2E_DIR/Orlaven.cfg" "$primary" "$backup" 60 0 0 ""
start_program
expect "the tray icon appears" wait 15000 tray-icon
expect_eq "no cycle ran at start" "$(sim_requests $primary)" "status 0, ntp 0"

expect "a wake from sleep" post-resume
sleep 1
expect "... and the second resume notice of the same wake" post-resume
posted=$(date +%s%N)  # the settle time runs from the last notice
sleep 4
expect_eq "4 s after the last notice nothing was asked yet (settling)" "$(sim_requests $primary)" "status 0, ntp 0"
# A cycle ends with a synced line, or, when Wine refused to move the clock by
# half a second or more, with the both-failed line.
wait_log 15000 '(已同步|都失败)。$' || fail "no cycle within 20 s of the wake: $(log_text)"
waited=$((($(date +%s%N) - posted) / 1000000))
echo "    the cycle's line came $waited ms after the last resume notice"
((waited >= 9000 && waited <= 15000)) || fail "the cycle came $waited ms after the wake, not about 10 s"
step "one cycle about 10 s after the wake"
sleep 3
expect_eq "exactly one cycle for the two notices" "$(log_text | grep -Ec '(已同步|都失败)。$')" 1
expect_eq "... which asked the primary once" "$(sim_requests $primary)" "status 1, ntp 1"
expect "the buttons come back after the cycle, as after 立即同步" wait 3000 enabled 32775

expect "exit from the tray menu" post-command 32774
expect "the exit confirmation shows" wait 5000 visible 退出确认
expect "pressed 确定 with the empty password" click 退出确认 1
expect_exit0 "the program ends"
e2e_pass
