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
expect "the tray icon appears" wait "$E2E_START_MS" tray-icon
expect "restored the panel" tray left
expect "the panel shows" wait 5000 visible panel

expect "pressed 查 询" click panel 1021
# Everything that must fall within the query (4 s in all) comes first, each
# harness call costing a few hundred ms (more on a loaded machine).
expect "a second 查 询 command while the query runs" post-command 1021
# A panel whose thread ran the query would hold each message for the rest of a
# 2-second wait; an answer within 1 s tells the two apart even on a loaded
# machine, where a free thread can still wait hundreds of ms for a core.
expect "the panel answers every message within 1 s during the query" responsive panel 1500 1000
step "($E2E_OUT)"
# ... and the probing lay within the query: it still runs, both buttons off.
expect "the query still ran when the probing ended" disabled 1021
expect "32775 is disabled" disabled 32775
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
exit_program "while the query runs"
e2e_pass
