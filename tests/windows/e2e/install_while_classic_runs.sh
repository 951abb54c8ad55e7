#!/usr/bin/env bash
# Orlaven.exe /install /quiet while the classic Orlaven.exe runs refuses before
# it registers anything (exit 1, the reason on standard output, no service, no
# logon start) and the classic program goes on; once that has ended, the same
# command installs and starts the service. A failure after the service was
# registered leaves the desk as the run found it: an update whose service
# cannot start (its image is no program) gets the earlier installation back,
# running from its own folder with its own logon start; a fresh install that
# cannot start removes the service and the logon start it registered (and the
# empty Orlaven.log it made for the service).
# Usage: install_while_classic_runs.sh <Orlaven.exe> <orlaven-harness.exe> <OrlavenService.exe> <OrlavenPanel.exe>
source "$(dirname "$0")/lib.sh"
usage="usage: install_while_classic_runs.sh <Orlaven.exe> <harness> <OrlavenService.exe> <OrlavenPanel.exe>"
service_exe=${3:?$usage}
panel_exe=${4:?$usage}
e2e_begin install_while_classic_runs "$1" "$2"

# The session, and the service manager with it, stays up while this waits
# (see service_install.sh).
wine "$E2E_HARNESS" keep-alive 900000 >/dev/null 2>&1 &
E2E_KEEPALIVE=$!
E2E_SERVICE=1
sc() { wine sc "$@" 2>/dev/null | tr -d '\r'; }
services_named() { wine reg query 'HKLM\System\CurrentControlSet\Services' 2>/dev/null | tr -d '\r' | grep -ci '\\Orlaven[^\\]*$'; }
image_path() { wine reg query 'HKLM\System\CurrentControlSet\Services\Orlaven' /v ImagePath 2>/dev/null | tr -d '\r' | grep -F ImagePath; }
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
run_value() { wine reg query "$run_key" /v OrlavenPanel 2>/dev/null | tr -d '\r' | grep -F OrlavenPanel; }
e2e_scenario_cleanup() { sc stop Orlaven >/dev/null; sc delete Orlaven >/dev/null; wine schtasks /delete /tn Orlaven /f >/dev/null 2>&1; wine reg delete "$run_key" /v OrlavenPanel /f >/dev/null 2>&1; }
e2e_scenario_cleanup  # left by an earlier run of this prefix
indent() { sed "s/^/    $1: /"; }

folder=$E2E_DIR
cp "$service_exe" "$panel_exe" "$folder/"
write_config "$folder/Orlaven.cfg" 127.0.42.1 127.0.42.2 60 0 0 ""

# install <folder>: that folder's Orlaven.exe /install /quiet, run from its
# parent as a deployment agent would; the output in INSTALL_OUT, the code in INSTALL_RC.
# Its output goes to a file, not a pipe: a panel it starts again is a child
# of it under Wine, and would hold a pipe's end open for its whole life.
install() {
  (cd "$1/.." && timeout 60 wine "$1/Orlaven.exe" /install /quiet >"$E2E_DIR/install.out" 2>/dev/null)
  INSTALL_RC=$?
  INSTALL_OUT=$(iconv -f GBK -t UTF-8 <"$E2E_DIR/install.out" | tr -d '\r')
  indent install <<<"$INSTALL_OUT"
}

# The logon task "Orlaven" of earlier versions, which started the classic
# program: a refused /install keeps it, a done one removes it. Wine's
# scheduler keeps each task as a file of that name.
task_file="$WINEPREFIX/drive_c/windows/system32/tasks/Orlaven"
printf '%s\n' '<?xml version="1.0"?>' \
  '<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">' \
  '<Triggers><LogonTrigger><Enabled>true</Enabled></LogonTrigger></Triggers>' \
  "<Actions><Exec><Command>$(windows_path "$folder/Orlaven.exe")</Command></Exec></Actions></Task>" \
  >"$E2E_DIR/old-task.xml"
wine schtasks /create /tn Orlaven /xml "$(windows_path "$E2E_DIR/old-task.xml")" /f >/dev/null 2>&1
[[ -f "$task_file" ]] || fail "the earlier versions' logon task could not be made: no $task_file"
step "the earlier versions' logon task Orlaven is there"

start_program
expect "the classic program docks into the tray" wait "$E2E_START_MS" tray-icon

install "$folder"
expect_eq "/install while the classic program runs exits with 1" "$INSTALL_RC" 1
expect_match "... and says the classic program runs and must end first" "$INSTALL_OUT" \
  '^安装失败：经典程序 Orlaven\.exe 正在运行.*请先退出它'
expect_match "... and that it changed nothing" "$INSTALL_OUT" '未作任何更改'
expect_eq "no service Orlaven was registered" "$(services_named)" 0
expect_eq "no logon start of the panel was registered" "$(run_value)" ""
expect_running "the classic program goes on"
expect "... its icon still in the tray" tray-icon
[[ -f "$task_file" ]] || fail "the refused /install removed the earlier versions' logon task"
step "the earlier versions' logon task is kept"

exit_program "the classic program ends after its exit password"
install "$folder"
expect_eq "/install once it has ended exits with 0" "$INSTALL_RC" 0
expect_match "... and says the service runs" "$INSTALL_OUT" '服务“Orlaven”正在运行。'
expect_match "sc query Orlaven says RUNNING" "$(sc query Orlaven)" 'STATE +: 4 +RUNNING'
expect_match "... and that it removed the earlier versions' logon task" "$INSTALL_OUT" '已删除旧版的计划任务“Orlaven”'
[[ ! -e "$task_file" ]] || fail "the earlier versions' logon task is still there"
step "the earlier versions' logon task is gone"
earlier_image=$(image_path)
earlier_run=$(run_value)
expect_match "the panel starts at logon from this folder" "$earlier_run" 'install_while_classic_runs\\OrlavenPanel\.exe"$'

