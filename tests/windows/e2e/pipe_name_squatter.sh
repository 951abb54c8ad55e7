#!/usr/bin/env bash
# Nobody of the desk can cut the service off its panels. A program that holds
# the pipe's name \\.\pipe\Orlaven while the service starts (any user may
# create it while the service is stopped) leaves the service running without a
# channel only while it holds it: the service says so in the log, tries again
# every few seconds, and a client reaches the same, unrestarted service within
# 15 s of the squatter letting go. Then one process opens 100 connections and
# never reads: the service keeps its few, and another client still gets the
# service's state within 5 s.
# Arguments: <Orlaven.exe> <orlaven-harness.exe> <OrlavenPanel.exe> <OrlavenService.exe>
source "$(dirname "$0")/lib.sh"
e2e_begin pipe_name_squatter "$1" "$2"
cp "${4:?OrlavenService.exe}" "$E2E_DIR/OrlavenService.exe"

primary=127.0.17.1
backup=127.0.17.2
start_sim "$primary"
start_sim "$backup"
write_config "$E2E_DIR/Orlaven.cfg" "$primary" "$backup" 1440 0 0 ""

marker=$E2E_DIR/squatter.held
wine "$E2E_HARNESS" hold-pipe-name 8000 "$(windows_path "$marker")" \
  >"$E2E_DIR/squatter.out" 2>>"$E2E_DIR/wine.out" &
squatter=$!
wait_file 30000 "$marker" || fail "the squatter did not take the pipe's name: $(cat "$E2E_DIR/squatter.out")"
step "another program holds the pipe's name before the service starts"
install_service --no-client
pid=$(service_pid) || fail "no process of this scenario's service"
wait_log 10000 '无法建立面板通道' || fail "the service did not say that it has no channel: $(log_text)"
step "the service says it has no channel: $(log_text | grep '无法建立面板通道')"

wait "$squatter"
gone_ms=$(date +%s%3N)
expect_match "the squatter held the name to its end" "$(cat "$E2E_DIR/squatter.out")" "held the pipe's name"
expect "a client reaches the service" wait 15000 service-snapshot
ms=$(($(date +%s%3N) - gone_ms))
echo "  figure: from the squatter letting go to a client's snapshot: $ms ms (aim: under 15 s; the service tries every 5 s)"
((ms < 15000)) || fail "the first snapshot came $ms ms after the name was free"
step "a client had the service's state $ms ms after the name was free"
expect_eq "the same service process, not restarted" "$(service_pid)" "$pid"
wait_log 2000 '面板通道已建立。' || fail "the service did not say that its channel stands: $(log_text)"
step "the service says its channel stands again"

# One process takes connection after connection and never reads.
wine "$E2E_HARNESS" hold-connections 100 6000 >"$E2E_DIR/holder.out" 2>>"$E2E_DIR/wine.out" &
holder=$!
orlaven_nap 3  # its 100 tries are made (each refused at once past the cap)
asked_ms=$(date +%s%3N)
expect "another client gets the service's state" wait 5000 service-snapshot
ms=$(($(date +%s%3N) - asked_ms))
echo "  figure: a client's snapshot beside 100 connections of one process: $ms ms (aim: under 5 s)"
((ms < 5000)) || fail "the snapshot took $ms ms"
wait "$holder"
held=$(cat "$E2E_DIR/holder.out")
echo "  holder: $held"
kept=$(grep -oE 'kept=[0-9]+' <<<"$held" | cut -d= -f2)
[[ -n "$kept" ]] || fail "the holder said nothing: $held"
((kept <= 4)) || fail "the service kept $kept connections of one process"
step "the service kept $kept of the holder's connections (4 at most for one process)"
e2e_pass
