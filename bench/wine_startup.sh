#!/usr/bin/env bash
# Prints what Orlaven.exe costs to start and to carry under Wine, next to
# bare-tray.exe (a hidden window, one tray icon and a message loop) in the same
# Wine session: the start-up time from CreateProcess to the icon in the
# notification area (Orlaven docked, with a loopback configuration and nothing
# due), the resident memory of the running process (VmRSS of its Wine process,
# 3 s after it is ready), the CPU time the process used by then (user and
# system: what a busy machine stretches far less than the wall-clock time), and
# the size of each exe. Runs alternate between the
# two programs, so a busy machine slows both alike; the medians of the runs and
# of each pair's ratio are printed with the machine's load before and after,
# and the DLLs that one program maps and the other does not with what each
# holds resident, the anonymous memory (heaps, thread stacks, the exe's own
# image, which Wine copies in) and the threads of each (read from the Wine
# processes' memory maps and status: what start-up leaves behind).
# Usage: bench/wine_startup.sh [runs] [Orlaven.exe] [bare-tray.exe] [startup-probe.exe]
#        (default 15 runs, the programs of build/windows)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
root=$bench_root
runs=${1:-15}
program=${2:-$root/build/windows/Orlaven.exe}
bare=${3:-$root/build/windows/bench/bare-tray.exe}
probe=${4:-$root/build/windows/bench/startup-probe.exe}
harness=$root/build/windows/tests/windows/orlaven-harness.exe  # diagnostics only
for f in "$program" "$bare" "$probe"; do
  [[ -f "$f" ]] || { echo "no $f: build the windows preset first (Orlaven, bare-tray, startup-probe)" >&2; exit 2; }
done

# A Wine session of its own (its own prefix copy and virtual display).
export ORLAVEN_WINE_SLOT=auto
# shellcheck source=../scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
work=$(mktemp -d)
cleanup() {
  pkill -KILL -f -- "$work/" 2>/dev/null || true
  wine_env_cleanup
  rm -rf "$work"
}
trap cleanup EXIT

# Loopback servers and an interval of a day: nothing falls due, nothing is sent.
mkdir -p "$work/orlaven" "$work/bare"
cp "$program" "$work/orlaven/Orlaven.exe"
cp "$bare" "$work/bare/bare-tray.exe"
python3 "$root/scripts/write-config.py" "$work/orlaven/Orlaven.cfg" --primary 127.0.9.1 --backup 127.0.9.2 --interval 1440

windows_path() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

# The DLLs a Wine process has mapped, one lower-case name a line.
dlls_of() { grep -io '[^/]*\.dll' "/proc/$1/maps" 2>/dev/null | tr '[:upper:]' '[:lower:]' | sort -u; }

