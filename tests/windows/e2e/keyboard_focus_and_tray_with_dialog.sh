#!/usr/bin/env bash
# The keyboard keeps working on the panel: 手动校时 pressed with the space bar
# gives the focus to 日 志 while it is disabled, so Escape opens the exit
# confirmation; the focus goes back when the buttons return. With the exit
# confirmation open from the tray menu, a right click on the tray icon leaves
# that dialog in front instead of activating the disabled panel.
source "$(dirname "$0")/lib.sh"
e2e_begin keyboard_focus_and_tray_with_dialog "$@"

# Silent servers: a cycle takes 8 s, long enough to use the keyboard meanwhile.
start_sim 127.0.3.101 silent-status=1
start_sim 127.0.3.102 silent-status=1
write_config "$E2E_DIR/Orlaven.cfg" 127.0.3.101 127.0.3.102 60 0 0 ""
start_program
expect "the tray icon appears" wait "$E2E_START_MS" tray-icon
click_tray_icon 1
step "clicked the tray icon with the left button"
expect "the panel shows" wait 5000 visible panel
expect "the panel is in front" wait 5000 foreground panel
for ((i = 0; i < 5; i++)); do
  h focus panel
  [[ "$E2E_OUT" == 32775 ]] && break
  h key panel tab
  orlaven_nap 0.2
done
expect_eq "手动校时 has the focus" "$E2E_OUT" 32775

press_key space
step "pressed the space bar"
expect "32775 is disabled" wait 3000 disabled 32775
expect "the focus moved to 日 志" focus panel
expect_eq "focused control" "$E2E_OUT" 3
press_key Escape
step "pressed Escape"
expect "the exit confirmation shows" wait 5000 visible 退出确认
expect "pressed 取消" click 退出确认 2
expect "the exit confirmation closes" wait 5000 gone 退出确认
expect "the cycle ends and the buttons return" wait 12000 enabled 32775
expect "the focus is back on 手动校时" wait 3000 focus panel
expect_eq "focused control" "$E2E_OUT" 32775

expect "pressed 隐 藏" click panel 4
expect "the icon is back" wait 5000 tray-icon
open_exit_confirmation
expect "it is in front" wait 5000 foreground 退出确认
click_tray_icon 3
step "clicked the tray icon with the right button"
sleep 1
expect "the exit confirmation is still in front" foreground 退出确认
expect "no tray menu opened" gone menu
expect "the panel stays hidden" hidden panel
confirm_exit
e2e_pass
