#!/usr/bin/env bash
# Orlaven.exe /install /quiet, from a folder whose path holds spaces and Chinese,
# installs and starts the service "Orlaven" (exit 0, no window, the result on
# standard output), whose image path is quoted, once the folder is no longer
# one that everyone may write (refused before, exit 1); with no panel running the
# service synchronises against the simulator into the folder's Orlaven.log; the
# panel is registered at every logon with a quoted path; a second /install
# leaves one running service; /uninstall /quiet removes service and logon
# start and keeps Orlaven.cfg and Orlaven.log. (Accounts, privileges and access
# lists, which Wine does not enforce, are read as data by
# tests/python/check_service_config.py.)
# Usage: service_install.sh <Orlaven.exe> <orlaven-harness.exe> <OrlavenService.exe> <OrlavenPanel.exe>
source "$(dirname "$0")/lib.sh"
service_exe=${3:?usage: service_install.sh <Orlaven.exe> <harness> <OrlavenService.exe> <OrlavenPanel.exe>}
panel_exe=${4:?usage: service_install.sh <Orlaven.exe> <harness> <OrlavenService.exe> <OrlavenPanel.exe>}
e2e_begin service_install "$1" "$2"

# Wine ends the service manager, and the service with it, about 3 s after the
# prefix's last ordinary program has ended; a persistent server (wineserver -p)
# does not keep them, and each later `wine sc` would start the service afresh
# (it starts at boot) for its own few seconds only. A harness that only waits
# keeps the session up; the clean-up removes the service and ends it.
folder="$E2E_DIR/时间 同步 Orlaven"
mkdir -p "$folder"
# What Wine and its tools say on standard error goes to the folder's wine.out,
# which a failure's diagnostics show (why a program could not be started).
wine_said=$folder/wine.out
wine "$E2E_HARNESS" keep-alive 900000 >/dev/null 2>>"$wine_said" &
E2E_KEEPALIVE=$!
E2E_SERVICE=1
sc() { wine sc "$@" 2>>"$wine_said" | tr -d '\r'; }
# The services named Orlaven* in the manager's registry (Wine's sc lists none).
services_named() { wine reg query 'HKLM\System\CurrentControlSet\Services' 2>>"$wine_said" | tr -d '\r' | grep -ci '\\Orlaven[^\\]*$'; }
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
run_value() { wine reg query "$run_key" /v OrlavenPanel 2>>"$wine_said" | tr -d '\r' | grep -F OrlavenPanel; }
cleanup_service() { sc stop Orlaven >/dev/null; sc delete Orlaven >/dev/null; wine reg delete "$run_key" /v OrlavenPanel /f >/dev/null 2>&1; }
cleanup_service  # left by an earlier run of this prefix
indent() { sed "s/^/    $1: /"; }

cp "$E2E_PROGRAM" "$service_exe" "$panel_exe" "$folder/"
E2E_DIR=$folder  # log_text and wait_log read this folder's Orlaven.log, the diagnostics its *.out
write_config "$folder/Orlaven.cfg" 127.0.12.1 127.0.12.2 1 0 0 ""
start_sim 127.0.12.1 offset=0.2
start_sim 127.0.12.2 offset=0.2

# install <label>: Orlaven.exe /install /quiet from another folder, as a
# deployment agent would; its standard output in INSTALL_OUT, its code in INSTALL_RC.
install() {
  INSTALL_OUT=$(cd "$folder/.." && timeout 60 wine "$folder/Orlaven.exe" /install /quiet 2>>"$wine_said" | iconv -f GBK -t UTF-8 | tr -d '\r')
  INSTALL_RC=${PIPESTATUS[0]}
  indent install <<<"$INSTALL_OUT"
}

# A folder that others may write: Wine shows the Unix mode's write bit for
# others as an entry for Everyone (WD), and /install refuses the folder,
# naming who may write it, before it registers anything.
chmod o+w "$folder"
install
expect_eq "/install refuses a folder that everyone may write: exit 1" "$INSTALL_RC" 1
expect_match "... and says who may write it" "$INSTALL_OUT" '安装被拒绝'
expect_match "... what to do instead" "$INSTALL_OUT" 'msi'
expect_eq "... with no service registered" "$(services_named)" 0
chmod o-w "$folder"

