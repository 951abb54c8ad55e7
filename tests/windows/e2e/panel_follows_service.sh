#!/usr/bin/env bash
# The session panel over the service: a panel started after the service shows
# the service's last lines in its two labels and its tip; 手动校时 pressed in
# the panel gives one cycle, logged by the service, within a second; settings
# saved through the dialog (设 置 -> Orlaven.exe /settings) take effect at the
# next cycle without a restart of the service; 退出 ends the panel, never the
# service.
# Arguments: <Orlaven.exe> <orlaven-harness.exe> <OrlavenPanel.exe> <OrlavenService.exe>
source "$(dirname "$0")/lib.sh"
e2e_begin panel_follows_service "$1" "$2"
cp "${3:?OrlavenPanel.exe}" "$E2E_DIR/OrlavenPanel.exe"
cp "${4:?OrlavenService.exe}" "$E2E_DIR/OrlavenService.exe"

primary=127.0.3.151
backup=127.0.3.152
other=127.0.3.153
start_sim "$primary"
start_sim "$backup"
start_sim "$other"
# A day's interval: every cycle here is one that was asked for.
write_config "$E2E_DIR/Orlaven.cfg" "$primary" "$backup" 1440 0 0 "面板"
expect_not "no service runs yet" service-running
install_service

# A cycle with no panel anywhere: asked for over the pipe, logged by the service.
h windows
expect_eq "no panel runs" "$E2E_OUT" ""
expect "asked the service for a cycle over the pipe" service-request sync
wait_log 10000 '(已同步|都失败)。$' || fail "the service logged no cycle: $(log_text)"
step "the service logged a cycle: $(log_text | tail -n 1)"

start_program "$E2E_DIR" OrlavenPanel.exe
expect "the panel's tray icon appears" wait "$E2E_START_MS" tray-icon
expect "the service's snapshot" service-snapshot
IFS='|' read -r status_line sync_line _ <<<"$E2E_OUT"
status_line=${status_line% }
sync_line=${sync_line# }
sync_line=${sync_line% }
expect_eq "the snapshot's sync line is the log's last line" "$sync_line" "$(log_text | tail -n 1)"
expect_match "the snapshot's status line is one of the log's lines" "$(log_text | grep -cxF -- "$status_line")" '^[1-9]'
expect "label 1023 shows the service's status line" wait 5000 label-is 1023 "$status_line"
expect "label 1004 shows the service's sync line" label-is 1004 "$sync_line"
expect "the tip shows the service's last cycle" wait 5000 tray-tip-has '上次同步：'
expect_match "... on its second line" "$E2E_OUT" '^NTP时钟同步\\n上次同步：[0-9-]+ [0-9:]+ 主 偏差0秒$'

# 手动校时: one cycle, logged by the service, within a second.
expect "restored the panel" tray left
expect "the panel shows" wait 5000 visible panel
expect "手动校时 is enabled" wait 5000 enabled 32775
before=$(log_text | grep -Ec '(已同步|都失败)。$')
expect "pressed 手动校时" click panel 32775
# From the moment the click was posted to the cycle's last line in the log,
# looked at every 20 ms.
# (EPOCHREALTIME: the shell's clock, read without a process of its own.)
start_us=${EPOCHREALTIME//[!0-9]/}
until (($(log_text | grep -Ec '(已同步|都失败)。$') > before)); do
  ((${EPOCHREALTIME//[!0-9]/} - start_us < 1000000)) || fail "no cycle within a second of the press: $(log_text | tail -n 3)"
  orlaven_nap 0.02
done
echo "    the cycle's last line was in the log $(((${EPOCHREALTIME//[!0-9]/} - start_us) / 1000)) ms after the press"
step "one cycle within a second"
expect "label 1004 follows" wait 5000 label-is 1004 "$(log_text | tail -n 1)"
sleep 1.5
expect_eq "exactly one cycle for one press" "$(log_text | grep -Ec '(已同步|都失败)。$')" $((before + 1))

# 设 置: Orlaven.exe /settings (Wine shows no UAC prompt), saved, taken at the next cycle.
first_pid=$(service_pid) || fail "no process of this service"
expect "pressed 设 置" click panel 1022
expect "the settings dialog opens" wait "$E2E_START_MS" visible 校时设置
expect "typed another primary server" set-address 校时设置 1010 "$other"
expect "pressed 确 定" click 校时设置 1
expect "the dialog closes" wait 10000 gone 校时设置
expect "the panel takes clicks again" wait 5000 enabled 32775
before=$(log_text | grep -Ec '(已同步|都失败)。$')
expect "pressed 手动校时" click panel 32775
wait_log 5000 '(已同步|都失败)。$' $((before + 1)) || fail "no cycle after the settings: $(log_text | tail -n 3)"
expect_match "the next cycle asked the new primary" "$(log_text | tail -n 1)" "主NTP服务器${other//./\\.}"
expect_eq "... without a restart of the service" "$(service_pid)" "$first_pid"

# 退出 ends this panel only.
expect "exit from the tray menu" post-command 32774
expect "the exit confirmation shows" wait 5000 visible 退出确认
expect "typed the password" set-text 退出确认 1024 面板
expect "pressed 确定" click 退出确认 1
expect_exit0 "the panel ends"
expect "the service still runs" service-running

# Orlaven.exe while the service runs: not a second engine. It asks the
# desktop shell to start this session's panel with the user's token; Wine's
# shell does not take that request (IShellDispatch2), and where no shell
# answers no panel is started from the elevated program (its 日 志 would open
# an administrator's Notepad): under Wine no panel may appear.
lines=$(log_text | wc -l)
start_program
expect_exit0 "Orlaven.exe ends at once"
expect_not "no panel appears" wait 3000 exists panel
expect "the program's windows" windows
grep -q 'pid=[0-9]* Orlaven\.exe' <<<"$E2E_OUT" && fail "the classic program has windows: $E2E_OUT"
step "none is the classic program's"
expect_eq "no second engine wrote to the log" "$(log_text | wc -l)" "$lines"
e2e_pass
