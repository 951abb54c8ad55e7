#!/usr/bin/env bash
# The tray shows the last cycle at a glance: after a failed cycle the tip's
# second line is "同步失败：<time>" and the icon carries a red mark; after the
# next success the tip reads "上次同步：<time> 主 偏差N秒" and the plain icon is
# back. The tip is read from the shell's own tooltip of the icon; the icon from
# the pixels of the notification area.
source "$(dirname "$0")/lib.sh"
e2e_begin tray_status "$@"

primary=127.0.3.131
backup=127.0.3.132
start_sim "$primary" status=0
start_sim "$backup" status=0
write_config "$E2E_DIR/Orlaven.cfg" "$primary" "$backup" 60 0 0 ""
start_program
expect "the tray icon appears" wait "$E2E_START_MS" tray-icon
expect "before any cycle the tip is the program's name alone" wait 5000 tray-tip-has NTP时钟同步
expect_eq "... with no second line" "$(grep -c '\\n' <<<"$E2E_OUT")" 0

# red_pixels <shot-name>: pixels of the failure mark's red in the right end of
# the taskbar, where the only icon of the session sits.
red_pixels() {
  local file
  file=$(shot_tray_end "$1" 40) || { echo "$file" >&2; exit 1; }
  # The mark is (222, 24, 24); the clock's red hub (214, 56, 48) stays below the threshold.
  convert "$file" -fx '(r > 0.75 && g < 0.16 && b < 0.16) ? 1 : 0' -format '%[fx:round(mean * w * h)]' info:
}

plain=$(red_pixels tray-icon-plain) || fail "no red count of tray-icon-plain"
echo "    red pixels of the plain icon: $plain"
((plain <= 2)) || fail "the plain icon already shows $plain red pixels"
step "the plain icon has no red mark"

expect "立即同步 (command 32775) while both servers refuse" post-command 32775
wait_log 15000 '同步主、备NTP服务器都失败。' || fail "no both-failed line: $(log_text)"
step "the cycle failed"
expect "the tip says the sync failed" wait 5000 tray-tip-has '同步失败：'
tip=$E2E_OUT
echo "    tip: $tip"
expect_match "... on its second line" "$tip" '^NTP时钟同步\\n同步失败：' 
failed_at=$(log_text | grep '同步主、备NTP服务器都失败。' | tail -n 1 |
  sed -E 's/^\[ *([0-9]+)年 *([0-9]+)月 *([0-9]+)日 *([0-9]+)时 *([0-9]+)分 *([0-9]+)秒\].*/\1 \2 \3 \4 \5 \6/')
# shellcheck disable=SC2086 # the six numbers are printf's six arguments
expect_match "... at the time of the both-failed line" "$tip" "同步失败：$(printf '%04d-%02d-%02d %02d:%02d:%02d' $failed_at)"
sleep 0.5  # the shell repaints the icon
marked=$(red_pixels tray-icon-failed) || fail "no red count of tray-icon-failed"
echo "    red pixels of the failure icon: $marked"
((marked >= 10)) || fail "the failure icon shows only $marked red pixels"
step "the icon carries the red mark"

# The primary becomes healthy, with offset 0. The clock is set to the server's
# time with its milliseconds, so the change asked of Wine is the offset itself,
# far below the half second Wine refuses: the first cycle synchronises.
kill "${E2E_SIM_PIDS[0]}" && wait "${E2E_SIM_PIDS[0]}" 2>/dev/null
start_sim "$primary"
ended=$(log_text | grep -Ec '(已同步|都失败)。$')
expect "立即同步 again" post-command 32775
wait_log 15000 '(已同步|都失败)。$' $((ended + 1)) || fail "the cycle did not end: $(log_text)"
expect_match "the cycle synchronised from the primary" "$(log_text | tail -n 1)" \
  "与主NTP服务器${primary//./\\.}发现偏差0秒，已同步。$"
expect "the tip's second line shows the success" wait 5000 tray-tip-has '上次同步：'
tip=$E2E_OUT
echo "    tip: $tip"
expect_match "... on its second line, with the server and the offset" "$tip" '^NTP时钟同步\\n上次同步：[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} 主 偏差0秒$'
sleep 0.5
back=$(red_pixels tray-icon-back) || fail "no red count of tray-icon-back"
echo "    red pixels after the success: $back"
((back <= 2)) || fail "the red mark stayed: $back red pixels"
step "the plain icon is back"

# The state outlives a restore and a dock: the icon added again shows the same tip.
expect "restored the panel" tray left
expect "the panel shows" wait 5000 visible panel
expect "hid it again" click panel 4
expect "the icon is back" wait 5000 tray-icon
expect "... with the same tip" wait 5000 tray-tip-has '上次同步：'

exit_program
e2e_pass