install
expect_eq "/install /quiet exits with 0" "$INSTALL_RC" 0
h windows
expect_eq "no window was shown" "$E2E_OUT" ""
expect_match "the result is on standard output" "$INSTALL_OUT" '服务“Orlaven”正在运行'
expect_match "... with the Windows Time service's state" "$INSTALL_OUT" 'W32Time'
# Wine has no service SIDs: the service says so in the log at its start, and
# /install passes it on (on Windows, until the system's next start).
expect_match "the log says the service SID is missing" "$(log_text)" '服务SID尚未生效'
expect_match "... and so does /install" "$INSTALL_OUT" '服务 SID 要在重新启动计算机后才生效'
expect_match "sc query Orlaven says RUNNING" "$(sc query Orlaven)" 'STATE +: 4 +RUNNING'
# Wine's sc has no "qc": the manager's record in the registry instead. Its
# console shows the Chinese of the path as "?", one per character.
config=$(wine reg query 'HKLM\System\CurrentControlSet\Services\Orlaven' 2>>"$wine_said" | tr -d '\r')
indent registry <<<"$config"
expect_match "the image path is quoted and names this folder" "$config" \
  'ImagePath +REG_SZ +"Z:[^"]*\\service_install\\.. .. Orlaven\\OrlavenService\.exe"'$'\n'
expect_match "it starts at boot, in a process of its own" "$config" 'Start +REG_DWORD +0x2.*Type +REG_DWORD +0x10'
expect_match "as LOCAL SERVICE" "$config" 'ObjectName +REG_SZ +NT AUTHORITY\\LocalService'
expect_match "the panel starts at every logon, its path quoted" "$(run_value)" \
  'REG_SZ +"Z:[^"]*\\.. .. Orlaven\\OrlavenPanel\.exe"$'
event_source='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Orlaven'
source_key=$(wine reg query "$event_source" 2>/dev/null | tr -d '\r')
expect_match "the event source names the service's image for its messages" "$source_key" \
  'EventMessageFile +REG_EXPAND_SZ +Z:[^"]*\\.. .. Orlaven\\OrlavenService\.exe'
expect_match "... with its categories and types" "$source_key" 'CategoryCount +REG_DWORD +0x[1-9].*TypesSupported +REG_DWORD +0x7'
expect_not "no panel was started" exists panel

wait_log 90000 '与主NTP服务器127\.0\.12\.1发现偏差' || fail "no cycle of the service in Orlaven.log"
step "the service synchronised against the simulator, logged in the program's folder"
expect_eq "the service's configuration was left as it was" "$(hex_of "$folder/Orlaven.cfg" | cut -c1-11)" "7f 00 0c 01"

install
expect_eq "a second /install exits with 0" "$INSTALL_RC" 0
expect_match "... and says it updated the service" "$INSTALL_OUT" '已更新服务“Orlaven”'
expect_eq "one service Orlaven" "$(services_named)" 1
expect_match "... running" "$(sc query Orlaven)" 'STATE +: 4 +RUNNING'

lines_before=$(log_text | wc -l)
out=$(cd "$folder/.." && timeout 60 wine "$folder/Orlaven.exe" /uninstall /quiet 2>>"$wine_said" | iconv -f GBK -t UTF-8 | tr -d '\r')
rc=${PIPESTATUS[0]}
indent uninstall <<<"$out"
expect_eq "/uninstall /quiet exits with 0" "$rc" 0
expect_eq "no service Orlaven is left" "$(services_named)" 0
expect_match "sc knows no service Orlaven" "$(sc query Orlaven)" '^$|1060|not exist|[Ff]ailed' 
expect_eq "the panel's logon start is gone" "$(run_value)" ""
expect_eq "the event source is gone (reg query finds no key)" "$(wine reg query "$event_source" >/dev/null 2>&1; echo $?)" 1
[[ -s "$folder/Orlaven.cfg" ]] || fail "Orlaven.cfg was removed"
expect_eq "Orlaven.log is kept whole" "$(log_text | head -n "$lines_before" | wc -l)" "$lines_before"
step "Orlaven.cfg and Orlaven.log are kept"
e2e_pass
