#!/usr/bin/env bash
# A configuration that is there but cannot be read whole (it ends inside the
# record) at start-up: the program says so, then opens the settings dialog
# with the defaults; 取 消 leaves the damaged file exactly as it was, byte for
# byte, and the program runs on the defaults in memory.
#
# Those defaults name 192.168.1.1, which no test may ever reach. The scenario
# therefore runs in a network namespace of its own whose only interface is the
# loopback (its Wine session and virtual display start inside it), refuses to
# start the program while any route to 192.168.1.1 exists, checks that the
# program runs in that namespace, and ends it long before its first cycle (the
# default interval is 30 minutes).
set -uo pipefail
# Not run at all without a namespace of its own.
ORLAVEN_LOOPBACK_REQUIRED=1
source "$(dirname "$0")/lib.sh"
e2e_begin damaged_config "$@"

ip route get 192.168.1.1 >/dev/null 2>&1 && fail "a route to 192.168.1.1 exists: $(ip route get 192.168.1.1 2>&1)"
step "no route to 192.168.1.1 ($(ip route get 192.168.1.1 2>&1 | head -n 1))"
expect_eq "the only network interface is the loopback" "$(ip -o link show | awk -F': ' '{ printf "%s ", $2 }')" "lo "

# Both loopback addresses and the first byte of the interval: the record ends
# inside its third field.
printf '\177\000\003\253\177\000\003\254\074' >"$E2E_DIR/Orlaven.cfg"
damaged=$(hex_of "$E2E_DIR/Orlaven.cfg")
expect_eq "the damaged file" "$damaged" "7f 00 03 ab 7f 00 03 ac 3c"

start_program
expect "a message shows" wait "$E2E_START_MS" visible Orlaven
expect "its text" text Orlaven 65535
[[ "$E2E_OUT" == *"配置文件 Orlaven.cfg 无法完整读取。"* ]] || fail "the message [$E2E_OUT] does not say the file cannot be read whole"
step "the message reads: $E2E_OUT"
shot config-damaged Orlaven
expect_not "no settings dialog before the message is dismissed" visible 校时设置
expect_not "no tray icon yet" tray-icon
expect "dismissed the message" click Orlaven 1

expect "the settings dialog 校时设置 shows" wait "$E2E_START_MS" visible 校时设置
expect_default_settings_form "the default"
expect_eq "opening the dialog left the file as it was" "$(hex_of "$E2E_DIR/Orlaven.cfg")" "$damaged"
shot settings-with-defaults 校时设置
expect "pressed 取 消" click 校时设置 2

expect "the program runs on: the tray icon appears" wait "$E2E_START_MS" tray-icon
expect_eq "Orlaven.cfg is still the damaged file, byte for byte" "$(hex_of "$E2E_DIR/Orlaven.cfg")" "$damaged"
# The program's Wine process is in this namespace, with the loopback alone.
program=$(pgrep -f -n -- 'damaged_config.Orlaven\.exe' || true)
[[ -n "$program" ]] || fail "no process of the program found"
expect_eq "the program runs in this loopback-only namespace" "$(readlink "/proc/$program/ns/net")" "$(readlink /proc/self/ns/net)"

exit_program "(the empty default password)"
expect_eq "Orlaven.cfg after the program ended" "$(hex_of "$E2E_DIR/Orlaven.cfg")" "$damaged"
expect_eq "no cycle ran" "$(log_text | grep -Ec '(同步|失败)。$')" 0
e2e_pass
