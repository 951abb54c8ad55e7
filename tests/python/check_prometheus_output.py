#!/usr/bin/env python3
"""orlaven-check --format prometheus read back with the reference parser
(prometheus_client.parser.text_string_to_metric_families), against simulated
time servers on 127.0.41.x: a healthy primary, two servers that refuse (an
invalid status, no satellites), and two that keep silent.

Usage: check_prometheus_output.py <orlaven-check> <timeserver-sim>
"""
import subprocess
import sys
import time

from prometheus_client.parser import text_string_to_metric_families

failures = []


def check(what, actual, expected):
    if actual != expected:
        failures.append(f"{what}: got {actual!r}, expected {expected!r}")


def start_sim(sim, address, *words):
    proc = subprocess.Popen([sim, "--address", address, *words], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    line = proc.stdout.readline()
    if not line.startswith("ready"):
        proc.kill()
        raise SystemExit(f"timeserver-sim did not start on {address}: {line}{proc.stdout.read()}")
    return proc


def run_check(tool, primary, backup):
    before = time.time()
    run = subprocess.run([tool, "--primary", primary, "--backup", backup, "--format", "prometheus"],
                         capture_output=True, text=True, timeout=30)
    families = {f.name: f for f in text_string_to_metric_families(run.stdout)}
    samples = {}
    for family in families.values():
        check(f"{family.name}: type", family.type, "gauge")
        if not family.documentation:
            failures.append(f"{family.name}: no HELP text")
        for s in family.samples:
            samples[(s.name, tuple(sorted(s.labels.items())))] = s.value
    return run, families, samples, before


def key(name, role=None, address=None):
    labels = () if role is None else tuple(sorted({"role": role, "address": address}.items()))
    return (name, labels)


def scenario(name, tool, sims, primary, backup, expect_exit, expect, absent):
    procs = [start_sim(sims, address, *words) for address, words in sims_of(primary, backup, name)]
    try:
        run, families, samples, before = run_check(tool, primary, backup)
    finally:
        for p in procs:
            p.terminate()
            p.wait()
    check(f"{name}: exit status", run.returncode, expect_exit)
    check(f"{name}: nothing on stdout but metrics", [l for l in run.stdout.splitlines()
                                                     if l and not l.startswith(("#", "orlaven_"))], [])
    for k, value in expect.items():
        if callable(value):
            if k not in samples or not value(samples[k]):
                failures.append(f"{name}: {k} = {samples.get(k)!r} is not as expected")
        else:
            check(f"{name}: {k}", samples.get(k), value)
    for what in absent:
        if isinstance(what, tuple):
            if what in samples:
                failures.append(f"{name}: unexpected sample {what} = {samples[what]}")
        elif what in families and families[what].samples:
            failures.append(f"{name}: {what} has samples {families[what].samples}, expected none")
    stamp = samples.get(key("orlaven_check_timestamp_seconds"))
    if stamp is None or not (before - 1 <= stamp <= time.time() + 1):
        failures.append(f"{name}: timestamp {stamp} is not the time of the run ({before})")


SIM_WORDS = {
    "healthy": [["satellites=7", "offset=-2.5"], []],
    "refused": [["status=0"], ["satellites=0"]],
    "silence": [["silent-status=1"], ["silent-status=1"]],
}


def sims_of(primary, backup, name):
    return list(zip((primary, backup), SIM_WORDS[name]))


def main(tool, sim):
    p, b = "127.0.41.1", "127.0.41.2"
    scenario("healthy", tool, sim, p, b, 0, {
        key("orlaven_server_up", "primary", p): 1.0,
        key("orlaven_satellites", "primary", p): 7.0,
        key("orlaven_offset_seconds", "primary", p): lambda v: abs(v - (-2.5)) < 0.2,
        key("orlaven_delay_seconds", "primary", p): lambda v: 0.0 <= v < 1.0,
        key("orlaven_check_success"): 1.0,
    }, absent=[key("orlaven_server_up", "backup", b)])  # asked only when the primary fails
    p, b = "127.0.41.3", "127.0.41.4"
    scenario("refused", tool, sim, p, b, 1, {
        key("orlaven_server_up", "primary", p): 0.0,
        key("orlaven_server_up", "backup", b): 0.0,
        key("orlaven_satellites", "backup", b): 0.0,  # valid status, no satellite
        key("orlaven_check_success"): 0.0,
    }, absent=["orlaven_offset_seconds", "orlaven_delay_seconds",
               key("orlaven_satellites", "primary", p)])  # an invalid status tells no count
    p, b = "127.0.41.5", "127.0.41.6"
    scenario("silence", tool, sim, p, b, 1, {
        key("orlaven_server_up", "primary", p): 0.0,
        key("orlaven_server_up", "backup", b): 0.0,
        key("orlaven_check_success"): 0.0,
    }, absent=["orlaven_satellites", "orlaven_offset_seconds", "orlaven_delay_seconds"])
    if failures:
        print("\n".join("FAIL " + f for f in failures))
        return 1
    print("prometheus output parsed for a healthy server, refusing servers and silence")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
