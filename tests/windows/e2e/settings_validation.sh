#!/usr/bin/env bash
# The settings dialog from the panel's 设 置 button: it shows the file's values;
# a field that fails validation keeps the dialog open with a message and leaves
# the file as it was; Cancel writes nothing; OK writes the whole record (the
# hidden error range and exit password unchanged) and the settings in force
# follow it.
source "$(dirname "$0")/lib.sh"
e2e_begin settings_validation "$@"

start_sim 127.0.3.73 status=1 satellites=5
write_config "$E2E_DIR/Orlaven.cfg" 127.0.3.71 127.0.3.72 60 2 7 "密码Ab1"
before=$(hex_of "$E2E_DIR/Orlaven.cfg")
start_program
expect "the tray icon appears" wait "$E2E_START_MS" tray-icon
expect "restored the panel" tray left
expect "the panel shows" wait 5000 visible panel
expect "pressed 设 置" click panel 1022
expect "the settings dialog 校时设置 shows" wait 5000 visible 校时设置
expect_not "the panel takes no input while the dialog is up" window-enabled panel
for field in "address 1010 127.0.3.71" "address 1011 127.0.3.72" "text 1014 60" "text 1021 2"; do
  read -r how id want <<<"$field"
  expect "field $id" "$how" 校时设置 "$id"
  expect_eq "field $id shows the file's value" "$E2E_OUT" "$want"
done
expect_not "the error range field is hidden" control-visible 校时设置 1019
expect_not "the password field is hidden" control-visible 校时设置 1025

# One bad field at a time; the others keep valid values.
first_shot=1
for case in "1021 6 60 -5 和 5" "1021 -6 60 -5 和 5" "1014 abc 2 " "1014 ' ' 2 " "1014 12x 2 "; do
  eval "set -- $case"
  id=$1 bad=$2 other_ok=$3 words=${*:4}
  if [[ $id == 1021 ]]; then
    expect "interval $other_ok" set-text 校时设置 1014 "$other_ok"
  else
    expect "correction $other_ok" set-text 校时设置 1021 "$other_ok"
  fi
  expect "typed [$bad] into field $id" set-text 校时设置 "$id" "$bad"
  expect "pressed 确 定" click 校时设置 1
  expect "a validation message shows" wait 5000 visible Orlaven
  expect "its text" text Orlaven 65535
  [[ -n "$E2E_OUT" ]] || fail "the validation message is empty"
  [[ -z "$words" || "$E2E_OUT" == *"$words"* ]] || fail "the message [$E2E_OUT] does not name the range $words"
  step "the message reads: $E2E_OUT"
  ((first_shot)) && shot validation-message Orlaven && first_shot=0
  expect "dismissed the message" click Orlaven 1
  expect "the message closes" wait 5000 gone Orlaven
  expect "the settings dialog stays open" visible 校时设置
  expect_eq "Orlaven.cfg is unchanged" "$(hex_of "$E2E_DIR/Orlaven.cfg")" "$before"
done

expect "pressed 取 消" click 校时设置 2
expect "the dialog closes" wait 5000 gone 校时设置
expect_eq "Cancel leaves Orlaven.cfg unchanged" "$(hex_of "$E2E_DIR/Orlaven.cfg")" "$before"
expect "the panel takes input again" window-enabled panel

expect "pressed 设 置 again" click panel 1022
expect "the settings dialog shows" wait 5000 visible 校时设置
expect "field 1021" text 校时设置 1021
expect_eq "the form is filled from the file again, not from the cancelled edits" "$E2E_OUT" "2"
expect "typed the primary server" set-address 校时设置 1010 127.0.3.73
expect "typed the backup server" set-address 校时设置 1011 127.0.3.74
expect "typed the interval" set-text 校时设置 1014 0002
expect "typed the correction" set-text 校时设置 1021 -5
shot settings-dialog-edited 校时设置
expect "pressed 确 定" click 校时设置 1
expect "the dialog closes" wait 5000 gone 校时设置
pw=$(printf '%s' "密码Ab1" | iconv -f UTF-8 -t GBK | od -An -tx1 -v | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
# 127.0.3.73, 127.0.3.74, 2 minutes, correction -5 (FB FF FF FF), error range 7,
# then the password as it was: 7 GBK bytes after its length.
expect_eq "Orlaven.cfg holds the saved record with the old error range and password" \
  "$(hex_of "$E2E_DIR/Orlaven.cfg")" "7f 00 03 49 7f 00 03 4a 02 00 00 00 fb ff ff ff 07 00 00 00 07 $pw"

expect "pressed 查 询" click panel 1021
expect "the query asks the new primary server" wait 8000 label-has 1023 "主NTP服务器127.0.3.73 OK，卫星数：5。"
expect_eq "the new primary got the status request" "$(sim_requests 127.0.3.73)" "status 1, ntp 0"

open_exit_confirmation
confirm_exit "密码Ab1"
e2e_pass
