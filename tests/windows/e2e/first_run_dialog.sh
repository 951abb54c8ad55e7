#!/usr/bin/env bash
# First start without Orlaven.cfg: the settings dialog 129 comes before anything
# else, and the file already holds the 21 bytes of the defaults when it shows.
# The defaults name 192.168.1.1, so the program is ended while the dialog is
# still open: the synchronisation worker and the timer start only after the
# dialog, and the query button is out of reach, so nothing can be sent.
source "$(dirname "$0")/lib.sh"
e2e_begin first_run_dialog "$@"

defaults="c0 a8 01 01 c0 a8 01 01 1e 00 00 00 00 00 00 00 00 00 00 00 00"

start_program
expect "the settings dialog 校时设置 shows" wait "$E2E_START_MS" visible 校时设置
expect "the panel exists and is hidden" hidden panel
expect_not "no tray icon yet" tray-icon
[[ -f "$E2E_DIR/Orlaven.cfg" ]] || fail "Orlaven.cfg does not exist while the dialog shows"
expect_eq "Orlaven.cfg holds exactly the 21 default bytes" "$(hex_of "$E2E_DIR/Orlaven.cfg")" "$defaults"
expect_default_settings_form
expect_not "the hidden error-range field is not shown" control-visible 校时设置 1019
expect_not "the hidden password field is not shown" control-visible 校时设置 1025
shot settings-dialog 校时设置

kill_program
step "ended the program before its first cycle"
[[ ! -f "$E2E_DIR/Orlaven.log" ]] || fail "the program logged something: $(log_text)"
step "nothing was logged"
e2e_pass
