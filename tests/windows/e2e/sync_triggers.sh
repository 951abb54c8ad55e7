#!/usr/bin/env bash
# Wake-ups, network changes and clock changes each lead to exactly one
# synchronisation after their settle time (resume 10 s, network 5 s, clock
# change 2 s, counted from the last event of a burst), as the tray's 立即同步
# does; a burst of them leads to one; a clock change caused by the program's
# own set leads to none. The harness posts the system's notices to the panel
# (WM_POWERBROADCAST, WM_TIMECHANGE) and the network watcher's own message
# (Wine never reports address or interface changes). The interval is an hour,
# so no other cycle runs during the scenario.
source "$(dirname "$0")/lib.sh"
e2e_begin sync_triggers "$@"

primary=127.0.3.141
backup=127.0.3.142
start_sim "$primary"
start_sim "$backup"
write_config "$E2E_DIR/Orlaven.cfg" "$primary" "$backup" 60 0 0 ""
start_program
expect "the tray icon appears" wait "$E2E_START_MS" tray-icon
expect_eq "no cycle ran at start" "$(sim_requests $primary)" "status 0, ntp 0"

# A cycle ends with a synced line, or, when Wine refused to move the clock by
# half a second or more, with the both-failed line.
cycle_lines() { log_text | grep -Ec '(已同步|都失败)。$'; }
posted=0
# Marks the time just before the harness posts the last notice: the program
# cannot have it earlier, so the settle time is a strict lower bound however
# slowly the harness starts on a loaded machine.
mark() { posted=$(date +%s%N); }

# one_cycle_after <what> <settle-ms>: exactly one more cycle, no sooner than
# the settle time after the last notice, and then no other.
one_cycle_after() {
  local what=$1 settle=$2 before waited
  before=$(cycle_lines)
  wait_log $((settle + 15000)) '(已同步|都失败)。$' $((before + 1)) || fail "$what: no cycle: $(log_text)"
  waited=$((($(date +%s%N) - posted) / 1000000))
  echo "    $what: the cycle's line came $waited ms after the last notice"
  ((waited >= settle)) || fail "$what: the cycle came $waited ms after the notice, before its settle time of $settle ms"
  sleep 3
  expect_eq "$what: exactly one cycle" "$(cycle_lines)" $((before + 1))
  expect "$what: the buttons come back after the cycle, as after 立即同步" wait 3000 enabled 32775
}

expect "a wake from sleep" post-event resume
sleep 1
mark
expect "... and the second resume notice of the same wake (the user's)" post-event resume-user
sleep 4
expect_eq "4 s after the last notice nothing was asked yet (settling)" "$(sim_requests $primary)" "status 0, ntp 0"
one_cycle_after "wake" 10000
expect_eq "... which asked the primary once" "$(sim_requests $primary)" "status 1, ntp 1"

expect "a suspend notice alone" post-event suspend
mark
expect "an address was added" post-event network
one_cycle_after "network" 5000

# A clock change within 5 s of the program's own set counts as that set's
# (Windows announces every set), so someone else's change comes later.
sleep 6
mark
expect "someone changed the clock" post-event time-change
one_cycle_after "clock change" 2000

expect "a burst: a wake ..." post-event resume
for event in network time-change network network resume-user; do
  sleep 0.3
  mark
  expect "... $event" post-event "$event"
done
one_cycle_after "burst" 10000

# The program's own set: the clock changes during its cycle, and the system
# announces it right after. No second cycle follows.
before=$(cycle_lines)
expect "立即同步" post-command 32775
wait_log 15000 '(已同步|都失败)。$' $((before + 1)) || fail "立即同步 gave no cycle: $(log_text)"
expect "the system announces the clock change of that cycle" post-event time-change
sleep 5
expect_eq "no cycle for the program's own clock change" "$(cycle_lines)" $((before + 1))

exit_program
e2e_pass
