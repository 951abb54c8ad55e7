# shellcheck shell=bash
# Shared start-up of the benchmark scripts. Source it:
#
#   source "$(dirname "$0")/lib.sh"     # sets bench_root (the repository's top folder)
#   bench_build <targets...>             # a release tree build/bench with those targets
#   cpu_ticks <pid>                      # utime + stime of a process, in clock ticks
#   find_wine_server                     # the pid of the Wine server of this WINEPREFIX
#   median < numbers                     # the median of one number a line
#   machine_load                         # "load average 1.02 0.97 0.88 on 2 cores"

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The native tools in a release tree of their own, without the tests.
bench_build() {
  cmake -S "$bench_root" -B "$bench_root/build/bench" -DCMAKE_BUILD_TYPE=Release -DORLAVEN_TESTS=OFF >/dev/null &&
    cmake --build "$bench_root/build/bench" -j"$(nproc)" --target "$@" >/dev/null
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Other prefixes have Wine servers of their own.
find_wine_server() {
  local p
  for p in $(pgrep wineserver); do
    if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
      echo "$p"
      return 0
    fi
  done
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# What else the machine was doing: a figure taken on a busy machine says so.
machine_load() {
  echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
}
