#!/usr/bin/env bash
# The panel goes to the work area's bottom-right corner each time it is
# restored, and follows the corner when the display changes while it shows.
# The work area is changed through the screen size: Wine keeps a work area set
# by another process to that process.
source "$(dirname "$0")/lib.sh"
e2e_begin workarea_placement "$@"

write_config "$E2E_DIR/Orlaven.cfg" 127.0.3.121 127.0.3.122 60 0 0 ""
start_program
expect "the tray icon appears" wait "$E2E_START_MS" tray-icon
expect "screen size" screen
read -r sw sh <<<"$E2E_OUT"
E2E_UNDO+=("set-resolution $sw $sh")
expect "work area" workarea
read -r _ _ wr wb <<<"$E2E_OUT"

expect "a smaller screen while the panel is docked" set-resolution 1024 768
# The display changes a moment after the call; the work area follows it.
for ((i = 0; i < 100; i++)); do
  h workarea || fail "no work area: $E2E_OUT"
  read -r _ _ nr nb <<<"$E2E_OUT"
  [[ "$nr,$nb" != "$wr,$wb" ]] && break
  orlaven_nap 0.1
done
[[ "$nr,$nb" != "$wr,$wb" ]] || fail "the work area did not change within 10 s ($nr,$nb)"
step "the work area now ends at $nr,$nb"
expect "restored the panel" tray left
expect "the panel shows" wait 5000 visible panel
# The taskbar may settle a moment after the screen: the work area then moves
# once more, and the panel with it.
end=$((SECONDS + 15))
while ((SECONDS < end)); do
  h workarea || fail "no work area: $E2E_OUT"
  read -r _ _ nr nb <<<"$E2E_OUT"
  h rect panel || fail "no panel rectangle: $E2E_OUT"
  read -r _ _ pr pb <<<"$E2E_OUT"
  [[ "$pr,$pb" == "$nr,$nb" ]] && break
  orlaven_nap 0.1
done
expect_eq "the panel sits in the new corner" "$pr,$pb" "$nr,$nb"
[[ "$nr,$nb" != "$wr,$wb" ]] || fail "the work area is back to $wr,$wb while the screen is smaller"

expect "the screen grows back while the panel shows" set-resolution "$sw" "$sh"
# Each poll reads the work area in a Wine process of its own (h does so for
# the display's subcommands): under Wine 8 the program learns where the
# taskbar settled only when some process reads the display's record afresh
# (Windows' shell announces the new work area itself; Wine's does not).
# Without such a read, the panel's placements in the seconds after the change
# were seen to keep the old work area's bottom for good; the program places the
# panel again every second for ten seconds, and one of those must find it.
end=$((SECONDS + 30))
while ((SECONDS < end)); do
  h workarea || fail "no work area: $E2E_OUT"
  h rect panel || fail "no panel rectangle: $E2E_OUT"
  read -r _ _ pr pb <<<"$E2E_OUT"
  [[ "$pr,$pb" == "$wr,$wb" ]] && break
  orlaven_nap 0.1
done
expect_eq "the panel follows to the corner" "$pr,$pb" "$wr,$wb"
expect "the panel is still top-most" topmost panel

exit_program
e2e_pass
