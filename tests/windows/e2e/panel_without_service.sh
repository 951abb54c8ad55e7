#!/usr/bin/env bash
# The session panel started where the service is not running: a second start
# brings the running panel up instead of a second panel; it shows the same tray icon, says in both labels and in the tip that the service is not
# running, keeps 手动校时 and 查 询 disabled (there is nobody to ask), and
# "退出" with the exit password ends this panel only.
# Arguments: <Orlaven.exe> <orlaven-harness.exe> <OrlavenPanel.exe>
source "$(dirname "$0")/lib.sh"
e2e_begin panel_without_service "$1" "$2"
panel_exe=${3:?usage: panel_without_service.sh <Orlaven.exe> <orlaven-harness.exe> <OrlavenPanel.exe>}
cp "$panel_exe" "$E2E_DIR/OrlavenPanel.exe"
write_config "$E2E_DIR/Orlaven.cfg" 127.0.3.171 127.0.3.172 60 0 0 "面板"
expect_not "the service Orlaven does not run in this prefix" service-running
start_program "$E2E_DIR" OrlavenPanel.exe
expect "the tray icon appears" wait "$E2E_START_MS" tray-icon
expect "the tip says the service is not running" wait 5000 tray-tip-has 'Orlaven 服务未运行'
expect_match "... on its second line" "$E2E_OUT" '^NTP时钟同步\\nOrlaven 服务未运行$'
expect "the panel starts docked" hidden panel
# A second start in this session brings the running panel up and ends.
first=$E2E_PID
start_program "$E2E_DIR" OrlavenPanel.exe
expect_exit0 "the second start ends at once"
E2E_PID=$first
expect "the running panel shows itself" wait 5000 visible panel
expect "the program's windows" windows
expect_eq "... belong to one panel process" "$(grep -o 'pid=[0-9]*' <<<"$E2E_OUT" | sort -u | wc -l)" 1
expect "label 1023 says the service is not running" label-is 1023 'Orlaven 服务未运行，本机时钟暂不同步。'
expect "label 1004 says the panel comes back by itself" label-is 1004 '服务启动后，面板自动恢复显示。'
expect "手动校时 is disabled" disabled 32775
expect "查 询 is disabled" disabled 1021
expect "日 志 stays enabled" enabled 3
shot panel-without-service panel 4

# A wrong password leaves the panel; the right one ends it.
expect "exit from the tray menu" post-command 32774
expect "the exit confirmation shows" wait 5000 visible 退出确认
expect "typed a wrong password" set-text 退出确认 1024 面
expect "pressed 确定" click 退出确认 1
expect "the dialog closes" wait 5000 gone 退出确认
expect_running "the panel goes on after a wrong password"
expect "exit again" post-command 32774
expect "the exit confirmation shows again" wait 5000 visible 退出确认
expect "typed the password" set-text 退出确认 1024 面板
expect "pressed 确定" click 退出确认 1
expect_exit0 "the panel ends"
expect_not "its icon is gone from the notification area" tray-tip-has 'Orlaven 服务未运行'
e2e_pass
