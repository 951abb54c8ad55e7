#!/usr/bin/env bash
# The settings dialog writes back the error range and the exit password it
# never shows, whatever their size; it refuses a blank or unusable server
# address with a message, the focus on that address, and nothing saved. The
# exit password edit takes no more than 256 bytes.
source "$(dirname "$0")/lib.sh"
e2e_begin settings_unseen_values_and_addresses "$@"

password=$(printf 'p%.0s' {1..300})  # 300 bytes: more than the exit dialog takes
write_config "$E2E_DIR/Orlaven.cfg" 127.0.3.111 127.0.3.112 60 1 20000 "$password"
before=$(hex_of "$E2E_DIR/Orlaven.cfg")
start_program
expect "the tray icon appears" wait "$E2E_START_MS" tray-icon
expect "restored the panel" tray left
expect "the panel shows" wait 5000 visible panel

expect "pressed 设 置" click panel 1022
expect "the settings dialog shows" wait 5000 visible 校时设置
expect "pressed 确 定 without a change" click 校时设置 1
expect "the dialog closes: nothing failed validation" wait 5000 gone 校时设置
expect_eq "Orlaven.cfg keeps the error range 20000 and the 300-byte password" \
  "$(hex_of "$E2E_DIR/Orlaven.cfg")" "$before"
[[ "$before" == *" 20 4e 00 00 ff 2c 01 "* ]] || fail "the fixture lacks range 20000 and a 300-byte password"

expect "pressed 设 置 again" click panel 1022
expect "the settings dialog shows" wait 5000 visible 校时设置
for case in "1010 clear" "1010 0.0.0.0" "1010 0.1.2.3" "1011 255.255.255.255" "1011 224.0.0.1" \
  "1011 239.1.1.1"; do
  read -r id value <<<"$case"
  expect "primary address valid" set-address 校时设置 1010 127.0.3.111
  expect "backup address valid" set-address 校时设置 1011 127.0.3.112
  if [[ $value == clear ]]; then
    expect "cleared address $id" clear-address 校时设置 "$id"
  else
    expect "typed $value into address $id" set-address 校时设置 "$id" "$value"
  fi
  expect "pressed 确 定" click 校时设置 1
  expect "a message shows" wait 5000 visible Orlaven
  expect "its text" text Orlaven 65535
  expect_match "the message asks for a usable address" "$E2E_OUT" "IP 地址"
  expect "dismissed the message" click Orlaven 1
  expect "the message closes" wait 5000 gone Orlaven
  expect "the settings dialog stays open" visible 校时设置
  expect "the focus is on the refused address" wait 2000 focus 校时设置
  expect_eq "focused control" "$E2E_OUT" "$id"
  expect_eq "Orlaven.cfg is unchanged" "$(hex_of "$E2E_DIR/Orlaven.cfg")" "$before"
done
shot settings-address-refused 校时设置

expect "pressed 取 消" click 校时设置 2
expect "the dialog closes" wait 5000 gone 校时设置
# The exit password edit takes 256 bytes of code page 936, where 密 takes two.
open_exit_confirmation
fits=$(printf '密%.0s' {1..128})
expect "put 128 × 密 (256 bytes) into the password edit" set-text 退出确认 1024 "$fits"
expect "the edit holds them" text 退出确认 1024
expect_eq "all 128 characters" "$E2E_OUT" "$fits"
expect "put 129 × 密 (258 bytes) into the password edit" set-text 退出确认 1024 "${fits}密"
expect "the edit" text 退出确认 1024
expect_eq "the change is refused: the edit keeps its last text within 256 bytes" "$E2E_OUT" "$fits"
expect "pressed 取消" click 退出确认 2
expect "the exit confirmation closes" wait 5000 gone 退出确认
expect_running "the program goes on"
e2e_pass
