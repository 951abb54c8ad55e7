#!/usr/bin/python3
"""The test command's stages, and the runner that runs them (scripts/test
starts it, from the repository's top folder, with the environment of
scripts/env.sh). Debian's python3, standard library only.

STAGES below is the whole plan: each stage's name, title, what it waits for,
its priority, its command and how its tests are counted. The runner starts
every stage whose waits are over, each in a process group of its own, so the
two cores stay busy: the builds one after the other below the tests'
priority, the Wine tests (the longest stage, mostly waiting) as soon as the
Windows tree and the Wine prefix are ready, and beside them one native test
stage at a time as its tree is built. Each stage's output is kept and shown
whole when the stage ends (a build's and the Wine prefix's only when they
fail). At the end: a table of every stage's start, end, wall and CPU time
(its processes and those they waited for; daemons that left them, wineserver
and Xvfb, are not counted) and its tests, the load average, and the line
"N passed, M failed". Exit 1 when anything failed or no test ran; Ctrl-C
stops every stage, the Wine sessions of the test slots, and removes the
temporary files.

Environment: ORLAVEN_WINE_JOBS (default 4) Wine tests at a time;
ORLAVEN_TEST_START, ORLAVEN_TEST_LOAD (set by scripts/test) the run's start
(seconds since the epoch) and the load average then.
"""
import glob
import os
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field
from typing import Callable, Optional, Union

JOBS = len(os.sched_getaffinity(0))
WINE_JOBS = int(os.environ.get("ORLAVEN_WINE_JOBS", "4"))


def build(preset, *targets):
    """Configures and builds one tree of the presets."""
    target = f" --target {' '.join(targets)}" if targets else ""
    return ["bash", "-c", f"cmake --preset {preset} >/dev/null && cmake --build --preset {preset} -j{JOBS}{target}"]


def ctest(tree, *options):
    """A tree's tests; --no-tests=error: a label or filter that selects
    nothing is a failure, not a pass. The JUnit file is added by the runner."""
    return ["ctest", "--test-dir", tree, "--output-on-failure", "--no-tests=error", "--timeout", "300", *options]


def shell_scripts():
    """The tracked shell scripts: by name, or without an ending by their
    first line."""
    listed = subprocess.run(["git", "ls-files", "*.sh"], capture_output=True, text=True).stdout.split()
    for name in subprocess.run(["git", "ls-files", ".ci", "scripts", "bench", "tools", "tests"],
                               capture_output=True, text=True).stdout.split():
        if "." in os.path.basename(name):
            continue
        with open(name, "rb") as f:
            first = f.readline().decode("utf-8", "replace")
        if first.startswith("#!") and any(w in ("sh", "bash") or w.endswith(("/sh", "/bash"))
                                          for w in first[2:].split()):
            listed.append(name)
    return listed


def cpp_sources():
    return subprocess.run(["git", "ls-files", "*.cpp", "*.h"], capture_output=True, text=True).stdout.split()


@dataclass
class Stage:
    name: str
    title: str
    command: Union[list, Callable[[], list]]
    needs: tuple = ()    # stages that must have succeeded first (else this one fails, not run)
    after: tuple = ()    # stages that must have ended first, whatever their result
    nice: Union[int, str] = 0  # niceness, or "idle": a core only when nothing else wants one
    counts: Optional[str] = None  # "junit" (ctest), "status" (one test), "fuzz" (one a target), None
    shown: str = "always"  # "always", or "failed": the output only when the stage failed
    # Filled in by the runner.
    start: float = 0.0
    end: float = 0.0
    cpu: float = 0.0
    rc: Optional[int] = None
    passed: int = 0
    failed: int = 0
    log: str = ""
    pid: int = 0
    notes: list = field(default_factory=list)


