#!/usr/bin/env bash
# Wine reports a clock change smaller than half a second as done (without
# moving anything) and refuses a larger one. The clock is now set to the
# server's time to the millisecond, so the outcome no longer depends on the
# milliseconds of the moment: a primary 0.8 s ahead is refused every time, and
# the cycle goes on to a backup 0.3 s ahead, which succeeds every time.
#
# Then the automatic cycle a minute after the last manual one gives the rate
# steering a span to learn from. Wine reports the backup's sets as done but
# moves nothing, so what the span shows is a clock 1.5 s off what the steps
# should have made it: a wrong clock, not drift, and nothing is learned. Wine 8
# has no precise adjustment pair, and its SetSystemTimeAdjustment reports
# success while changing nothing (a stub that says so on its fixme channel),
# which its getter gives away; either way the cycles go on stepping with the
# same lines, and nothing else is written (no refusal: Wine refuses nothing).
source "$(dirname "$0")/lib.sh"
e2e_begin clock_within_half_second "$@"

cycles=5
automatic=1
start_sim 127.0.6.1 offset=0.8
start_sim 127.0.6.2 offset=0.3
write_config "$E2E_DIR/Orlaven.cfg" 127.0.6.1 127.0.6.2 1 0 0 ""
# The adjustment's stub announces every call on ntdll's fixme channel.
WINEDEBUG=-all,fixme+ntdll start_program
expect "the tray icon appears" wait "$E2E_START_MS" tray-icon

for ((i = 1; i <= cycles; i++)); do
  expect "cycle $i: 立即同步 (command 32775)" post-command 32775
  wait_log 10000 '与备NTP服务器127\.0\.6\.2发现偏差0秒，已同步。' "$i" ||
    fail "cycle $i did not end with the backup's synchronised line: $(log_text | tail -n 6)"
  step "cycle $i: the backup 0.3 s ahead synchronised"
  expect "cycle $i: the buttons come back" wait 3000 enabled 32775
done

# The interval's cycle, a minute after the last manual one, learns the rate.
total=$((cycles + automatic))
wait_log 120000 '与备NTP服务器127\.0\.6\.2发现偏差0秒，已同步。' "$total" ||
  fail "the automatic cycle did not synchronise: $(log_text | tail -n 6)"
step "the automatic cycle a minute later synchronised"
adjustments=$(grep -c 'NtSetSystemInformation (0x0000001c' "$E2E_DIR/program.out" || true)
step "the rate steering called the time adjustment $adjustments times"

# Each cycle: the primary's status, its refused setting, the backup's status,
# the backup's success; nothing else, in this order, every time.
body=$(log_text | sed 's/^\[[^]]*\]://')
expected=""
for ((i = 1; i <= total; i++)); do
  expected+="主NTP服务器127.0.6.1 OK，卫星数：8。
与主NTP服务器127.0.6.1发现偏差0秒，设置本机时间失败。
备NTP服务器127.0.6.2 OK，卫星数：8。
与备NTP服务器127.0.6.2发现偏差0秒，已同步。
"
done
expect_eq "every cycle, the rate steered or not: the primary 0.8 s ahead is refused, the backup 0.3 s ahead succeeds" "$body" "${expected%$'\n'}"
expect "label 1004 shows the backup's synchronised line" label-has 1004 与备NTP服务器127.0.6.2发现偏差0秒，已同步。

exit_program
e2e_pass
