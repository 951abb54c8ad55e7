#!/usr/bin/env bash
# 设 置 while another program holds Orlaven.cfg (a backup agent, an editor, a
# virus scanner): the settings dialog opens with an empty form, never the
# defaults, and its OK saves nothing. Held for a moment, the form fills with
# the file's record once the holder lets go. Held for longer, the program says
# the file is in use: 取消 closes the dialog, 重试 reads it again, and with the
# file free the form fills. Either way OK writes the typed servers with the
# error range and the exit password the file had, and the program goes on
# with that password. A file that cannot be read whole is replaced only after
# a yes: 否 closes the dialog and leaves the file as it was; after 是 the form
# shows the defaults and the file stays until OK replaces it.
#
# The defaults name 192.168.1.1, which no test may ever reach: the scenario
# runs only in a network namespace whose one interface is the loopback, as
# damaged_config does.
set -uo pipefail
if [[ -z "${ORLAVEN_LOOPBACK_ONLY:-}" ]]; then
  if ! command -v ip >/dev/null 2>&1 || ! unshare --net true 2>/dev/null; then
    echo "FAIL e2e settings_held_config: no network namespace of its own (unshare --net, ip); not run with a form of defaults that name 192.168.1.1"
    exit 1
  fi
  # shellcheck disable=SC2016 # expanded by the inner shell
  ORLAVEN_LOOPBACK_ONLY=1 exec unshare --net bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
e2e_begin settings_held_config "$@"

ip route get 192.168.1.1 >/dev/null 2>&1 && fail "a route to 192.168.1.1 exists: $(ip route get 192.168.1.1 2>&1)"
step "no route to 192.168.1.1"

password="Orlaven口令7"
config="$E2E_DIR/Orlaven.cfg"
write_config "$config" 127.0.3.221 127.0.3.222 60 1 20000 "$password"
before=$(hex_of "$config")
[[ "$before" == *" 01 00 00 00 20 4e 00 00 0c "* ]] || fail "the fixture lacks correction 1, range 20000 and a 12-byte password: $before"
held_path=$(windows_path "$config")
stop="$E2E_DIR/hold.stop"
holder=""

# hold_config: another program opens Orlaven.cfg without sharing, until
# release_config.
hold_config() {
  rm -f "$stop"
  wine "$E2E_HARNESS" hold "$held_path" "$(windows_path "$stop")" >>"$E2E_DIR/hold.out" 2>&1 &
  holder=$!
  expect "another program holds Orlaven.cfg without sharing" wait 30000 held "$held_path"
}
release_config() {
  touch "$stop"
  wait "$holder" 2>/dev/null
  holder=""
  expect_not "the other program let Orlaven.cfg go" held "$held_path"
}
# Whatever happens, the holder lets go when the scenario ends.
# shellcheck disable=SC2317  # run by the clean-up
e2e_scenario_cleanup() { touch "$stop"; }

# wait_form_filled <primary>: the form, empty while the file is held, fills.
wait_form_filled() {
  local end=$((SECONDS + 10))
  while h address 校时设置 1010 && [[ "$E2E_OUT" != "$1" ]]; do
    ((SECONDS <= end)) || fail "the form did not fill with $1: its primary address shows [$E2E_OUT]"
    orlaven_nap 0.1
  done
  [[ "$E2E_OUT" == "$1" ]] || fail "no settings dialog to fill: $E2E_OUT"
  step "the form fills from the file"
}

# expect_focus_on_interval: the focus comes to the first field, the interval
# (1014), where the dialog puts it when it opens filled.
expect_focus_on_interval() {
  local end=$((SECONDS + 5))
  while h focus 校时设置 && [[ "$E2E_OUT" != 1014 ]]; do
    ((SECONDS <= end)) || fail "the focus stays on [$E2E_OUT], not on the interval 1014"
    orlaven_nap 0.1
  done
  expect_eq "the focus is on the first field, the interval" "$E2E_OUT" 1014
}

# expect_message <what> <text>: the program's message box shows with the text.
expect_message() {
  expect "$1" wait 10000 visible Orlaven
  expect "its text" text Orlaven 65535
  [[ "$E2E_OUT" == *"$2"* ]] || fail "the message [$E2E_OUT] does not say [$2]"
  step "the message reads: $E2E_OUT"
}

start_program
expect "the tray icon appears" wait "$E2E_START_MS" tray-icon
expect "restored the panel" tray left
expect "the panel shows" wait 5000 visible panel

