#!/usr/bin/env bash
# A manual synchronisation disables 手动校时 (32775) and 查 询 (1021) until the
# first tick after its cycle has ended. Both servers keep silent on the status
# port, so a cycle takes two 2-second waits and can be watched half-way.
source "$(dirname "$0")/lib.sh"
e2e_begin manual_sync_buttons "$@"

start_sim 127.0.3.51 silent-status=1
start_sim 127.0.3.52 silent-status=1
write_config "$E2E_DIR/Orlaven.cfg" 127.0.3.51 127.0.3.52 60 0 0 ""
start_program
expect "the tray icon appears" wait "$E2E_START_MS" tray-icon
expect "32775 starts enabled" enabled 32775

# From the tray menu's command while docked, then restored during the cycle.
expect "立即同步 while docked (command 32775)" post-command 32775
expect "32775 is disabled" wait 2000 disabled 32775
expect "1021 is disabled" disabled 1021
expect "the panel stays hidden" hidden panel
expect "restored the panel during the cycle" tray left
expect "the panel shows" wait 5000 visible panel
# Half-way: the primary's line is logged (label 1023 shows it only until the
# backup's comes, too short a moment to catch on a loaded machine).
wait_log 5000 '主NTP服务器127\.0\.3\.51，无效状态。' || fail "the cycle did not ask the primary: $(log_text)"
step "half-way: the primary's invalid status is logged"
expect "half-way: 32775 is still disabled" disabled 32775
expect "half-way: 1021 is still disabled" disabled 1021
expect "the cycle ends with the both-failed line in label 1004" wait 8000 label-has 1004 同步主、备NTP服务器都失败。
expect "the next tick enables 32775" wait 2500 enabled 32775
expect "... and 1021" enabled 1021
expect "label 1023 shows the backup's invalid status" label-has 1023 备NTP服务器127.0.3.52，无效状态。
# Each failed status gate leaves the status line and then its check-failed line.
expect_eq "the log holds both servers' failures and the both-failed line" "$(log_text | sed 's/^\[[^]]*\]://')" \
  "主NTP服务器127.0.3.51，无效状态。
检查主NTP服务器失败。
备NTP服务器127.0.3.52，无效状态。
检查备NTP服务器失败。
同步主、备NTP服务器都失败。"
expect_eq "each server got one status request and no time request" \
  "$(sim_requests 127.0.3.51) / $(sim_requests 127.0.3.52)" "status 1, ntp 0 / status 1, ntp 0"

# From the visible panel's button.
expect "pressed 手动校时 on the panel" click panel 32775
expect "32775 is disabled" wait 2000 disabled 32775
expect "1021 is disabled" disabled 1021
wait_log 5000 '主NTP服务器127\.0\.3\.51，无效状态。' 2 || fail "the second cycle did not ask the primary: $(log_text)"
expect "half-way: 32775 is still disabled" disabled 32775
expect "half-way: 1021 is still disabled" disabled 1021
wait_log 8000 '同步主、备NTP服务器都失败。' 2 || fail "the second cycle did not end: $(log_text)"
step "the second cycle ends with its both-failed line"
expect "the next tick enables 32775" wait 2500 enabled 32775
expect "... and 1021" enabled 1021

open_exit_confirmation key panel esc
confirm_exit
e2e_pass