# The plan. The build lane is the chain of build-* stages (each after the one
# before, at niceness 10): the simulator and the Windows tree first, as the
# Wine tests need only these two. The native lane is the chain style,
# test-native, test-tsan, then the fuzzers beside the release package: the
# package has no timed window and runs at the idle class, taking what the
# fuzzers (two cores for three rounds) leave, and it starts once the last tree
# is built, so it never holds the compiler cache's locks while a build waits.
STAGES = [
    Stage("wineprefix", "the Wine prefix that the test slots copy",
          ["bash", "-c", "source scripts/wine-env.sh && wine_env_cleanup"], shown="failed"),
    Stage("build-sim", "the simulator", build("native", "timeserver-sim"), nice=10, shown="failed"),
    Stage("build-windows", "the Windows tree", build("windows"), after=("build-sim",), nice=10,
          shown="failed"),
    Stage("build-native", "the native tree's test programs (clang, ASan, UBSan)",
          build("native", "orlaven_test_programs"), after=("build-windows",), nice=10, shown="failed"),
    Stage("build-tsan", "the concurrency tests under ThreadSanitizer, each source alone",
          build("tsan", "orlaven_test_programs"), after=("build-native",), nice=10, shown="failed"),
    Stage("build-fuzz", "the fuzz targets", build("fuzz"), after=("build-tsan",), nice=10, shown="failed"),
    Stage("test-windows", f"Windows tests under Wine, {WINE_JOBS} at a time",
          ctest("build/windows", f"-j{WINE_JOBS}"), needs=("build-windows", "build-sim", "wineprefix"),
          counts="junit"),
    Stage("style", "style: formatting (clang-format)",
          lambda: ["clang-format", "--dry-run", "-Werror", *cpp_sources()], nice=10, counts="status"),
    Stage("shellcheck", "style: shell scripts (shellcheck)", lambda: ["shellcheck", *shell_scripts()],
          after=("style",), nice=10, counts="status"),
    # Beside the Wine tests, whose waits have the first claim on the cores.
    Stage("test-native", "native tests (ASan, UBSan)", ctest("build/native", f"-j{JOBS}", "-LE", "package"),
          needs=("build-native",), after=("shellcheck",), nice=5, counts="junit"),
    Stage("test-tsan", "concurrency tests under ThreadSanitizer", ctest("build/tsan", f"-j{JOBS}", "-L", "concurrency"),
          needs=("build-tsan",), after=("test-native",), counts="junit"),
    Stage("test-package", "release package, built afresh and against the Windows tree",
          ctest("build/native", "-L", "package"), needs=("build-native", "build-windows"),
          after=("build-fuzz", "test-tsan"), nice="idle", counts="junit"),
    # Each fuzz target for 20 s from its seed corpus, two at a time.
    Stage("test-fuzz", "fuzz targets (clang, ASan and UBSan), 20 s each",
          ["bash", "scripts/fuzz", "-j", str(JOBS), "20"], needs=("build-fuzz",), after=("test-tsan",),
          nice=10, counts="fuzz"),
]


def junit_counts(path):
    """(passed, failed) from ctest's JUnit file: a test that did not run
    counts as failed, unless it said it cannot run here (ctest's Skipped)."""
    try:
        cases = list(ET.parse(path).getroot().iter("testcase"))
    except (OSError, ET.ParseError):
        return 0, 1  # no JUnit file: ctest itself failed
    passed = failed = 0
    for case in cases:
        status, skipped = case.get("status"), case.find("skipped")
        if status == "disabled":
            continue
        if status == "notrun" and skipped is not None and "SKIP" in skipped.get("message", "").upper():
            continue
        if status == "run" and case.find("failure") is None:
            passed += 1
        else:
            failed += 1  # failed, timed out, or not run (ctest's "Not Run")
    return passed, failed


def fuzz_counts(log, rc):
    """One test a target: its line ends "<n> executions <m> findings"."""
    ok = bad = 0
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            words = line.split()
            if len(words) >= 4 and words[-1] == "findings" and words[-3] == "executions" and words[-2].isdigit():
                if int(words[-2]) == 0:
                    ok += 1
                else:
                    bad += 1
    if rc != 0 and bad == 0:
        bad = 1  # the build itself failed
    return ok, bad


