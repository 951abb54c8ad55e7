#!/usr/bin/env bash
# A shell that refuses the tray icon (busy at logon) never leaves the program
# invisible: the panel stays shown while the icon is refused, the addition is
# tried again on a timer, and the panel hides only once the icon is there. The
# harness plays the busy shell for real (hold-tray: a Shell_TrayWnd in front of
# Wine's taskbar that answers FALSE), so the program's own Shell_NotifyIcon
# calls fail. The same after a shell restart (TaskbarCreated) whose first
# additions are refused.
source "$(dirname "$0")/lib.sh"
e2e_begin tray_refused "$@"

holder_pid=""
# hold_tray <adds>: a busy shell in the background until it has refused <adds>.
hold_tray() {
  # Emptied first: the last holder's "holding" line, still there until the new
  # process truncates the file, would pass for the new holder's before it holds.
  : >"$E2E_DIR/holder.out"
  wine "$E2E_HARNESS" hold-tray "$1" 30000 >"$E2E_DIR/holder.out" 2>/dev/null &
  holder_pid=$!
  local i
  for ((i = 0; i < 100; i++)); do
    grep -q '^holding' "$E2E_DIR/holder.out" && { step "the shell refuses the next $1 additions"; return 0; }
    orlaven_nap 0.1
  done
  fail "the harness did not take the tray: $(cat "$E2E_DIR/holder.out")"
}

# never_unreachable <ms>: polls until the icon is there and the panel hidden;
# at no poll may both be missing. Prints the states seen, in order.
never_unreachable() {
  local end=$((SECONDS * 1000 + $1)) seen="" last=""
  while :; do
    h reachable || fail "neither the panel nor the icon ($E2E_OUT) after: $seen"
    [[ "$E2E_OUT" != "$last" ]] && seen+="${seen:+ -> }$E2E_OUT" && last=$E2E_OUT
    [[ "$E2E_OUT" == "panel hidden, icon present" ]] && break
    ((SECONDS * 1000 <= end)) || fail "not docked within $1 ms: $seen"
    orlaven_nap 0.1
  done
  echo "    states: $seen"
  E2E_OUT=$seen
}

write_config "$E2E_DIR/Orlaven.cfg" 127.0.3.181 127.0.3.182 60 0 0 ""
# Each docking asks twice (once more at once), so 4 refusals are the start and
# the first retry.
hold_tray 4
start_program
expect "the panel is shown while the shell refuses the icon" wait 15000 visible panel
expect_not "... and there is no icon" tray-icon
never_unreachable 20000
expect_match "the panel was shown first, then hidden once the icon was there" "$E2E_OUT" \
  '^panel shown, no icon( -> panel shown, icon present)? -> panel hidden, icon present$'
wait "$holder_pid"
expect_match "the busy shell refused the 4 additions" "$(tr -d '\r' <"$E2E_DIR/holder.out")" 'refused 4 adds'
expect_running "the program runs on"

# A shell restart whose first additions are refused: the panel comes out
# until the new shell takes the icon.
expect "the shell forgets the icon" drop-tray-icon
hold_tray 2
expect "the new shell announces itself" taskbar-created
expect "the panel comes out while the icon is refused" wait 5000 visible panel
never_unreachable 10000
wait "$holder_pid"

# A plain restart: the icon is put back at once, the panel stays hidden.
expect "the shell forgets the icon again" drop-tray-icon
expect_not "... it is gone" tray-icon
expect "TaskbarCreated" taskbar-created
expect "the icon is back" wait 5000 tray-icon
expect "the panel stayed hidden" hidden panel
shot_desktop tray-after-restart

exit_program
e2e_pass
