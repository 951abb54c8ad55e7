#!/usr/bin/env bash
# A second start while the program runs shows nothing (no panel, no dialog, not
# even the settings dialog in a folder without a configuration) and exits with
# code 0; the first instance goes on unchanged.
source "$(dirname "$0")/lib.sh"
e2e_begin second_instance "$@"

write_config "$E2E_DIR/Orlaven.cfg" 127.0.3.31 127.0.3.32 60 0 0 ""
start_program
expect "the first instance docks into the tray" wait "$E2E_START_MS" tray-icon
expect "the first instance's process" pid
first=$E2E_OUT

# Watch for windows of any other program process from before the second starts
# until both have ended: the watcher says when it has begun, and is told when to stop.
watch_out="$E2E_DIR/watch.out" watch_stop="$E2E_DIR/watch.stop" watch_ready="$E2E_DIR/watch.ready"
wine "$E2E_HARNESS" quiet-until "$first" "$(windows_path "$watch_stop")" "$(windows_path "$watch_ready")" \
  >"$watch_out" 2>"$E2E_DIR/watch-wine.out" &
watcher=$!
wait_file 30000 "$watch_ready" || fail "the window watcher did not start"
step "watching for windows of other program processes"

timeout 20 wine "$E2E_PROGRAM" >>"$E2E_DIR/second.out" 2>&1
expect_eq "a second start in the same folder exits" "exit code $?" "exit code 0"

other="$E2E_DIR/other"
mkdir -p "$other"
cp "$E2E_PROGRAM" "$other/Orlaven.exe"
timeout 20 wine "$other/Orlaven.exe" >>"$E2E_DIR/second.out" 2>&1
expect_eq "a second start in a folder without a configuration exits" "exit code $?" "exit code 0"
[[ ! -e "$other/Orlaven.cfg" ]] || fail "the second start wrote $(hex_of "$other/Orlaven.cfg") into $other/Orlaven.cfg"
step "... and writes no configuration there"

touch "$watch_stop"
wait "$watcher"
watch_rc=$?
watch=$(tr -d '\r' <"$watch_out")
((watch_rc == 0)) || fail "a second instance showed a window: $watch"
step "no second instance showed a window"

expect_running "the first instance goes on"
expect "its icon is still in the tray" tray-icon
expect "its panel is still hidden" hidden panel
expect "it still answers: the icon restores the panel" tray left
expect "the panel shows" wait 5000 visible panel

open_exit_confirmation close panel
confirm_exit
e2e_pass
