# shellcheck shell=bash
# Shared steps of the end-to-end scenarios. A scenario script does
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_begin <scenario-name> "$@"        # $1 Orlaven.exe, $2 orlaven-harness.exe
#   write_config "$E2E_DIR/Orlaven.cfg" 127.0.3.1 127.0.3.2 60 0 0 ""
#   start_program
#   expect "the icon is in the tray" wait "$E2E_START_MS" tray-icon
#   ...
#   exit_program
#   e2e_pass
#
# and is registered by its name in the list of scenarios of
# tests/windows/CMakeLists.txt. Every scenario runs in its own fresh folder
# (e2e-work/<name> below the current directory) with its own copy of
# Orlaven.exe, because the program reads and writes Orlaven.cfg and Orlaven.log
# in its own folder, and in a Wine session of its own (its own prefix and
# virtual display, scripts/wine-env.sh) and a network namespace of its own, so
# scenarios run side by side. They keep distinct loopback addresses all the
# same, for a machine that gives no namespace (127.0.3.x and up; grep before
# picking). The
# configuration is always written before the program starts and names loopback
# servers only, so the default server 192.168.1.1 is never contacted. Whatever
# happens, the exit trap ends the program and the simulators this scenario
# started and prints one PASS or FAIL line.
#
# The interface (kept stable; scenarios of other programs use it too):
#   e2e_begin <name> <Orlaven.exe> <harness.exe>   set up; E2E_DIR, E2E_PROGRAM, E2E_HARNESS
#   h <harness args...>           run the harness; its output in E2E_OUT, its status returned
#   h_apart <harness args...>     the same in a Wine process of its own
#   step <text>                   print an "ok" line
#   fail <text>                   print a "not ok" line and end the scenario as failed
#   expect <what> <harness args...>       the harness must succeed
#   expect_not <what> <harness args...>   the harness must answer false (status 1)
#   expect_eq <what> <actual> <expected>; expect_match <what> <actual> <regex>
#   write_config <file> <primary> <backup> <interval-min> <correction-s> <error-range-s> [password]
#   windows_path <unix-path>      Z:\... form for the harness
#   wait_file <ms> <path>; hex_of <file>; log_text; wait_log <ms> <regex> [count]
#   install_service [--no-client]; uninstall_service; service_pid; service_control <stop|start>
#   start_program [folder]; wait_program_exit <s>; expect_exit0 <what>;
#   expect_running <what>; kill_program
#   open_exit_confirmation [harness command...]; confirm_exit [password] [note];
#   choose_tray_item <downs> <what> [shot-name]   the tray menu's item, by keyboard
#   exit_program [note]           the usual ending: 退出, 确定 with the empty password, exit code 0
#   start_sim <address> [simulator settings]; sim_requests <address>
#   expect_settings_form P B I C [what]   the settings dialog's four fields show these
#   expect_default_settings_form [what]   the settings dialog shows the defaults
#   shot <name> <target> [margin]; shot_desktop <name>; shot_tray_end <name> <width>;
#   press_key <key>; click_tray_icon [button]
#   E2E_UNDO+=("harness command")  run by the clean-up to put the session back
#   e2e_scenario_cleanup          a function a scenario may define: run by the
#                                 clean-up after a failure's diagnostics
#   wait_shell                    the session's taskbar is shown (e2e_begin waits for it)
#   e2e_pass                      the last line of a passing scenario
#   E2E_START_MS                  the longest wait for a started program's first window
set -uo pipefail

e2e_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
# The locale from the start (scripts/env.sh), not only once the Wine session is
# set up: the scenarios' Chinese paths, patterns and arguments are UTF-8 text.
# shellcheck source=../../../scripts/env.sh
source "$e2e_root/scripts/env.sh"
# shellcheck source=../loopback_only.sh
source "$e2e_root/tests/windows/loopback_only.sh"
# shellcheck source=../sim.sh
source "$e2e_root/tests/windows/sim.sh"

# How long a program started under Wine may take to show its first window (or
# a service to run): seconds on an idle machine, much more with four sessions
# and other work on two cores. A wait, not a figure: it ends at the window.
E2E_START_MS=30000