class Runner:
    def __init__(self, stages, work):
        self.stages = {s.name: s for s in stages}
        self.order = [s.name for s in stages]
        self.work = work
        self.running = {}  # pid -> (stage, its Popen: kept, so that subprocess never reaps it itself)
        for s in stages:
            for other in s.needs + s.after:
                if other not in self.stages:
                    sys.exit(f"stages.py: {s.name} waits for an unknown stage {other}")

    def ready(self, s):
        return all(self.stages[o].rc is not None for o in s.needs + s.after)

    def start(self, s):
        s.start = time.time()
        failed_needs = [o for o in s.needs if self.stages[o].rc != 0]
        s.log = os.path.join(self.work, s.name + ".log")
        if failed_needs:
            s.rc, s.end = 1, s.start
            s.notes.append(f"not run: {', '.join(failed_needs)} failed")
            if s.counts:
                s.failed = 1
            self.show(s)
            return
        command = s.command() if callable(s.command) else list(s.command)
        if s.counts == "junit":
            command += ["--output-junit", os.path.join(self.work, s.name + ".xml")]
        if s.nice == "idle":
            command = ["chrt", "-i", "0", *command]
        elif s.nice:
            command = ["nice", "-n", str(s.nice), *command]
        with open(s.log, "wb") as out:
            proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                    start_new_session=True)
        s.pid = proc.pid
        self.running[proc.pid] = (s, proc)

    def ended(self, s, status, usage):
        s.end = time.time()
        s.cpu = usage.ru_utime + usage.ru_stime
        s.rc = os.waitstatus_to_exitcode(status)
        self.running.pop(s.pid)[1].returncode = s.rc
        if s.counts == "junit":
            s.passed, s.failed = junit_counts(os.path.join(self.work, s.name + ".xml"))
            if s.rc != 0 and s.failed == 0:
                s.failed = 1  # failed without a failing test
        elif s.counts == "status":
            s.passed, s.failed = (1, 0) if s.rc == 0 else (0, 1)
        elif s.counts == "fuzz":
            s.passed, s.failed = fuzz_counts(s.log, s.rc)
        if s.rc != 0:
            s.notes.append(f"scripts/test: {s.name} failed (exit code {s.rc})")
        self.show(s)

    def show(self, s):
        if s.shown == "failed" and s.rc == 0:
            return
        print(f"== {s.title} ==", flush=True)  # before the log's bytes, written past the text layer
        if os.path.exists(s.log):
            with open(s.log, "rb") as f:
                sys.stdout.buffer.write(f.read())
        for note in s.notes:
            print(note)
        sys.stdout.flush()

    def run(self):
        while True:
            started = 0
            for name in self.order:
                s = self.stages[name]
                if s.rc is None and not s.pid and self.ready(s):
                    self.start(s)
                    started += 1
            if not self.running:
                if all(s.rc is not None for s in self.stages.values()):
                    return
                if not started:
                    sys.exit("stages.py: the stages wait for each other in a circle")
                continue  # stages that were not run let others start
            pid, status, usage = os.wait4(-1, 0)
            if pid in self.running:
                self.ended(self.running[pid][0], status, usage)

    def stop(self):
        for pid in list(self.running):
            try:
                os.killpg(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for pid in list(self.running):
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass
        self.running.clear()

    def report(self, t0, load_start):
        print()
        print("stage            start    end   wall    cpu (user+sys)  tests")
        total_cpu = 0.0
        for s in sorted(self.stages.values(), key=lambda s: s.start):
            total_cpu += s.cpu
            tests = f"{s.passed} passed, {s.failed} failed" if s.counts else ""
            print(f"{s.name:<16} {s.start - t0:6.0f} {s.end - t0:6.0f} {s.end - s.start:6.0f} s {s.cpu:6.0f} s  {tests}".rstrip())
        with open("/proc/loadavg") as f:
            load_end = " ".join(f.read().split()[:3])
        print(f"all: {time.time() - t0:.0f} s, {total_cpu:.0f} s of CPU in the stages;"
              f" load average {load_start} at the start, {load_end} at the end")
        passed = sum(s.passed for s in self.stages.values())
        failed = sum(s.failed for s in self.stages.values())
        print(f"{passed} passed, {failed} failed")
        return 0 if failed == 0 and passed > 0 else 1


def stop_wine_sessions():
    """The Wine sessions of the test slots that an interrupted test left."""
    for prefix in glob.glob("build/wineprefix-slot*"):
        if os.path.isdir(prefix):
            subprocess.run(["wineserver", "-k"], env={**os.environ, "WINEPREFIX": os.path.abspath(prefix)},
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    t0 = float(os.environ.get("ORLAVEN_TEST_START") or time.time())
    with open("/proc/loadavg") as f:
        load_start = os.environ.get("ORLAVEN_TEST_LOAD") or " ".join(f.read().split()[:3])
    with tempfile.TemporaryDirectory() as work:
        runner = Runner(STAGES, work)

        def interrupted(signum, frame):
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
            print("\nscripts/test: interrupted", flush=True)
            runner.stop()
            stop_wine_sessions()
            raise SystemExit(130)

        signal.signal(signal.SIGINT, interrupted)
        signal.signal(signal.SIGTERM, interrupted)
        runner.run()
        stop_wine_sessions()
        return runner.report(t0, load_start)


if __name__ == "__main__":
    sys.exit(main())
