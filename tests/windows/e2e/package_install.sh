#!/usr/bin/env bash
# The Windows Installer package, as a deployment agent runs it: msiexec /i
# /qn with the public properties installs into Program Files\Orlaven (exit 0),
# writes Orlaven.cfg from the properties, registers the service (LOCAL
# SERVICE, automatic, the image path quoted), the panel's logon start, the
# event source and the Apps & features entry; the service synchronises
# against the simulator with no panel running. A package of a higher version
# installs over it while a panel runs: one service, running, the new
# version's files, Orlaven.cfg and Orlaven.log kept, the panel ended; a
# repair ends a running panel and starts it again. The lower version is then refused. msiexec /x /qn removes
# service, logon start, event source and entry, ends the panel, and keeps
# Orlaven.cfg and Orlaven.log. (What Wine does not apply, the service's SID,
# privileges and recovery, the folder's access list and the hidden property,
# is read from the package's tables by tests/python/check_msi_tables.py.)
# Usage: package_install.sh <Orlaven.exe> <orlaven-harness.exe> <OrlavenService.exe> <OrlavenPanel.exe> <orlaven-check.exe>
source "$(dirname "$0")/lib.sh"
usage="usage: package_install.sh <Orlaven.exe> <harness> <OrlavenService.exe> <OrlavenPanel.exe> <orlaven-check.exe>"
service_exe=${3:?$usage}
panel_exe=${4:?$usage}
check_exe=${5:?$usage}
e2e_begin package_install "$1" "$2"
work=$E2E_DIR

# Two packages of the same programs: 1.0.0.1 and 1.0.0.2, told apart by the
# guide's title and by their product codes.
mkdir -p "$work/files"
cp "$E2E_PROGRAM" "$service_exe" "$panel_exe" "$check_exe" "$e2e_root/packaging/orlaven-prometheus.cmd" "$work/files/"
categories=$(python3 "$e2e_root/scripts/gen-events.py" --category-count)
build_msi() {
  python3 "$e2e_root/scripts/make-guide.py" "$work/files/Orlaven-guide.html" "$1" &&
    python3 "$e2e_root/scripts/make-msi.py" "$work/Orlaven-$1.msi" "$1" "$work/files" \
      "$e2e_root/src/win32ui/resources/orlaven.ico" "$categories" 1767225600 >/dev/null
}
build_msi 1.0.0.1 || fail "make-msi.py could not build the package 1.0.0.1"
build_msi 1.0.0.2 || fail "make-msi.py could not build the package 1.0.0.2"
product_code() { msiinfo export "$work/Orlaven-$1.msi" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }
old_code=$(product_code 1.0.0.1)
new_code=$(product_code 1.0.0.2)
[[ -n "$old_code" && "$old_code" != "$new_code" ]] || fail "the two packages' product codes: '$old_code' '$new_code'"
step "built two packages: 1.0.0.1 $old_code, 1.0.0.2 $new_code"

# The service manager ends with the prefix's last ordinary program: a waiting
# harness keeps the session up (as in service_install.sh).
wine "$E2E_HARNESS" keep-alive 900000 >/dev/null 2>&1 &
E2E_KEEPALIVE=$!
e2e_scenario_cleanup() {
  local code
  for code in "$new_code" "$old_code"; do
    [[ -n "$code" ]] && timeout 120 wine msiexec /x "$code" /qn >/dev/null 2>&1
  done
  [[ -n "$E2E_KEEPALIVE" ]] && kill "$E2E_KEEPALIVE" 2>/dev/null
}

start_sim 127.0.21.1 offset=0.2
start_sim 127.0.21.2 offset=0.2
folder="$WINEPREFIX/drive_c/Program Files/Orlaven"
E2E_DIR=$folder  # log_text and wait_log read the installed folder's Orlaven.log

# msiexec <label> <arguments...>: its code in MSI_RC, its verbose log in <work>/<label>.log.
msiexec() {
  local label=$1
  shift
  timeout 180 wine msiexec "$@" /qn /l*v "$(windows_path "$work/$label.log")" >/dev/null 2>&1
  MSI_RC=$?
}
reg_export() {  # <key>: the key's values as UTF-8 text (reg query shows Chinese as "?")
  rm -f "$work/key.reg"
  wine reg export "$1" "$(windows_path "$work/key.reg")" >/dev/null 2>&1 || return 0
  iconv -f UTF-16LE -t UTF-8 "$work/key.reg" | tr -d '\r'
}
services_named() { wine reg query 'HKLM\System\CurrentControlSet\Services' 2>/dev/null | tr -d '\r' | grep -ci '\\Orlaven[^\\]*$'; }
run_value() { wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v OrlavenPanel 2>/dev/null | tr -d '\r' | grep -F OrlavenPanel; }
event_source='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Orlaven'
arp_key() { echo "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1"; }
# The running OrlavenPanel.exe of this prefix's Program Files, by Unix pid.
panel_pids() {
  local p
  for p in $(pgrep -f 'Program Files.Orlaven.OrlavenPanel\.exe'); do
    grep -qzx -- "WINEPREFIX=$WINEPREFIX" "/proc/$p/environ" 2>/dev/null && echo "$p"
  done
}

