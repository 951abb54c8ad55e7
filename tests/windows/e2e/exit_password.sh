#!/usr/bin/env bash
# The exit confirmation: a wrong password, one that differs only in case, an
# empty one, and Cancel, Escape or the close box with the right one typed all
# change nothing, silently; Escape and Alt+F4 on the visible panel open the
# same dialog; the right password ends the program with exit code 0.
source "$(dirname "$0")/lib.sh"
e2e_begin exit_password "$@"

password="Orlaven口令9"
write_config "$E2E_DIR/Orlaven.cfg" 127.0.3.81 127.0.3.82 60 0 0 "$password"
start_program
expect "the tray icon appears" wait "$E2E_START_MS" tray-icon

# ask <how it is left> <text typed>: one attempt from the docked program that
# must change nothing.
ask() {
  local how=$1 typed=$2
  open_exit_confirmation
  expect "typed [$typed]" set-text 退出确认 1024 "$typed"
  case $how in
    ok) expect "pressed 确定" click 退出确认 1 ;;
    cancel) expect "pressed 取消" click 退出确认 2 ;;
    esc) expect "pressed Escape" key 退出确认 esc ;;
    close) expect "pressed the close box" close 退出确认 ;;
  esac
  expect "the dialog closes" wait 5000 gone 退出确认
  sleep 0.5
  expect_running "[$typed] then $how: the program goes on"
  expect "... no message shows" gone Orlaven
  expect "... the icon stays" tray-icon
  expect "... the panel stays hidden" hidden panel
}

open_exit_confirmation
expect "the password edit masks what is typed" masked 退出确认 1024
expect "the password edit's limit" text-limit 退出确认 1024
expect_eq "the password edit takes 256 characters" "$E2E_OUT" "256"
expect "the password edit starts empty" text 退出确认 1024
expect_eq "... empty" "$E2E_OUT" ""
expect "pressed 取消" click 退出确认 2
expect "the dialog closes" wait 5000 gone 退出确认

ask ok "x"
ask ok "orlaven口令9"
ask ok "ORLAVEN口令9"
ask ok "Orlaven口令9 "
ask ok ""
ask cancel "$password"
ask esc "$password"
ask close "$password"

# From the visible panel.
expect "restored the panel" tray left
expect "the panel shows" wait 5000 visible panel
expect "pressed Escape on the panel" key panel esc
expect "the exit confirmation shows" wait 5000 visible 退出确认
expect_not "the panel takes no input while the dialog is up" window-enabled panel
expect "pressed 取消" click 退出确认 2
expect "the dialog closes" wait 5000 gone 退出确认
expect "the panel stays shown" visible panel
expect "... and takes input again" window-enabled panel
expect "pressed Alt+F4 on the panel" key panel alt-f4
expect "the exit confirmation shows" wait 5000 visible 退出确认
expect "typed a wrong password" set-text 退出确认 1024 "Orlaven口令"
expect "pressed 确定" click 退出确认 1
expect "the dialog closes" wait 5000 gone 退出确认
sleep 0.5
expect_running "the program goes on"
expect "the panel stays shown" visible panel

# The right password, from the tray menu while docked.
expect "pressed 隐 藏" click panel 4
expect "the panel hides" wait 5000 hidden panel
expect "the icon is back" wait 5000 tray-icon
choose_tray_item 2 "chose 退出"
expect "the exit confirmation shows" wait 5000 visible 退出确认
confirm_exit "$password"
[[ ! -f "$E2E_DIR/Orlaven.log" ]] || fail "something was logged: $(log_text)"
step "nothing was logged"
e2e_pass