E2E_NAME=""
E2E_DIR=""
E2E_SHOTS="$e2e_root/artefacts/screenshots"
E2E_PROGRAM=""
E2E_HARNESS=""
E2E_PID=""            # the running program (Unix pid of its wine process)
E2E_EXIT_CODE=""      # its exit code once it has ended
E2E_SIM_PIDS=()
E2E_OUT=""            # output of the last harness call
E2E_RESULT=""         # "pass" once the scenario has passed
E2E_STARTED=0         # a program was started (the clean-up may then end leftovers)
E2E_UNDO=()           # harness commands that put the session back, run by the clean-up
E2E_SERVICE=0         # the service was installed from this scenario's folder (the clean-up removes it)
E2E_KEEPALIVE=""      # a waiting harness that keeps the Wine session (and its services) up

e2e_begin() {
  E2E_NAME=$1
  local exe=${2:?usage: $E2E_NAME.sh <Orlaven.exe> <orlaven-harness.exe>}
  E2E_HARNESS=${3:?usage: $E2E_NAME.sh <Orlaven.exe> <orlaven-harness.exe>}
  [[ -f "$exe" ]] || { echo "FAIL e2e $E2E_NAME: no program at $exe"; exit 1; }
  [[ -f "$E2E_HARNESS" ]] || { echo "FAIL e2e $E2E_NAME: no harness at $E2E_HARNESS"; exit 1; }
  trap e2e_end EXIT
  trap 'exit 130' INT TERM
  # shellcheck source=../../../scripts/wine-env.sh
  source "$e2e_root/scripts/wine-env.sh" || fail "the Wine environment could not be set up"
  E2E_DIR="$PWD/e2e-work/$E2E_NAME"
  rm -rf "$E2E_DIR"
  mkdir -p "$E2E_DIR" "$E2E_SHOTS"
  rm -f "$E2E_SHOTS/failed-$E2E_NAME.png"
  cp "$exe" "$E2E_DIR/Orlaven.exe"
  # shellcheck disable=SC2034 # read by the scenarios that source this file
  E2E_PROGRAM="$E2E_DIR/Orlaven.exe"
  echo "== e2e $E2E_NAME in $E2E_DIR (WINEPREFIX=$WINEPREFIX DISPLAY=$DISPLAY)"
  # A program already running in this prefix would hold the single-instance mutex.
  h windows
  [[ -z "$E2E_OUT" ]] || fail "an Orlaven.exe already runs in $WINEPREFIX:
$E2E_OUT"
  wait_shell
}

# wait_shell: the session's desktop process is ready: its taskbar is shown.
# A program's first window needs it (Wine waits for the desktop process a
# while, then fails every window of the program: "The explorer process failed
# to start", and the program cannot run at all): a session that never gets its
# shell fails here, named as such, not as a program that did not start.
wait_shell() {
  h wait "$E2E_START_MS" visible taskbar || fail "the session's taskbar did not appear: $E2E_OUT"
}

# Runs the harness; its output is in E2E_OUT, its exit code is returned. The
# requests go to one harness that serves them all (started at the first, again
# after a new session), which answers in milliseconds where a process of its
# own costs Wine's start of a process each time; a request that a serving
# harness cannot take (a word with a line break, a harness setting in the
# environment) runs in a process of its own, as does one whose server has gone,
# and one that the server refuses (code 5) because its subcommand needs a
# process of its own (the harness's command tables say which, and why).
h() {
  if [[ -z "${ORLAVEN_HARNESS_DESKTOP:-}${ORLAVEN_HARNESS_PID:-}" && "$*" != *[$'\n\x1f']* ]] &&
    harness_serving; then
    harness_ask "$@"
    local served=$?
    # 4: not delivered, the server had gone; 5: not served (a process of its
    # own). Both are asked again below.
    ((served == 4 || served == 5)) || return "$served"
  fi
  h_apart "$@"
}

# h_apart <harness args...>: as h, in a Wine process of its own.
h_apart() {
  local err=/dev/null
  [[ -n "$E2E_DIR" ]] && err=$E2E_DIR/harness.err
  E2E_OUT=$(wine "$E2E_HARNESS" "$@" 2>"$err")
  local rc=$?
  E2E_OUT=${E2E_OUT%$'\r'}
  # A harness that said nothing did not get to its own answer (Wine could not
  # start it, or it died): what Wine said instead.
  if ((rc != 0)) && [[ -z "$E2E_OUT" ]]; then
    E2E_OUT="no answer, exit code $rc"
    [[ -s "$err" ]] && E2E_OUT+="; Wine said: $(tail -n 3 "$err" | tr -d '\r' | tr '\n' ' ')"
  fi
  return $rc
}