msiexec install-1 /i "$(windows_path "$work/Orlaven-1.0.0.1.msi")" PRIMARYSERVER=127.0.21.1 \
  BACKUPSERVER=127.0.21.2 INTERVAL=1 CORRECTION=0 "EXITPASSWORD=fleet pw|1"
expect_eq "msiexec /i 1.0.0.1 /qn with the properties exits with 0" "$MSI_RC" 0
for f in Orlaven.exe OrlavenService.exe OrlavenPanel.exe orlaven-check.exe orlaven-prometheus.cmd Orlaven-guide.html; do
  [[ -f "$folder/$f" ]] || fail "$f is not in Program Files\\Orlaven"
done
step "the six files are in Program Files\\Orlaven"
service=$(reg_export 'HKLM\System\CurrentControlSet\Services\Orlaven')
while IFS= read -r line; do echo "    registry: $line"; done <<<"$service"
expect_match "the image path is quoted and names Program Files" "$service" \
  '"ImagePath"="\\"C:\\\\Program Files\\\\Orlaven\\\\OrlavenService.exe\\""'
expect_match "it runs as LOCAL SERVICE" "$service" '"ObjectName"="NT AUTHORITY\\\\LocalService"'
expect_match "it starts at boot, in a process of its own" "$service" '"Start"=dword:00000002'
expect_match "... named as /install names it" "$service" '"DisplayName"="Orlaven 时间同步"'
expect_match "sc query Orlaven says RUNNING" "$(wine sc query Orlaven 2>/dev/null | tr -d '\r')" 'STATE +: 4 +RUNNING'
expect_match "the panel starts at every logon, its path quoted" "$(run_value)" \
  'REG_SZ +"C:\\Program Files\\Orlaven\\OrlavenPanel\.exe"$'
source_key=$(reg_export "$event_source")
expect_match "the event source names the service's image for its messages" "$source_key" \
  '"EventMessageFile"=.*'
expect_match "... and its $categories categories" "$source_key" "\"CategoryCount\"=dword:0000000$categories"
arp=$(reg_export "$(arp_key "$old_code")")
expect_match "Apps & features lists Orlaven" "$arp" '"DisplayName"="Orlaven"'
# Windows Installer compares three fields: 1.0.0.1 is the package's 1.0.1.
expect_match "... version 1.0.1 (VERSION 1.0.0.1)" "$arp" '"DisplayVersion"="1.0.1"'
expect_match "... its publisher" "$arp" '"Publisher"="Orlaven"'
expect_eq "... and a quiet uninstall" "$(grep -cF "\"QuietUninstallString\"=\"MsiExec.exe /X$old_code /qn\"" <<<"$arp")" 1
expect_eq "Wine's uninstaller lists it" "$(wine uninstaller --list 2>/dev/null | tr -d '\r' | grep -cF "$old_code|||Orlaven")" 1
# 127.0.21.1, interval 1 minute, correction 0, the password's 10 bytes.
expect_eq "Orlaven.cfg holds the properties" "$(hex_of "$folder/Orlaven.cfg")" \
  "7f 00 15 01 7f 00 15 02 01 00 00 00 00 00 00 00 00 00 00 00 0a 66 6c 65 65 74 20 70 77 7c 31"
h windows
expect_eq "no panel runs" "$E2E_OUT" ""
wait_log 100000 '与主NTP服务器127\.0\.21\.1发现偏差' || fail "no cycle of the service in Orlaven.log"
step "the service synchronised against the simulator with no panel running: $(log_text | tail -n 1)"

start_program "$folder" OrlavenPanel.exe
expect "a session panel runs: its tray icon" wait "$E2E_START_MS" tray-icon
old_panel=$(panel_pids)
[[ -n "$old_panel" ]] || fail "the panel's process is not found"
cfg_before=$(hex_of "$folder/Orlaven.cfg")
lines_before=$(log_text | wc -l)

