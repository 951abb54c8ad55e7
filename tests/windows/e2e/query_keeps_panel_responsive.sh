#!/usr/bin/env bash
# 查 询 against two silent servers takes two 2-second waits; the panel goes on
# answering messages meanwhile, keeps 查 询 and 手动校时 disabled until the
# query ends, starts no second query on a second command, and an exit while a
# query runs ends the program.
source "$(dirname "$0")/lib.sh"
e2e_begin query_keeps_panel_responsive "$@"

start_sim 127.0.3.91 silent-status=1
start_sim 127.0.3.92 silent-status=1
write_config "$E2E_DIR/Orlaven.cfg" 127.0.3.91 127.0.3.92 60 0 0 ""
start_program
expect "the tray icon appears" wait 15000 tray-icon
expect "restored the panel" tray left
expect "the panel shows" wait 5000 visible panel

expect "pressed 查 询" click panel 1021
expect "1021 is disabled" wait 2000 disabled 1021
expect "32775 is disabled" disabled 32775
expect "a second 查 询 command while the query runs" post-command 1021
expect "the panel answers every message within 200 ms during the query" responsive panel 3000 200
step "($E2E_OUT)"
expect "the query ends with the both-failed line in label 1023" \
  wait 8000 label-has 1023 检查主、备NTP服务器都失败。
expect "32775 is enabled again" wait 2000 enabled 32775
expect "... and 1021" enabled 1021
expect_eq "one query: each server got one status request" \
  "$(sim_requests 127.0.3.91) / $(sim_requests 127.0.3.92)" "status 1, ntp 0 / status 1, ntp 0"
expect_eq "the log holds the two invalid statuses and the both-failed line" \
  "$(log_text | sed 's/^\[[^]]*\]://')" \
  "主NTP服务器127.0.3.91，无效状态。
备NTP服务器127.0.3.92，无效状态。
检查主、备NTP服务器都失败。"

expect "pressed 查 询 again" click panel 1021
expect "1021 is disabled" wait 2000 disabled 1021
expect "exit with command 32774 while the query runs" post-command 32774
expect "the exit confirmation shows" wait 5000 visible 退出确认
expect "pressed 确定 with the empty password" click 退出确认 1
expect_exit0 "the program ends once the query has"
e2e_pass