# Held for a moment: well within the 2 s the dialog reads the file again for.
hold_config
expect "pressed 设 置" click panel 1022
expect "the settings dialog shows" wait 5000 visible 校时设置
expect "primary address field" address 校时设置 1010
expect_eq "while the file is held the form is empty, not the defaults" "$E2E_OUT" ""
expect "pressed 确 定 on the empty form" click 校时设置 1
orlaven_nap 0.2
expect "the dialog stays open" visible 校时设置
expect_eq "nothing was saved" "$(hex_of "$config")" "$before"
release_config
wait_form_filled 127.0.3.221
expect_not "no message: the file came free in time" visible Orlaven
expect_settings_form 127.0.3.221 127.0.3.222 60 1
expect_focus_on_interval
expect "pressed 取 消" click 校时设置 2
expect "the dialog closes" wait 5000 gone 校时设置
expect_eq "Orlaven.cfg is unchanged" "$(hex_of "$config")" "$before"

# Held for longer, then 取消: the dialog closes, nothing is written.
hold_config
expect "pressed 设 置" click panel 1022
expect "the settings dialog shows" wait 5000 visible 校时设置
expect_message "after reading it again for a while the program says the file is in use" \
  "配置文件 Orlaven.cfg 被占用，无法读取。"
expect "pressed 取消" click Orlaven 2
expect "the message closes" wait 5000 gone Orlaven
expect "the settings dialog closes" wait 5000 gone 校时设置
expect_running "the program goes on"
release_config
expect_eq "Orlaven.cfg is unchanged" "$(hex_of "$config")" "$before"

# Held for longer, 重试 while still held, then 重试 once it is free: the
# form fills with the file's record, and OK keeps what the form never shows.
hold_config
expect "pressed 设 置" click panel 1022
expect_message "the program says the file is in use" "配置文件 Orlaven.cfg 被占用，无法读取。"
shot_desktop settings-config-in-use
expect "pressed 重试 with the file still held" click Orlaven 4
expect "the message closes while the file is read again" wait 5000 gone Orlaven
expect_message "still held: the message shows again" "配置文件 Orlaven.cfg 被占用，无法读取。"
expect "primary address field" address 校时设置 1010
expect_eq "the form is still empty" "$E2E_OUT" ""
release_config
expect_eq "Orlaven.cfg is unchanged while it was held" "$(hex_of "$config")" "$before"
expect "pressed 重试 with the file free" click Orlaven 4
expect "the message closes" wait 5000 gone Orlaven
wait_form_filled 127.0.3.221
expect_focus_on_interval
expect_settings_form 127.0.3.221 127.0.3.222 60 1
expect "typed the primary server" set-address 校时设置 1010 127.0.3.223
expect "typed the backup server" set-address 校时设置 1011 127.0.3.224
expect_settings_form 127.0.3.223 127.0.3.224 60 1
expect "pressed 确 定" click 校时设置 1
expect "the dialog closes" wait 5000 gone 校时设置
write_config "$E2E_DIR/expected.cfg" 127.0.3.223 127.0.3.224 60 1 20000 "$password"
expect_eq "Orlaven.cfg holds the typed servers with the error range 20000 and the password it had" \
  "$(hex_of "$config")" "$(hex_of "$E2E_DIR/expected.cfg")"

# The program took the file's password again, not an empty one.
open_exit_confirmation
expect "pressed 确定 with the empty password" click 退出确认 1
expect "the exit confirmation closes" wait 5000 gone 退出确认
orlaven_nap 0.5
expect_running "the empty password does not end the program"

# A file that ends inside the interval: 否 leaves it, 是 fills the form with
# the defaults, and only OK replaces it: the typed servers, no password.
printf '\177\000\003\335\177\000\003\336\074' >"$config"
damaged=$(hex_of "$config")
expect "the panel shows" wait 5000 visible panel
expect "pressed 设 置" click panel 1022
expect_message "the program says the file cannot be read whole" "配置文件 Orlaven.cfg 无法完整读取。"
shot settings-config-damaged Orlaven
expect "pressed 否" click Orlaven 7
expect "the message closes" wait 5000 gone Orlaven
orlaven_nap 0.5
expect_not "no settings dialog is left open" visible 校时设置
expect_eq "Orlaven.cfg is still the damaged file" "$(hex_of "$config")" "$damaged"
expect "pressed 设 置" click panel 1022
expect_message "asked again" "配置文件 Orlaven.cfg 无法完整读取。"
expect "pressed 是" click Orlaven 6
expect "the settings dialog shows" wait 5000 visible 校时设置
expect_default_settings_form
expect_eq "the damaged file stays until OK" "$(hex_of "$config")" "$damaged"
expect "typed the primary server" set-address 校时设置 1010 127.0.3.225
expect "typed the backup server" set-address 校时设置 1011 127.0.3.226
expect_settings_form 127.0.3.225 127.0.3.226 30 0
expect "pressed 确 定" click 校时设置 1
expect "the dialog closes" wait 5000 gone 校时设置
write_config "$E2E_DIR/expected.cfg" 127.0.3.225 127.0.3.226 30 0 0 ""
expect_eq "Orlaven.cfg is the new configuration" "$(hex_of "$config")" "$(hex_of "$E2E_DIR/expected.cfg")"

exit_program "(the replacement's empty password)"
e2e_pass
