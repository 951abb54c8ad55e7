#!/usr/bin/env bash
# Orlaven.exe /install registers the logon task "Orlaven" in the prefix's task
# store, a second /install replaces it (still one task), /uninstall removes it,
# and an unknown switch is refused with exit code 1 and a list of the two known
# ones. None of them starts the tray program. (Wine's task store keeps only a
# task's name and settings, so the whole definition is checked where it is
# built, by tests/python/check_logon_task_xml.py.)
source "$(dirname "$0")/lib.sh"
e2e_begin logon_task "$@"

tasks="$WINEPREFIX/drive_c/windows/system32/tasks"
rm -f "$tasks/Orlaven"  # left by an earlier run of this prefix

# run_switch <switch>: runs the program with one argument, as a deployment
# script would; the message box it shows is read, then closed with its button.
run_switch() {
  (cd "$E2E_DIR" && exec wine "$E2E_PROGRAM" "$1" >>"$E2E_DIR/program.out" 2>&1) &
  E2E_PID=$!
  E2E_STARTED=1
  expect "$1: a message box shows" wait 15000 visible Orlaven
  expect "$1: its text" child-texts Orlaven
  BOX_TEXT=$E2E_OUT
  echo "    message: $BOX_TEXT"
  [[ -n "${TRAY_RUNNING:-}" ]] || expect_not "$1: no tray program runs beside it" exists panel
  expect "$1: pressed 确定" click Orlaven 1
  wait_program_exit 10 || fail "$1: the program is still running after the message box"
}

task_files() { find "$tasks" -maxdepth 1 -type f -iname 'Orlaven*' -printf '%f\n' 2>/dev/null | sort | tr '\n' ' '; }

run_switch /install
expect_eq "/install exits with 0" "$E2E_EXIT_CODE" 0
expect_match "/install says the task was registered" "$BOX_TEXT" '已注册计划任务“Orlaven”'
expect_match "... and names this program" "$BOX_TEXT" 'Orlaven\.exe'
expect_eq "the task store holds the task Orlaven" "$(task_files)" "Orlaven "
# The store writes UTF-8 with a byte-order mark, or UTF-16 with one.
stored=$(python3 -c 'import sys; d = open(sys.argv[1], "rb").read()
print(d.decode("utf-16") if d[:2] in (b"\xff\xfe", b"\xfe\xff") else d.decode("utf-8-sig"))' "$tasks/Orlaven")
while IFS= read -r line; do echo "    stored: $line"; done <<<"$stored"
# What Wine keeps of the definition: its settings.
expect_match "the stored task has no time limit" "$stored" '<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>'
expect_match "... starts on battery" "$stored" '<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>'
expect_match "... and is not stopped on battery" "$stored" '<StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>'

before=$(stat -c %Y.%s "$tasks/Orlaven")
sleep 1.1  # a rewrite then shows in the file's time
run_switch /INSTALL
expect_eq "a second /install (any case) exits with 0" "$E2E_EXIT_CODE" 0
expect_eq "the task store still holds one task Orlaven" "$(task_files)" "Orlaven "
[[ "$(stat -c %Y.%s "$tasks/Orlaven")" != "$before" ]] || fail "the second /install left the task file as it was"
step "the task was written again (replaced)"

run_switch /uninstall
expect_eq "/uninstall exits with 0" "$E2E_EXIT_CODE" 0
expect_match "/uninstall says the task was removed" "$BOX_TEXT" '已删除计划任务“Orlaven”'
expect_eq "the task store holds no task Orlaven" "$(task_files)" ""

run_switch /uninstall
expect_eq "/uninstall without a task exits with 0" "$E2E_EXIT_CODE" 0
expect_match "... and says there was none" "$BOX_TEXT" '没有名为“Orlaven”的计划任务'

run_switch /bogus
expect_eq "an unknown switch exits with 1" "$E2E_EXIT_CODE" 1
expect_match "its message names the argument" "$BOX_TEXT" "无法识别的参数：/bogus"
expect_match "... and lists /install" "$BOX_TEXT" "/install"
expect_match "... and /uninstall" "$BOX_TEXT" '/uninstall'
expect_eq "the task store is unchanged" "$(task_files)" ""
[[ ! -e "$E2E_DIR/Orlaven.cfg" && ! -e "$E2E_DIR/Orlaven.log" ]] || fail "a switch wrote the configuration or the log"
step "no switch wrote Orlaven.cfg or Orlaven.log"

# The switches do not take the single-instance mutex: they work while the tray
# program runs, and leave it running.
write_config "$E2E_DIR/Orlaven.cfg" 127.0.3.151 127.0.3.152 60 0 0 ""
start_program
tray_pid=$E2E_PID
expect "the tray program runs" wait 15000 tray-icon
TRAY_RUNNING=1
run_switch /install
expect_eq "/install beside the running tray program exits with 0" "$E2E_EXIT_CODE" 0
expect_eq "... and registers the task" "$(task_files)" "Orlaven "
run_switch /uninstall
expect_eq "/uninstall beside it exits with 0" "$E2E_EXIT_CODE" 0
expect_eq "... and removes the task" "$(task_files)" ""
E2E_PID=$tray_pid
expect_running "the tray program goes on"
exit_program
e2e_pass
