#!/usr/bin/env bash
# The tray menu: a right press on the icon opens it at the mouse with 立即同步,
# a separator and 退出; a click elsewhere closes it without a command; 立即同步
# runs a cycle while the panel stays hidden; 退出 asks for the password while
# the panel stays hidden, and Cancel there changes nothing.
# Wine does not let another process read a menu (MN_GETHMENU hands out the
# handle, but GetMenuItemCount on it fails), so items are chosen as a user
# would with the keyboard (Down, Enter) and judged by what they do; their texts
# and the bold default item are in the screenshot.
source "$(dirname "$0")/lib.sh"
e2e_begin tray_menu "$@"

start_sim 127.0.3.41 status=1 satellites=7 offset=30.5
start_sim 127.0.3.42 status=1 satellites=9 offset=30.5
write_config "$E2E_DIR/Orlaven.cfg" 127.0.3.41 127.0.3.42 60 0 0 ""
start_program
expect "the tray icon appears" wait "$E2E_START_MS" tray-icon

click_tray_icon 3
step "pressed the right button on the tray icon"
expect "the menu opens" wait 5000 visible menu
expect "menu rectangle" rect menu
read -r ml mt mr mb <<<"$E2E_OUT"
expect "taskbar rectangle" rect taskbar
read -r _ tt tr tb <<<"$E2E_OUT"
# The press was at (tr - 10, middle of the taskbar). The menu opens at that
# point, moved as far as needed to fit the work area above the taskbar.
mx=$((tr - 10))
my=$(((tt + tb) / 2))
dx=$((mx < ml ? ml - mx : (mx > mr ? mx - mr : 0)))
dy=$((my < mt ? mt - my : (my > mb ? my - mb : 0)))
((dx <= 20 && dy <= 20)) || fail "the menu ($ml $mt $mr $mb) is not at the mouse ($mx $my)"
step "the menu opens at the mouse"
(((mb - mt) > 30)) || fail "the menu is too short for two items and a separator: $ml $mt $mr $mb"
step "the menu has room for two items and a separator"
expect "the panel stays hidden" hidden panel

desk=$(xdotool search --name '^shell - Wine desktop$' | head -n 1)
xdotool mousemove --window "$desk" 300 300 click 1
step "clicked elsewhere on the desktop"
expect "the menu closes" wait 5000 gone menu
sleep 1.5
expect "status label" label 1004
expect_eq "no command ran: label 1004 is still empty" "$E2E_OUT" ""
[[ ! -f "$E2E_DIR/Orlaven.log" ]] || fail "something was logged: $(log_text)"
step "no command ran: nothing was logged"

# 立即同步: the first item. The menu opens where the mouse now is, away from
# the icon's tooltip, which would cover it in the screenshot.
choose_tray_item 1 "chose 立即同步" tray-menu
expect "the menu closes" wait 5000 gone menu
# Wine sets the clock only when that moves it by less than half a second, and
# the program sets the server's time to the millisecond, so with the servers
# 30.5 s ahead setting the clock fails every time: the cycle asks the primary, falls
# back to the backup and ends with the both-failed line, the same on every run.
both='^\[[ 0-9]{4}年[ 0-9]{2}月[ 0-9]{2}日[ 0-9]{2}时[ 0-9]{2}分[ 0-9]{2}秒\]:同步主、备NTP服务器都失败。$'
expect "a cycle runs and label 1004 shows its line" wait 15000 label-has 1004 同步主、备NTP服务器都失败
expect_match "label 1004 holds the both-failed line" "$E2E_OUT" "$both"
line=$E2E_OUT
expect "status label" label 1023
expect_match "label 1023 holds the backup's status line" "$E2E_OUT" '备NTP服务器127\.0\.3\.42 OK，卫星数：9。$'
wait_log 3000 "同步主、备NTP服务器都失败" || fail "the cycle's last line is not in the log: $(log_text)"
expect_eq "the log holds the cycle's lines, the last one as shown" "$(log_text | sed 's/^\[[^]]*\]://')" \
  "主NTP服务器127.0.3.41 OK，卫星数：7。
与主NTP服务器127.0.3.41发现偏差30秒，设置本机时间失败。
备NTP服务器127.0.3.42 OK，卫星数：9。
与备NTP服务器127.0.3.42发现偏差30秒，设置本机时间失败。
${line#*]:}"
expect_eq "the primary got one status and one time request" "$(sim_requests 127.0.3.41)" "status 1, ntp 1"
expect_eq "the backup got one status and one time request" "$(sim_requests 127.0.3.42)" "status 1, ntp 1"
expect "the panel stayed hidden" hidden panel
expect "the icon stayed" tray-icon

# 退出: the third position (the separator is skipped).
choose_tray_item 2 "chose 退出"
expect "the exit confirmation 退出确认 shows" wait 5000 visible 退出确认
expect "the panel stays hidden" hidden panel
shot exit-dialog 退出确认
expect "pressed 取消" click 退出确认 2
expect "the exit confirmation closes" wait 5000 gone 退出确认
sleep 1
expect_running "the program goes on"
expect "the icon stays" tray-icon
expect "the panel stays hidden" hidden panel

exit_program
e2e_pass