msiexec upgrade /i "$(windows_path "$work/Orlaven-1.0.0.2.msi")"
expect_eq "msiexec /i 1.0.0.2 /qn over 1.0.0.1 exits with 0" "$MSI_RC" 0
expect_eq "one service Orlaven" "$(services_named)" 1
expect_match "... running" "$(wine sc query Orlaven 2>/dev/null | tr -d '\r')" 'STATE +: 4 +RUNNING'
expect_match "the new version's files" "$(grep -o '<title>[^<]*' "$folder/Orlaven-guide.html")" 'Orlaven 1\.0\.0\.2 '
expect_match "Apps & features lists 1.0.2 (VERSION 1.0.0.2)" "$(reg_export "$(arp_key "$new_code")")" '"DisplayVersion"="1.0.2"'
expect_eq "... and no longer 1.0.0.1" "$(reg_export "$(arp_key "$old_code")")" ""
expect_eq "Orlaven.cfg is kept" "$(hex_of "$folder/Orlaven.cfg")" "$cfg_before"
expect_eq "Orlaven.log is kept" "$(log_text | head -n "$lines_before" | wc -l)" "$lines_before"
kill -0 "$old_panel" 2>/dev/null && fail "the panel that ran before the upgrade still runs"
step "the panel that ran before the upgrade ended"
E2E_PID=""
# Wine removes the older version at once, not in the upgrade's script, and
# does not tell it that an upgrade follows, so it starts no panel again; a
# repair runs the same two actions in order: the panels end, the files are
# replaced, the panels start again in their sessions.
[[ -e "$folder/Orlaven.panels-end" ]] && rm -f "$folder/Orlaven.panels-end"
start_program "$folder" OrlavenPanel.exe
expect "a session panel runs again: its tray icon" wait "$E2E_START_MS" tray-icon
old_panel=$(panel_pids)
msiexec repair /i "$(windows_path "$work/Orlaven-1.0.0.2.msi")" REINSTALL=ALL REINSTALLMODE=vamus
expect_eq "msiexec /i REINSTALL=ALL /qn exits with 0" "$MSI_RC" 0
kill -0 "$old_panel" 2>/dev/null && fail "the panel that ran before the repair still runs"
E2E_PID=""
new_panel=$(panel_pids)
[[ -n "$new_panel" && "$new_panel" != "$old_panel" ]] || fail "no panel was started again after the repair"
step "the repair ended the panel ($old_panel) and started one again ($new_panel)"
expect "... with its tray icon" wait "$E2E_START_MS" tray-icon
[[ -e "$folder/Orlaven.panels-end" ]] && fail "the repair left its marker for the panels"
expect_match "the service runs" "$(wine sc query Orlaven 2>/dev/null | tr -d '\r')" 'STATE +: 4 +RUNNING'

msiexec downgrade /i "$(windows_path "$work/Orlaven-1.0.0.1.msi")"
expect_match "msiexec /i 1.0.0.1 over 1.0.0.2 is refused" "$MSI_RC" '^[1-9]'
step "... with code $MSI_RC"
expect_match "... and 1.0.2 stays" "$(reg_export "$(arp_key "$new_code")")" '"DisplayVersion"="1.0.2"'

msiexec remove /x "$(windows_path "$work/Orlaven-1.0.0.2.msi")"
expect_eq "msiexec /x /qn exits with 0" "$MSI_RC" 0
expect_eq "no service Orlaven is left" "$(services_named)" 0
expect_eq "the panel's logon start is gone" "$(run_value)" ""
expect_eq "the event source is gone" "$(reg_export "$event_source")" ""
expect_eq "Apps & features no longer lists it" "$(reg_export "$(arp_key "$new_code")")" ""
expect_eq "no panel runs" "$(panel_pids)" ""
E2E_PID=""  # the panel this scenario started has ended with the removal
[[ -e "$folder/Orlaven.panels-end" ]] && fail "the removal left its marker for the panels"
expect_eq "Orlaven.cfg is kept" "$(hex_of "$folder/Orlaven.cfg")" "$cfg_before"
expect_match "Orlaven.log is kept" "$(log_text | wc -l)" '^[1-9]'
[[ -f "$folder/Orlaven.exe" ]] && fail "Orlaven.exe was not removed"
# (program.out is the scenario's record of the panel it started.)
left=$(cd "$folder" && printf '%s ' *)
expect_eq "only Orlaven.cfg and Orlaven.log are left" "${left/program.out /}" "Orlaven.cfg Orlaven.log "
e2e_pass
