#!/usr/bin/env bash
# A normal start: the panel starts docked (hidden, icon in the tray), the icon
# restores it at the bottom-right corner of the work area, top-most, and goes
# away; only a press of the left or right button over the icon acts; "隐 藏"
# docks the panel again.
source "$(dirname "$0")/lib.sh"
e2e_begin docked_start_and_placement "$@"

write_config "$E2E_DIR/Orlaven.cfg" 127.0.3.21 127.0.3.22 60 0 0 ""
start_program
expect "the tray icon appears" wait "$E2E_START_MS" tray-icon
expect "the panel is hidden" hidden panel
# Docked at start, the panel takes neither the keyboard nor the activation
# from what the user is doing.
expect "focus at start" focus panel
expect_eq "nothing of the docked panel holds the keyboard" "$E2E_OUT" none
expect "no settings dialog (the configuration exists)" gone 校时设置
expect "status label" label 1023
expect_eq "label 1023 starts empty" "$E2E_OUT" ""
expect "synchronisation label" label 1004
expect_eq "label 1004 starts empty" "$E2E_OUT" ""
for button in "32775 手动校时" "3 日 志" "4 隐 藏" "1022 设 置" "1021 查 询"; do
  expect "button ${button%% *}" label "${button%% *}"
  expect_eq "button ${button%% *} reads ${button#* }" "$E2E_OUT" "${button#* }"
done
expect "32775 starts enabled" enabled 32775
expect "1021 starts enabled" enabled 1021

# Mouse messages that must change nothing while docked.
for event in leftup leftdbl rightup rightdbl middle middleup move; do
  h tray "$event" || fail "posting $event: $E2E_OUT"
done
h tray left 129 || fail "posting left for icon 129: $E2E_OUT"
sleep 1
expect "releases, double clicks, the middle button and another icon id leave the panel hidden" hidden panel
expect "... and the icon in place" tray-icon
expect "... and open no menu" gone menu

click_tray_icon 1
step "clicked the tray icon with the left button"
expect "the panel shows" wait 5000 visible panel
expect "the icon is removed" wait 5000 no-tray-icon
expect "focus once shown" focus panel
expect_eq "shown, the panel's first control has the keyboard" "$E2E_OUT" 32775
expect "panel rectangle" rect panel
read -r pl pt pr pb <<<"$E2E_OUT"
expect "work area" workarea
read -r wl wt wr wb <<<"$E2E_OUT"
expect_eq "the panel's outer bottom-right corner is the work area's" "$pr,$pb" "$wr,$wb"
((pl > wl && pt > wt)) || fail "the panel ($pl $pt $pr $pb) does not fit the work area ($wl $wt $wr $wb)"
step "the panel lies inside the work area"
expect "the panel is top-most" topmost panel
shot panel panel

expect "pressed 隐 藏" click panel 4
expect "the panel hides" wait 5000 hidden panel
expect "the icon is back" wait 5000 tray-icon
expect "a posted left press restores the panel again" tray left
expect "the panel shows" wait 5000 visible panel
expect "the icon is removed" wait 5000 no-tray-icon
h rect panel
expect_eq "the panel has not moved" "$E2E_OUT" "$pl $pt $pr $pb"

exit_program
e2e_pass
