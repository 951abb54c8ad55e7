# shellcheck shell=bash
# The environment that every script of Orlaven sets for itself, whatever the
# caller's shell holds: scripts/run, scripts/test and scripts/package source
# it first, and scripts/wine-env.sh and tests/windows/e2e/lib.sh source it too,
# so every test under Wine has it, whether ctest or a shell started it.
#
# - The locale: C.UTF-8, which every Debian 12 ships. In the POSIX locale (a
#   minimal root shell, or env -i, sets no LANG) Wine takes the command line's
#   and the paths' bytes as ASCII: a program in a folder with a Chinese name
#   cannot be started (exit 53) and a Chinese argument arrives as question
#   marks; bash, grep and iconv would count a Chinese character as three. The
#   same locale everywhere also keeps the compiler cache's hash (which takes
#   LANG, LC_ALL, LC_CTYPE and LC_MESSAGES in) the same for every script, so
#   scripts/run, scripts/test and scripts/package reuse each other's work.
# - The compiler cache: one for every script, build/ccache unless CCACHE_DIR
#   is set; paths below the repository hashed relative to it (CCACHE_BASEDIR),
#   so that two build folders (build/windows, build/package) share the objects.
#   Depend mode: on a miss the cache takes the headers from the compiler's own
#   dependency file (-MD, which every tree's generator passes) instead of
#   running the preprocessor a second time; from an empty cache that is about
#   a quarter of each compile saved. A hit is found as in direct mode.

orlaven_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

export LC_ALL=C.UTF-8
unset LANGUAGE

export CCACHE_DIR=${CCACHE_DIR:-$orlaven_root/build/ccache}
export CCACHE_BASEDIR=$orlaven_root
export CCACHE_DEPEND=${CCACHE_DEPEND:-1}
mkdir -p "$CCACHE_DIR"
