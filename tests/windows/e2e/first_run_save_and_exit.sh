#!/usr/bin/env bash
# First start without Orlaven.cfg, saved with OK: the dialog writes the edited
# record (loopback servers typed in before OK, so 192.168.1.1 never gets into
# the settings in force), the program goes on docked in the tray, and the empty
# default exit password ends it with exit code 0.
source "$(dirname "$0")/lib.sh"
e2e_begin first_run_save_and_exit "$@"

start_program
expect "the settings dialog 校时设置 shows" wait "$E2E_START_MS" visible 校时设置
expect "typed the primary server" set-address 校时设置 1010 127.0.3.11
expect "typed the backup server" set-address 校时设置 1011 127.0.3.12
expect "typed the interval" set-text 校时设置 1014 45
expect "primary address field" address 校时设置 1010
expect_eq "the primary field holds the loopback server" "$E2E_OUT" "127.0.3.11"
expect "backup address field" address 校时设置 1011
expect_eq "the backup field holds the loopback server" "$E2E_OUT" "127.0.3.12"

expect "pressed 确 定" click 校时设置 1
expect "the dialog closes" wait 5000 gone 校时设置
# 127.0.3.11, 127.0.3.12, 45 minutes, correction 0, error range 0, empty password.
expect_eq "Orlaven.cfg holds the saved record" "$(hex_of "$E2E_DIR/Orlaven.cfg")" \
  "7f 00 03 0b 7f 00 03 0c 2d 00 00 00 00 00 00 00 00 00 00 00 00"

expect "the program docks into the tray" wait 10000 tray-icon
expect "the panel is hidden" hidden panel

exit_program
[[ ! -f "$E2E_DIR/Orlaven.log" ]] || fail "the program logged something: $(log_text)"
step "nothing was logged"
e2e_pass
