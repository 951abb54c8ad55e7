#!/usr/bin/env bash
# A configuration held open without sharing by another program (a virus
# scanner, a backup tool) at start-up is not a damaged one: after trying for
# about 2 s the program says the file is in use, ends with exit code 0, offers
# no defaults and leaves the file exactly as it was.
source "$(dirname "$0")/lib.sh"
e2e_begin locked_config "$@"

write_config "$E2E_DIR/Orlaven.cfg" 127.0.3.161 127.0.3.162 60 0 0 ""
before=$(hex_of "$E2E_DIR/Orlaven.cfg")
stop="$E2E_DIR/hold.stop"
wine "$E2E_HARNESS" hold "$(windows_path "$E2E_DIR/Orlaven.cfg")" "$(windows_path "$stop")" \
  >"$E2E_DIR/hold.out" 2>&1 &
holder=$!
# Whatever happens, the holder lets go when the scenario ends.
# shellcheck disable=SC2317  # run by the EXIT trap
let_go_and_end() {
  local rc=$?
  touch "$stop"
  (exit "$rc")
  e2e_end
}
trap let_go_and_end EXIT
release() {
  touch "$stop"
  wait "$holder" 2>/dev/null
}
expect "another program holds Orlaven.cfg without sharing" wait 30000 held "$(windows_path "$E2E_DIR/Orlaven.cfg")"

start_program
expect "a message shows" wait "$E2E_START_MS" visible Orlaven
expect "its text" text Orlaven 65535
[[ "$E2E_OUT" == *"配置文件 Orlaven.cfg 被占用，无法读取。"* ]] || fail "the message [$E2E_OUT] does not say the file is in use"
step "the message reads: $E2E_OUT"
shot config-in-use Orlaven
expect_not "no settings dialog offers the defaults" visible 校时设置
expect "dismissed the message" click Orlaven 1
expect_exit0 "the program ends"
expect_not "no tray icon was shown" tray-icon
release
step "the other program let the file go"
expect_eq "Orlaven.cfg is unchanged" "$(hex_of "$E2E_DIR/Orlaven.cfg")" "$before"
[[ ! -f "$E2E_DIR/Orlaven.log" ]] || fail "the program logged something: $(log_text)"
step "nothing was logged"
e2e_pass