# Another folder whose OrlavenService.exe is no program: the service is
# registered there, and cannot start.
broken="$E2E_DIR/broken"
mkdir -p "$broken"
cp "$E2E_PROGRAM" "$panel_exe" "$broken/"
echo "not a program" >"$broken/OrlavenService.exe"

install "$broken"
expect_eq "an update whose service cannot start exits with 1" "$INSTALL_RC" 1
expect_match "... says the service did not start" "$INSTALL_OUT" '安装失败：服务“Orlaven”未能(启动|进入运行状态)'
expect_match "... and that the earlier settings are back" "$INSTALL_OUT" '已恢复服务“Orlaven”原有的设置'
expect_eq "one service Orlaven" "$(services_named)" 1
expect_eq "... with its earlier image" "$(image_path)" "$earlier_image"
expect_match "... running again" "$(sc query Orlaven)" 'STATE +: 4 +RUNNING'
expect_match "... as the output says" "$INSTALL_OUT" '原有的服务“Orlaven”已重新启动。'
expect_eq "the panel's logon start is the earlier one" "$(run_value)" "$earlier_run"
[[ ! -e "$broken/Orlaven.log" ]] || fail "the undone update left an Orlaven.log in $broken"
step "... and no Orlaven.log in the other folder"

# A failed update in place ends the session's panel first and brings it
# back: the panel runs again afterwards, and the end marker is gone.
panel_pids() {
  local p
  for p in $(pgrep -f 'install_while_classic_runs.OrlavenPanel\.exe'); do
    grep -qzx -- "WINEPREFIX=$WINEPREFIX" "/proc/$p/environ" 2>/dev/null && echo "$p"
  done
}
start_program "$folder" OrlavenPanel.exe
expect "a session panel runs: its tray icon" wait "$E2E_START_MS" tray-icon
first_panel=$(panel_pids)
[[ -n "$first_panel" ]] || fail "the panel's process is not found"
cp "$folder/OrlavenService.exe" "$E2E_DIR/OrlavenService.good"
echo "not a program" >"$folder/OrlavenService.exe"
install "$folder"
expect_eq "an update in place whose service cannot start exits with 1" "$INSTALL_RC" 1
expect_match "... says the panel was asked to end" "$INSTALL_OUT" '已请 1 个会话的 OrlavenPanel\.exe 退出'
expect_match "... and started again" "$INSTALL_OUT" '已在 1 个会话中重新启动 OrlavenPanel\.exe'
kill -0 "$first_panel" 2>/dev/null && fail "the panel that ran before the update still runs"
[[ ! -e "$folder/Orlaven.panels-end" ]] || fail "the panels' end marker is left"
expect "a panel runs again: its tray icon" wait "$E2E_START_MS" tray-icon
again=$(panel_pids)
[[ -n "$again" ]] || fail "no panel runs after the failed update"
step "the panel runs again after the failed update"
kill "$again" 2>/dev/null
cp "$E2E_DIR/OrlavenService.good" "$folder/OrlavenService.exe"
sc start Orlaven >/dev/null
expect "the service runs again with its program back" wait "$E2E_START_MS" service-running
expect "the panel's icon is gone" wait 10000 gone tray-icon

# An installed service that is stopped, and the classic program started
# meanwhile: /install refuses and leaves that installation as it is.
sc stop Orlaven >/dev/null
expect "the service stops" wait "$E2E_START_MS" service-stopped
start_program
expect "the classic program starts beside the stopped service" wait "$E2E_START_MS" tray-icon
install "$folder"
expect_eq "/install over a stopped service while the classic program runs exits with 1" "$INSTALL_RC" 1
expect_match "... says the classic program runs" "$INSTALL_OUT" '^安装失败：经典程序 Orlaven\.exe 正在运行'
expect_match "... and that the installed service is left as it was" "$INSTALL_OUT" '未作任何更改：已有的服务“Orlaven”及其设置保持原样'
expect_eq "the service keeps its image" "$(image_path)" "$earlier_image"
expect_match "... stopped" "$(sc query Orlaven)" 'STATE +: 1 +STOPPED'
expect_eq "the panel's logon start is unchanged" "$(run_value)" "$earlier_run"
expect_running "the classic program goes on"
exit_program "the classic program ends after its exit password"

out=$(cd "$folder/.." && timeout 60 wine "$folder/Orlaven.exe" /uninstall /quiet 2>/dev/null | iconv -f GBK -t UTF-8 | tr -d '\r')
expect_eq "/uninstall leaves no service" "$(services_named)" 0
expect_eq "... and no logon start" "$(run_value)" ""

install "$broken"
expect_eq "a fresh install whose service cannot start exits with 1" "$INSTALL_RC" 1
expect_match "... says it removed the service it installed" "$INSTALL_OUT" '已撤销本次安装的服务“Orlaven”'
expect_match "... and the logon start it registered" "$INSTALL_OUT" '已撤销登录时启动 OrlavenPanel\.exe 的登记'
expect_eq "no service Orlaven is left" "$(services_named)" 0
expect_eq "no logon start is left" "$(run_value)" ""
[[ ! -e "$broken/Orlaven.log" ]] || fail "the undone install left an Orlaven.log in $broken"
step "... nor an Orlaven.log"
e2e_pass
