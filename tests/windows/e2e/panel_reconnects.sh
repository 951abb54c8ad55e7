#!/usr/bin/env bash
# The session panel when the service goes away and comes back: with the
# service stopped the panel says so in both labels and the tip, and disables
# 手动校时 and 查 询; when it starts again the panel connects by itself. Two
# panels at once (the second on a desktop of its own, as in another session)
# both follow the service.
# Arguments: <Orlaven.exe> <orlaven-harness.exe> <OrlavenPanel.exe> <OrlavenService.exe>
source "$(dirname "$0")/lib.sh"
e2e_begin panel_reconnects "$1" "$2"
cp "${3:?OrlavenPanel.exe}" "$E2E_DIR/OrlavenPanel.exe"
cp "${4:?OrlavenService.exe}" "$E2E_DIR/OrlavenService.exe"

primary=127.0.3.241
backup=127.0.3.242
start_sim "$primary"
start_sim "$backup"
write_config "$E2E_DIR/Orlaven.cfg" "$primary" "$backup" 1440 0 0 ""
install_service
start_program "$E2E_DIR" OrlavenPanel.exe
expect "the panel's tray icon appears" wait "$E2E_START_MS" tray-icon
expect "手动校时 is enabled: the panel is connected" wait 5000 enabled 32775
expect_not "the tip does not say the service is down" tray-tip-has '服务未运行'

# A second panel, on a desktop of its own (a session of its own on Windows).
(cd "$E2E_DIR" && exec wine explorer /desktop=second,640x480 "$E2E_DIR/OrlavenPanel.exe" \
  >>"$E2E_DIR/second.out" 2>&1) &
second=$!
second_label() { ORLAVEN_HARNESS_DESKTOP=second h "$@"; }
for ((i = 0; i < 100; i++)); do
  second_label enabled 32775 && break
  orlaven_nap 0.2
done
if ! second_label enabled 32775; then
  said=$E2E_OUT
  second_label label 1023
  said+="; its label 1023: [$E2E_OUT]"
  second_label windows all
  fail "the second panel did not connect ($said); the second desktop holds: $E2E_OUT"
fi
step "the second panel is connected"

service_control stop
expect "the service is stopped" wait 10000 service-stopped
expect "label 1023 says the service is not running" wait 5000 label-is 1023 'Orlaven 服务未运行，本机时钟暂不同步。'
expect "label 1004 says the panel comes back by itself" label-is 1004 '服务启动后，面板自动恢复显示。'
expect "the tip says so" wait 5000 tray-tip-has 'Orlaven 服务未运行'
expect "手动校时 is disabled" disabled 32775
expect "查 询 is disabled" disabled 1021
shot panel-service-stopped taskbar

service_control start
expect "the service runs again" wait "$E2E_START_MS" service-running
expect "the panel connects again by itself: 手动校时 is enabled" wait 5000 enabled 32775
for ((i = 0; i < 50; i++)); do
  second_label enabled 32775 && break
  orlaven_nap 0.2
done
second_label enabled 32775 || fail "the second panel did not connect again: $E2E_OUT"
step "... and so does the second panel"
expect_not "label 1023 no longer says the service is down" label-has 1023 '服务未运行'
expect_not "the tip no longer says so" tray-tip-has '服务未运行'

expect "asked the service for a cycle" service-request sync
wait_log 10000 '(已同步|都失败)。$' || fail "no cycle: $(log_text)"
line=$(log_text | tail -n 1)
expect "the first panel shows the cycle" wait 5000 label-is 1004 "$line"
for ((i = 0; i < 50; i++)); do
  second_label label-is 1004 "$line" && break
  orlaven_nap 0.1
done
second_label label-is 1004 "$line" || fail "the second panel shows [$E2E_OUT], not the cycle"
step "the second panel shows the cycle too"
kill "$second" 2>/dev/null
ORLAVEN_HARNESS_DESKTOP=second h kill >/dev/null
e2e_pass
