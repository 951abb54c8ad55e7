#!/usr/bin/env bash
# 查 询 with both servers failing: each server's verdict is logged, label 1023
# shows the both-failed line and label 1004 is rewritten from the panel's
# synchronisation text; the two buttons are enabled afterwards.
source "$(dirname "$0")/lib.sh"
e2e_begin query_both_failed "$@"

time_prefix='^\[[ 0-9]{4}年[ 0-9]{2}月[ 0-9]{2}日[ 0-9]{2}时[ 0-9]{2}分[ 0-9]{2}秒\]:'
start_sim 127.0.3.61 status=0
start_sim 127.0.3.62 status=1 satellites=0
write_config "$E2E_DIR/Orlaven.cfg" 127.0.3.61 127.0.3.62 60 0 0 ""
start_program
expect "the tray icon appears" wait "$E2E_START_MS" tray-icon
expect "restored the panel" tray left
expect "the panel shows" wait 5000 visible panel

# A cycle first, so that the synchronisation text is not empty.
expect "pressed 手动校时" click panel 32775
expect "the cycle fails on both servers" wait 8000 label-has 1004 同步主、备NTP服务器都失败。
sync_line=$E2E_OUT
expect "the buttons come back" wait 3000 enabled 1021

expect "wrote a marker into label 1004 from outside" set-text panel 1004 marker
expect "label 1004 shows the marker" label-is 1004 marker
expect "pressed 查 询" click panel 1021
expect "label 1023 shows the both-failed query line" wait 8000 label-has 1023 检查主、备NTP服务器都失败。
expect_match "label 1023 holds exactly that line" "$E2E_OUT" "${time_prefix}检查主、备NTP服务器都失败。\$"
expect "label 1004 is refreshed" label 1004
expect_eq "label 1004 again shows the synchronisation text" "$E2E_OUT" "$sync_line"
expect "1021 is enabled after the query" wait 2000 enabled 1021
expect "32775 is enabled after the query" enabled 32775
shot panel-with-lines panel
wait_log 3000 '检查主、备NTP服务器都失败。' || fail "the both-failed query line is not in the log: $(log_text)"
expect_eq "the query logged the primary's, the backup's and the both-failed line" \
  "$(log_text | tail -n 3 | sed 's/^\[[^]]*\]://')" \
  "主NTP服务器127.0.3.61，无效状态。
备NTP服务器127.0.3.62，无卫星数。
检查主、备NTP服务器都失败。"
expect_eq "the primary got a status request from the cycle and the query, no time request" \
  "$(sim_requests 127.0.3.61)" "status 2, ntp 0"
expect_eq "the backup likewise" "$(sim_requests 127.0.3.62)" "status 2, ntp 0"

open_exit_confirmation key panel alt-f4
confirm_exit
e2e_pass
