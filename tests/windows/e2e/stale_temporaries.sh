#!/usr/bin/env bash
# First start in a folder full of temporaries that interrupted saves of earlier
# runs left behind, under every name this program could pick (process ids come
# back, and every run counts its saves from 0): half of them removable, half
# read-only, which cannot be removed. The first run still writes the 21 default
# bytes; the removable ones are cleared away, the read-only ones passed over.
source "$(dirname "$0")/lib.sh"
e2e_begin stale_temporaries "$@"

defaults="c0 a8 01 01 c0 a8 01 01 1e 00 00 00 00 00 00 00 00 00 00 00 00"

# Orlaven.cfg.tmp<pid>-<n>: Windows process ids are multiples of 4.
(
  cd "$E2E_DIR" || exit 1
  for ((pid = 4; pid <= 8192; pid += 4)); do
    for n in 0 1 2; do
      printf 'stale' >"Orlaven.cfg.tmp$pid-$n"
      (((pid / 4 + n) % 2)) && echo "Orlaven.cfg.tmp$pid-$n"
    done
  done | xargs chmod 0444
)
removable=$(find "$E2E_DIR" -maxdepth 1 -name 'Orlaven.cfg.tmp*' -perm -u+w | wc -l)
readonly=$(find "$E2E_DIR" -maxdepth 1 -name 'Orlaven.cfg.tmp*' ! -perm -u+w | wc -l)
step "left $removable removable and $readonly read-only temporaries in the folder"

start_program
expect "the settings dialog 校时设置 shows" wait "$E2E_START_MS" visible 校时设置
[[ -f "$E2E_DIR/Orlaven.cfg" ]] || fail "Orlaven.cfg does not exist while the dialog shows"
expect_eq "Orlaven.cfg holds exactly the 21 default bytes" "$(hex_of "$E2E_DIR/Orlaven.cfg")" "$defaults"
kill_program
step "ended the program before its first cycle"

expect_eq "the removable temporaries are gone" \
  "$(find "$E2E_DIR" -maxdepth 1 -name 'Orlaven.cfg.tmp*' -perm -u+w | wc -l)" 0
expect_eq "the read-only ones are still there" \
  "$(find "$E2E_DIR" -maxdepth 1 -name 'Orlaven.cfg.tmp*' ! -perm -u+w | wc -l)" "$readonly"
e2e_pass