# What a Wine process holds resident, by mapping: "<name> <KiB>" a line, the
# name lower-case (a DLL, a Unix library, or "anonymous"), summed over its
# mappings.
resident_of() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / { n = $6; sub(/.*\//, "", n); if (n == "") n = "anonymous"; next }
       /^Rss:/ { kb[tolower(n)] += $2 }
       END { for (n in kb) print n, kb[n] }' "/proc/$1/smaps" 2>/dev/null | sort
}

# measure <exe> <window class> <icon id> [dll-list]: one start; prints
# "<ms> <rss KiB> <cpu ticks>"
# and, when given a file name, writes the DLLs it mapped there, what each
# mapping holds resident to <name>.resident and its thread count to
# <name>.threads.
measure() {
  local exe=$1 out ms pid rss cpu
  # Into a file, not a pipe: the program started inherits the probe's output
  # and keeps it open.
  wine "$probe" "$(windows_path "$exe")" "$2" "$3" 30000 >"$work/probe.out" 2>&1 || true
  out=$(tr -d '\r' <"$work/probe.out")
  ms=$(sed -n 's/^ready_ms=\([0-9.]*\) .*/\1/p' <<<"$out")
  [[ -n "$ms" ]] || { echo "$exe did not get its icon into the tray: $out; windows: $(wine "$harness" windows 2>&1)" >&2; exit 1; }
  sleep 3
  # Its Wine process shows the Windows path (Z:\...\<folder>\<name>): "." matches the "\".
  pid=$(pgrep -f -n -- "$(basename "$(dirname "$exe")").$(basename "$exe")" || true)
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
  cpu=$(cpu_ticks "$pid" 2>/dev/null || echo 0)
  if [[ -n "${4:-}" ]]; then
    dlls_of "$pid" >"$4"
    resident_of "$pid" >"$4.resident"
    awk '/^Threads:/ { print $2 }' "/proc/$pid/status" >"$4.threads" 2>/dev/null || true
  fi
  kill -KILL "$pid" 2>/dev/null || true
  sleep 1
  echo "$ms $rss $cpu"
}

load_before=$(machine_load)
# A first start of each, not counted: the session and the disk cache warm up.
measure "$work/orlaven/Orlaven.exe" "#32770" 128 "$work/orlaven.dlls" >/dev/null
measure "$work/bare/bare-tray.exe" BareTray 1 "$work/bare.dlls" >/dev/null
: >"$work/orlaven.txt"
: >"$work/bare.txt"
for ((i = 0; i < runs; i++)); do
  measure "$work/orlaven/Orlaven.exe" '#32770' 128 >>"$work/orlaven.txt"
  measure "$work/bare/bare-tray.exe" BareTray 1 >>"$work/bare.txt"
done

load_after=$(machine_load)
o_ms=$(cut -d' ' -f1 "$work/orlaven.txt" | median)
b_ms=$(cut -d' ' -f1 "$work/bare.txt" | median)
o_rss=$(cut -d' ' -f2 "$work/orlaven.txt" | median)
b_rss=$(cut -d' ' -f2 "$work/bare.txt" | median)
# Each run's ratio to the bare program's run beside it.
ms_ratio=$(paste -d' ' "$work/orlaven.txt" "$work/bare.txt" | awk '{ print $1 / $4 }' | median)
rss_ratio=$(paste -d' ' "$work/orlaven.txt" "$work/bare.txt" | awk '{ print $2 / $5 }' | median)
o_cpu=$(cut -d' ' -f3 "$work/orlaven.txt" | median)
b_cpu=$(cut -d' ' -f3 "$work/bare.txt" | median)
o_size=$(stat -c %s "$program")
b_size=$(stat -c %s "$bare")
echo "runs: $runs each, alternating; $load_before before, $load_after after"
echo "  Orlaven.exe ms: $(cut -d' ' -f1 "$work/orlaven.txt" | tr '\n' ' ')"
echo "  bare-tray.exe ms: $(cut -d' ' -f1 "$work/bare.txt" | tr '\n' ' ')"
awk -v om="$o_ms" -v bm="$b_ms" -v orr="$o_rss" -v br="$b_rss" -v os="$o_size" -v bs="$b_size" \
  -v mr="$ms_ratio" -v rr="$rss_ratio" -v oc="$o_cpu" -v bc="$b_cpu" -v hz="$(getconf CLK_TCK)" 'BEGIN {
  printf "start-up to the icon in the tray: Orlaven.exe %.0f ms, bare-tray.exe %.0f ms (%.2fx; median of the pairs %.2fx)\n", om, bm, om / bm, mr
  printf "resident memory (VmRSS):          Orlaven.exe %.1f MB, bare-tray.exe %.1f MB (%.2fx; median of the pairs %.2fx)\n", orr / 1024, br / 1024, orr / br, rr
  printf "CPU time by 3 s after the icon:   Orlaven.exe %.0f ms, bare-tray.exe %.0f ms (%.2fx)\n", 1000 * oc / hz, 1000 * bc / hz, (bc > 0 ? oc / bc : 0)
  printf "exe size:                         Orlaven.exe %d KB, bare-tray.exe %d KB\n", os / 1024, bs / 1024 }'
# "name KiB" for each DLL of the list on stdin, from a .resident file.
with_resident() { awk 'NR == FNR { kb[$1] = $2; next } { printf "%s %d KB, ", $1, kb[$1] }' "$1" -; }
echo "DLLs mapped by Orlaven.exe only (resident): $(comm -23 "$work/orlaven.dlls" "$work/bare.dlls" | with_resident "$work/orlaven.dlls.resident")"
echo "DLLs mapped by bare-tray.exe only (resident): $(comm -13 "$work/orlaven.dlls" "$work/bare.dlls" | with_resident "$work/bare.dlls.resident")"
anonymous() { awk '$1 == "anonymous" { printf "%.1f MB", $2 / 1024 }' "$1"; }
echo "anonymous memory (heaps, thread stacks, the exe's image): Orlaven.exe $(anonymous "$work/orlaven.dlls.resident"), bare-tray.exe $(anonymous "$work/bare.dlls.resident"); threads: Orlaven.exe $(cat "$work/orlaven.dlls.threads"), bare-tray.exe $(cat "$work/bare.dlls.threads")"
