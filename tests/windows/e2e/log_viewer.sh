#!/usr/bin/env bash
# "日 志" opens the activity log in Notepad with the log's text readable: the
# GBK log itself where the ANSI code page is 936, else a UTF-8 copy (with a
# byte-order mark) in the user's temporary folder, made afresh each time. The
# text Notepad shows is read back from its window and compared with the log.
# (Under Wine the program is elevated by its manifest; whether Notepad was
# started through the shell or directly, Wine does not tell apart: both give a
# Notepad with the user's rights there.)
source "$(dirname "$0")/lib.sh"
e2e_begin log_viewer "$@"

primary=127.0.3.191
backup=127.0.3.192
start_sim "$primary"
start_sim "$backup"
write_config "$E2E_DIR/Orlaven.cfg" "$primary" "$backup" 60 0 0 ""
E2E_UNDO+=("close-notepad")
start_program
expect "the tray icon appears" wait "$E2E_START_MS" tray-icon
expect "立即同步, so the log has lines" post-command 32775
wait_log 15000 '(已同步|都失败)。$' || fail "no cycle: $(log_text)"
expect "restored the panel" tray left
expect "the panel shows" wait 5000 visible panel

# open_and_compare <what>: 日 志, then Notepad must show exactly the log's lines.
open_and_compare() {
  expect "$1: pressed 日 志" click panel 3
  expect "$1: Notepad shows a text" wait "$E2E_START_MS" notepad-text
  # Notepad names its file once it has loaded it.
  local i title shown
  for ((i = 0; i < 50; i++)); do
    h notepad-text
    title=${E2E_OUT%%$'\n'*}
    [[ "$title" == *Orlaven* ]] && break
    orlaven_nap 0.1
  done
  shown=$(printf '%s' "${E2E_OUT#*$'\n'}" | tr -d '\r')
  echo "    Notepad's caption: $title"
  expect_match "$1: the caption names the log or its viewing copy" "$title" '(Orlaven\.log|Orlaven-log\.txt)'
  expect_eq "$1: Notepad shows the log's lines, readable" "$shown" "$(log_text)"
  expect "$1: closed Notepad" close-notepad
}
open_and_compare "first look"

# The copy lies beside the log when this elevated program made it (its own
# temporary folder may be an administrator's the desk user cannot read), in
# the user's temporary folder otherwise.
copy=$(find "$E2E_DIR" "$WINEPREFIX/drive_c/users" -name Orlaven-log.txt 2>/dev/null | head -n 1)
if [[ -n "$copy" ]]; then
  echo "    the viewing copy: $copy"
  expect_eq "the viewing copy starts with the UTF-8 byte-order mark" "$(head -c 3 "$copy" | od -An -tx1 | tr -d ' ')" "efbbbf"
  expect_eq "... and holds the log as UTF-8" "$(tail -c +4 "$copy" | tr -d '\r')" "$(log_text)"
  expect_eq "the log itself stays GBK, without a byte-order mark" "$(head -c 1 "$E2E_DIR/Orlaven.log")" "["
fi

expect "查 询 adds a line" click panel 1021
wait_log 15000 '卫星数' 2 || fail "no second status line: $(log_text)"
sleep 1
open_and_compare "second look, with the new line"

expect "hid the panel" click panel 4
exit_program
e2e_pass