E2E_SERVE_PID=""  # the serving harness (orlaven-harness serve)
E2E_SERVE_IN=""   # file descriptor of its requests
E2E_SERVE_OUT=""  # file descriptor of its answers

# harness_serving: true when a serving harness runs, started if need be (the
# first request; after `wineserver -k` ended the session and the server with it).
harness_serving() {
  local stat=""
  if [[ -n "$E2E_SERVE_PID" ]]; then
    # A server that has ended stays a zombie until waited for: its state is Z.
    read -r stat 2>/dev/null <"/proc/$E2E_SERVE_PID/stat"
    [[ -n "$stat" && "${stat##*) }" != Z* ]] && return 0
    harness_serve_stop
  fi
  local fifos
  fifos=$(mktemp -d) || return 1
  mkfifo "$fifos/in" "$fifos/out" || { rm -rf "$fifos"; return 1; }
  # The server opens its input first, then its output; so does this shell.
  # What Wine says goes to harness-serve.out, which a failure's diagnostics show.
  local err=/dev/null
  [[ -n "$E2E_DIR" ]] && err=$E2E_DIR/harness-serve.out
  env -u ORLAVEN_HARNESS_DESKTOP -u ORLAVEN_HARNESS_PID wine "$E2E_HARNESS" serve \
    <"$fifos/in" >"$fifos/out" 2>>"$err" &
  E2E_SERVE_PID=$!
  exec {E2E_SERVE_IN}>"$fifos/in" {E2E_SERVE_OUT}<"$fifos/out"
  rm -rf "$fifos"
}

# harness_ask <words...>: one request to the serving harness; sets E2E_OUT as a
# run of its own would (the text without its last line break and a CR before
# it) and returns the harness's code, 4 when the request could not be sent, 3
# when the server ended before it answered.
harness_ask() {
  local IFS=$'\x1f' line text="" code="" sent
  # A server that has gone would end this shell with SIGPIPE: ignored for the
  # write only (no process is started meanwhile, so none inherits it), the
  # write fails instead.
  trap '' PIPE
  printf '%s\n' "$*" 2>/dev/null 1>&"$E2E_SERVE_IN"
  sent=$?
  trap - PIPE
  if ((sent != 0)); then
    harness_serve_stop
    return 4
  fi
  # Every subcommand ends within its own limit; 300 s only guards a hung Wine.
  while IFS= read -r -t 300 -u "$E2E_SERVE_OUT" line; do
    if [[ "$line" == $'\x1e'* ]]; then
      code=${line#$'\x1e'}
      break
    fi
    text+=$line$'\n'
  done
  while [[ "$text" == *$'\n' ]]; do text=${text%$'\n'}; done
  E2E_OUT=${text%$'\r'}
  if [[ ! "$code" =~ ^[0-9]+$ ]]; then
    harness_serve_stop
    E2E_OUT="the serving harness ended before it answered: $E2E_OUT"
    return 3
  fi
  return "$code"
}

harness_serve_stop() {
  [[ -n "$E2E_SERVE_PID" ]] || return 0
  exec {E2E_SERVE_IN}>&- {E2E_SERVE_OUT}<&-
  kill "$E2E_SERVE_PID" 2>/dev/null
  wait "$E2E_SERVE_PID" 2>/dev/null
  E2E_SERVE_PID=""
}

step() { echo "  ok - $*"; }

fail() {
  echo "  not ok - $*"
  E2E_RESULT="fail: $*"
  exit 1
}

# expect <description> <harness args...>: the harness must succeed.
expect() {
  local what=$1
  shift
  h "$@" || fail "$what (harness $*: $E2E_OUT)"
  step "$what"
}

# expect_not <description> <harness args...>: the check must answer false (1).
expect_not() {
  local what=$1 rc
  shift
  h "$@"
  rc=$?
  ((rc == 1)) || fail "$what (harness $* gave $rc: $E2E_OUT)"
  step "$what"
}

# expect_eq <description> <actual> <expected>
expect_eq() {
  [[ "$2" == "$3" ]] || fail "$1: got [$2], expected [$3]"
  step "$1"
}

# expect_match <description> <actual> <extended regex>
expect_match() {
  [[ "$2" =~ $3 ]] || fail "$1: [$2] does not match [$3]"
  step "$1"
}

# The system's Python where there is one: a version manager's python3 first on
# the PATH can cost ten times its start (a shell script that looks the
# version up before every run).
E2E_PYTHON=python3
[[ -x /usr/bin/python3 ]] && E2E_PYTHON=/usr/bin/python3

# write_config <file> <primary> <backup> <interval-min> <correction-s> <error-range-s> [password-utf8]
# (scripts/write-config.py holds the file's layout; loopback servers only.)
write_config() {
  "$E2E_PYTHON" "$e2e_root/scripts/write-config.py" "$1" --primary "$2" --backup "$3" --interval "$4" \
    --correction "$5" --error-range "$6" --password "${7:-}" || fail "could not write the configuration $1"
}

# The Windows form (Z:\...) of an absolute Unix path, for the harness's arguments.
windows_path() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

# wait_file <ms> <path>: waits until the file exists.
wait_file() {
  local end=$((SECONDS * 1000 + $1))
  until [[ -e "$2" ]]; do
    ((SECONDS * 1000 <= end)) || return 1
    orlaven_nap 0.1
  done
}

# The bytes of a file as lower-case hex pairs separated by single spaces.
hex_of() { od -An -tx1 -v "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }

# The activity log as UTF-8, one line per line, without the CR.
log_text() {
  [[ -f "$E2E_DIR/Orlaven.log" ]] || return 0
  iconv -f GBK -t UTF-8 "$E2E_DIR/Orlaven.log" | tr -d '\r'
}

# wait_log <ms> <extended regex> [count]: waits until count (default 1) log
# lines match.
wait_log() {
  local end=$((SECONDS * 1000 + $1)) want=${3:-1} log=$E2E_DIR/Orlaven.log bytes seen="" fresh=1 nul
  while :; do
    # The log's bytes, read by this shell itself; the conversion and the count
    # (four processes) run again only when they have changed, which a wait of
    # a minute for a cycle otherwise repeats some 300 times. read stops early
    # (and is true) only at a NUL byte: then the count reads the file.
    bytes="" nul=0
    if [[ -f "$log" ]]; then IFS= read -r -d '' bytes <"$log" && nul=1; fi
    if ((nul)); then
      (($(log_text | grep -Ec -- "$2") >= want)) && return 0
    elif ((fresh)) || [[ "$bytes" != "$seen" ]]; then
      fresh=0
      seen=$bytes
      (($(printf '%s' "$bytes" | iconv -f GBK -t UTF-8 | tr -d '\r' | grep -Ec -- "$2") >= want)) && return 0
    fi
    ((SECONDS * 1000 <= end)) || return 1
    orlaven_nap 0.2
  done
}

# start_program [folder] [image]: runs Orlaven.exe (or the image named, e.g.
# OrlavenPanel.exe) of the folder (default: this scenario's) from another
# current directory, as a shortcut would.
start_program() {
  local dir=${1:-$E2E_DIR} image=${2:-Orlaven.exe}
  (cd "$dir/.." && exec wine "$dir/$image" >>"$dir/program.out" 2>&1) &
  E2E_PID=$!
  E2E_EXIT_CODE=""
  E2E_STARTED=1
  step "started $dir/$image (pid $E2E_PID)"
}

# wait_program_exit <seconds>: waits for the program to end; sets E2E_EXIT_CODE.
wait_program_exit() {
  local limit=$(($1 * 10)) i
  for ((i = 0; i < limit; i++)); do
    kill -0 "$E2E_PID" 2>/dev/null || break
    orlaven_nap 0.1
  done
  kill -0 "$E2E_PID" 2>/dev/null && return 1
  wait "$E2E_PID"
  E2E_EXIT_CODE=$?
  E2E_PID=""
  return 0
}

# expect_exit0 <description>: the program ends within 10 s with exit code 0.
expect_exit0() {
  wait_program_exit 10 || fail "$1: the program is still running"
  expect_eq "$1" "exit code $E2E_EXIT_CODE" "exit code 0"
}

expect_running() {
  kill -0 "$E2E_PID" 2>/dev/null || { wait "$E2E_PID"; fail "$1: the program ended with code $?"; }
  step "$1"
}

kill_program() {
  [[ -n "$E2E_PID" ]] || return 0
  kill -KILL "$E2E_PID" 2>/dev/null
  wait "$E2E_PID" 2>/dev/null
  E2E_PID=""
}

# install_service [--no-client]: registers OrlavenService.exe of this
# scenario's folder as the service "Orlaven" with Wine's sc.exe, starts it and
# waits until it runs and its pipe answers (with --no-client: until it runs,
# no client connecting); the clean-up stops and deletes it again. (What "Orlaven.exe /install" registers is checked by
# its own scenarios and data tests.)
install_service() {
  local image
  image=$(windows_path "$E2E_DIR/OrlavenService.exe")
  # Wine ends its server about 3 s after the last ordinary program of the
  # prefix has ended, and the service manager and its services with it: a
  # harness that only waits (one wait, no polling) keeps the session up.
  # What Wine says goes to wine.out, which a failure's diagnostics show.
  wine "$E2E_HARNESS" keep-alive 900000 >/dev/null 2>>"$E2E_DIR/wine.out" &
  E2E_KEEPALIVE=$!
  E2E_SERVICE=1
  wine sc create Orlaven binPath= "\"$image\"" start= demand >>"$E2E_DIR/wine.out" 2>&1 ||
    fail "sc create Orlaven failed"
  wine sc start Orlaven >>"$E2E_DIR/wine.out" 2>&1 || fail "sc start Orlaven failed"
  step "the service Orlaven runs $image"
  expect "the service runs" wait "$E2E_START_MS" service-running
  [[ "${1:-}" == --no-client ]] && return 0
  expect "the service's pipe answers with a snapshot" wait 10000 service-snapshot
}

uninstall_service() {
  wine sc stop Orlaven >/dev/null 2>&1
  wine sc delete Orlaven >/dev/null 2>&1
  E2E_SERVICE=0
  [[ -n "$E2E_KEEPALIVE" ]] && kill "$E2E_KEEPALIVE" 2>/dev/null
  E2E_KEEPALIVE=""
}

# service_control <stop|start>: through Wine's sc.exe, waiting for its answer.
# service_pid: the process id of this scenario's service (the image in
# $E2E_DIR); other prefixes' services on the machine are not it.
service_pid() {
  local image p
  image=$(windows_path "$E2E_DIR/OrlavenService.exe")
  for p in $(pgrep -f 'OrlavenService\.exe'); do
    if tr '\0' '\n' <"/proc/$p/cmdline" 2>/dev/null | grep -qixF -- "$image"; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

service_control() {
  wine sc "$1" Orlaven >/dev/null 2>&1
}

# start_sim <address> [simulator settings]: one simulated time server on
# loopback, with one line per request in sim-<address>.out (--verbose).
start_sim() {
  local sim=${ORLAVEN_TIMESERVER_SIM:-$e2e_root/build/native/tools/timeserver-sim/timeserver-sim}
  [[ -x "$sim" ]] || fail "no timeserver-sim at $sim (build the native tree, or set ORLAVEN_TIMESERVER_SIM)"
  local address=$1 out
  shift
  out="$E2E_DIR/sim-$address.out"
  if sim_launch "$sim" "$out" "$address" --verbose "$@"; then
    E2E_SIM_PIDS+=("$SIM_PID")
    step "simulator on $address $*"
    return 0
  fi
  [[ -z "$SIM_PID" ]] || E2E_SIM_PIDS+=("$SIM_PID")
  fail "the simulator on $address did not start: $(cat "$out")"
}

# sim_requests <address>: "status N, ntp M", the requests the simulator got so far.
sim_requests() {
  local out="$E2E_DIR/sim-$1.out"
  echo "status $(grep -c '^status request #' "$out"), ntp $(grep -c '^ntp request #' "$out")"
}

# shot <file-name> <target> [margin]: a PNG of one window of the program (Wine's
# screen coordinates are those of the virtual desktop's X window).
shot() {
  local name=$1 target=$2 margin=${3:-0} desk l t r b
  h rect "$target" || { echo "  (no screenshot $name: $E2E_OUT)"; return 0; }
  read -r l t r b <<<"$E2E_OUT"
  desk=$(xdotool search --name '^shell - Wine desktop$' 2>/dev/null | head -n 1)
  [[ -n "$desk" ]] || { echo "  (no screenshot $name: no Wine desktop window)"; return 0; }
  l=$((l - margin < 0 ? 0 : l - margin))
  t=$((t - margin < 0 ? 0 : t - margin))
  r=$((r + margin))
  b=$((b + margin))
  import -window "$desk" -crop "$((r - l))x$((b - t))+$l+$t" +repage "$E2E_SHOTS/$name.png" 2>/dev/null &&
    echo "  screenshot $E2E_SHOTS/$name.png"
}

# The whole virtual desktop.
shot_desktop() {
  local desk
  desk=$(xdotool search --name '^shell - Wine desktop$' 2>/dev/null | head -n 1)
  [[ -n "$desk" ]] && import -window "$desk" "$E2E_SHOTS/$1.png" 2>/dev/null && echo "  screenshot $E2E_SHOTS/$1.png"
}

# shot_tray_end <file-name> <width>: a PNG of the taskbar's right end, <width>
# px wide, where the notification area shows the session's only icon; prints
# the file's path. Ends the scenario as failed when there is none to take.
shot_tray_end() {
  local l t r b desk file="$E2E_SHOTS/$1.png"
  h rect taskbar || fail "no taskbar: $E2E_OUT"
  read -r l t r b <<<"$E2E_OUT"
  desk=$(xdotool search --name '^shell - Wine desktop$' 2>/dev/null | head -n 1)
  [[ -n "$desk" ]] || fail "no Wine desktop window"
  import -window "$desk" -crop "$2x$((b - t))+$((r - $2))+$t" +repage "$file" 2>/dev/null ||
    fail "no screenshot of the notification area"
  echo "$file"
}

# expect_settings_form <primary> <backup> <interval> <correction> [what]: what
# the settings dialog 校时设置 shows in its four fields.
expect_settings_form() {
  local what=${5:-}
  expect "primary address field" address 校时设置 1010
  expect_eq "the primary address shows${what:+ $what} $1" "$E2E_OUT" "$1"
  expect "backup address field" address 校时设置 1011
  expect_eq "the backup address shows${what:+ $what} $2" "$E2E_OUT" "$2"
  expect "interval field" text 校时设置 1014
  expect_eq "the interval shows${what:+ $what} $3" "$E2E_OUT" "$3"
  expect "correction field" text 校时设置 1021
  expect_eq "the correction shows${what:+ $what} $4" "$E2E_OUT" "$4"
}

# expect_default_settings_form [what]: the settings dialog 校时设置 shows the
# defaults: 192.168.1.1 for both servers, the interval 30, the correction 0.
expect_default_settings_form() {
  expect_settings_form 192.168.1.1 192.168.1.1 30 0 "${1:-}"
}

# choose_tray_item <downs> <what> [shot-name]: opens the tray menu (the icon's
# right press) and chooses, as a user would with the keyboard, the item <downs>
# Down presses from the top, with Enter; with a shot name, a screenshot of the
# open menu first.
choose_tray_item() {
  local downs=$1 what=$2 shot_name=${3:-} i
  expect "the menu opens" tray right
  expect "the menu is open" wait 5000 visible menu
  [[ -z "$shot_name" ]] || shot "$shot_name" menu 4
  for ((i = 0; i < downs; i++)); do
    h key menu down || fail "$what: Down $((i + 1)) of $downs (harness key menu down: $E2E_OUT)"
  done
  expect "$what ($downs x Down, Enter)" key menu enter
}

# open_exit_confirmation [harness command...]: asks the program to exit, with
# the tray menu's 退出 (command 32774) or the given harness command (say "key
# panel esc"), and waits for the exit confirmation 退出确认.
# shellcheck disable=SC2120 # the scenarios pass the arguments
open_exit_confirmation() {
  local asking=("$@")
  ((${#asking[@]})) || asking=(post-command 32774)
  expect "asked to exit (${asking[*]})" "${asking[@]}"
  expect "the exit confirmation shows" wait 5000 visible 退出确认
}

# confirm_exit [password] [note]: types the password into the exit
# confirmation (none: the empty one), presses 确定, and expects the program to
# end with exit code 0 within 10 s.
confirm_exit() {
  local password=${1:-} note=${2:+ $2} which="the empty password"
  if [[ -n "$password" ]]; then
    expect "typed the password" set-text 退出确认 1024 "$password"
    which="the password"
  fi
  expect "pressed 确定 with $which" click 退出确认 1
  expect_exit0 "the program ends$note"
}

# exit_program [note]: the usual end of a scenario: 退出 from the tray menu,
# 确定 with the empty password, and the program ends with code 0.
exit_program() {
  open_exit_confirmation
  confirm_exit "" "${1:-}"
}

e2e_pass() { E2E_RESULT=pass; }

e2e_end() {
  local rc=$?
  trap - EXIT INT TERM
  if [[ "$E2E_RESULT" != pass && -n "$E2E_DIR" ]]; then
    echo "  -- diagnostics"
    # shellcheck disable=SC2001 # a prefix on every line of a multi-line text
    h windows && [[ -n "$E2E_OUT" ]] && echo "$E2E_OUT" | sed 's/^/  window: /'
    log_text | tail -n 20 | sed 's/^/  log: /'
    [[ -f "$E2E_DIR/program.out" ]] && tail -n 20 "$E2E_DIR/program.out" | sed 's/^/  program: /'
    # What the scenario's other helpers (a harness that holds a file or the
    # tray) said.
    local out
    for out in "$E2E_DIR"/*.out; do
      [[ -f "$out" && "$out" != */program.out ]] || continue
      tail -n 5 "$out" | tr -d '\r' | sed "s/^/  $(basename "$out" .out): /"
    done
    if [[ -n "$E2E_PID" ]]; then
      if kill -0 "$E2E_PID" 2>/dev/null; then
        echo "  program: still running"
      else
        wait "$E2E_PID"
        echo "  program: ended with code $?"
        E2E_PID=""
      fi
    fi
    # The session's processes (those with this prefix in their environment):
    # which of Wine's own a start may be waiting for.
    local proc
    for proc in /proc/[0-9]*; do
      grep -qzx -- "WINEPREFIX=$WINEPREFIX" "$proc/environ" 2>/dev/null || continue
      ps -o pid=,stat=,etimes=,time=,args= -p "${proc#/proc/}" | cut -c1-150 | sed 's/^/  process: /'
    done
    shot_desktop "failed-$E2E_NAME"
  fi
  declare -F e2e_scenario_cleanup >/dev/null && e2e_scenario_cleanup
  ((E2E_SERVICE)) && uninstall_service >/dev/null
  local undo
  for undo in "${E2E_UNDO[@]}"; do
    # shellcheck disable=SC2086 # one harness command and its words
    h $undo || echo "  (clean-up: harness $undo: $E2E_OUT)"
  done
  kill_program
  # Anything else of this scenario (a second instance, a copy in another folder).
  ((E2E_STARTED)) && h kill >/dev/null
  local pid
  for pid in "${E2E_SIM_PIDS[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  harness_serve_stop
  declare -F wine_env_cleanup >/dev/null && wine_env_cleanup
  if [[ "$E2E_RESULT" == pass ]]; then
    echo "PASS e2e $E2E_NAME"
    exit 0
  fi
  echo "FAIL e2e $E2E_NAME: ${E2E_RESULT:-stopped with code $rc}"
  exit 1
}

# press_key <X key name>: a real key press, delivered by Wine to the window
# that has the keyboard focus (the virtual desktop covers the whole screen).
press_key() {
  local desk
  desk=$(xdotool search --name '^shell - Wine desktop$' 2>/dev/null | head -n 1)
  [[ -n "$desk" ]] || fail "no Wine desktop window"
  xdotool key --clearmodifiers "$1" || fail "xdotool could not press $1"
}

# click_tray_icon [X button]: a real mouse click on the notification area at the
# right end of Wine's taskbar, where the only icon of the session sits.
click_tray_icon() {
  local button=${1:-1} desk l t r b
  h rect taskbar || fail "no taskbar: $E2E_OUT"
  read -r l t r b <<<"$E2E_OUT"
  desk=$(xdotool search --name '^shell - Wine desktop$' 2>/dev/null | head -n 1)
  [[ -n "$desk" ]] || fail "no Wine desktop window"
  xdotool mousemove --window "$desk" $((r - 10)) $(((t + b) / 2)) click "$button" ||
    fail "xdotool could not click the tray icon"
}
