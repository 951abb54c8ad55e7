#!/usr/bin/env python3
"""The release package: scripts/package's fresh build (in build/package) and
the same programs built in the Windows tree (build/windows, the windows preset:
another folder, the same flags) give the same zip and the same .msi byte for
byte; the zip holds the files in order (the .msi among them), under ASCII names; Debian's unzip
unpacks it and sha256sum -c SHA256SUMS verifies the result; the version
record of Orlaven.exe carries the version of the file VERSION; and the guide,
read with an HTML parser, has its sections and names every line of the log
catalogue (taken from the catalogue's own table).

Usage: check_package.py <repository root> <work folder>
Builds the Windows tree's four programs first (configuring it with the windows
preset if it is not configured). Prints the guide's headings.
"""
import hashlib
import html.parser
import importlib.util
import pathlib
import re
import shutil
import subprocess
import sys
import zipfile

EXPECTED = ["Orlaven.exe", "OrlavenService.exe", "OrlavenPanel.exe", "orlaven-check.exe", "Orlaven-guide.html",
            "orlaven-prometheus.cmd", "Orlaven-{version}-win64.msi", "SHA256SUMS"]
SECTIONS = ["Orlaven 做什么", "第一次运行与设置", "面板按钮与托盘菜单", "日志中的每一行", "退出密码",
            "在多台电脑上安装", "用 orlaven-check 检查服务器", "Prometheus 监控"]

failures = []


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + (f": {detail}" if detail and not ok else ""))
    if not ok:
        failures.append(what)


class GuideText(html.parser.HTMLParser):
    """The guide's visible text and its headings."""

    def __init__(self):
        super().__init__()
        self.text, self.headings, self._heading = [], [], None

    def handle_starttag(self, tag, attrs):
        if tag in ("h1", "h2", "h3"):
            self._heading = []

    def handle_endtag(self, tag):
        if tag in ("h1", "h2", "h3") and self._heading is not None:
            self.headings.append((tag, "".join(self._heading).strip()))
            self._heading = None

    def handle_data(self, data):
        self.text.append(data)
        if self._heading is not None:
            self._heading.append(data)


def catalogue(root):
    found = importlib.util.spec_from_file_location("gen_catalogue", root / "scripts" / "gen-catalogue.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.MESSAGES


def main(root, work):
    root, work = pathlib.Path(root), pathlib.Path(work)
    version = (root / "VERSION").read_text().split()[0]
    expected = [name.format(version=version) for name in EXPECTED]
    shutil.rmtree(work, ignore_errors=True)
    package = ["bash", str(root / "scripts" / "package")]
    subprocess.run(package + ["--dist", str(work / "fresh")], cwd=root, check=True)
    tree = root / "build" / "windows"
    if not (tree / "CMakeCache.txt").exists():
        subprocess.run(["cmake", "--preset", "windows"], cwd=root, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(tree), "--target", "Orlaven", "OrlavenService", "OrlavenPanel",
                    "orlaven-check"], cwd=root, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(package + ["--dist", str(work / "windows-tree"), "--tree", str(tree)], cwd=root, check=True)
    msis = [(work / run / f"Orlaven-{version}-win64.msi").read_bytes() for run in ("fresh", "windows-tree")]
    check(f"the fresh build and the Windows tree give the same .msi ({len(msis[0])} bytes)", msis[0] == msis[1])
    zips = [work / run / f"Orlaven-{version}-win64.zip" for run in ("fresh", "windows-tree")]
    first, second = (z.read_bytes() for z in zips)
    check(f"the fresh build and the Windows tree give the same zip ({len(first)} bytes, "
          f"sha256 {hashlib.sha256(first).hexdigest()[:16]}…)", first == second)
    if first != second:
        with zipfile.ZipFile(zips[0]) as a, zipfile.ZipFile(zips[1]) as b:
            print("differing entries:", [n for n in a.namelist() if n not in b.namelist() or a.read(n) != b.read(n)])

    unpacked = work / "unpacked"
    with zipfile.ZipFile(zips[0]) as z:
        check("the zip holds the eight files in order", z.namelist() == expected, z.namelist())
        check("every entry has the same fixed time", len({i.date_time for i in z.infolist()}) == 1)
        check("every entry name is ASCII, without the UTF-8 flag",
              all(i.filename.isascii() and not i.flag_bits & 0x800 for i in z.infolist()),
              [i.filename for i in z.infolist()])
    # Unpacked as an administrator on Linux would: Debian's unzip.
    unpacked.mkdir(parents=True)
    unzip = subprocess.run(["unzip", "-q", str(zips[0].resolve())], cwd=unpacked, capture_output=True, text=True)
    check("unzip unpacks the package", unzip.returncode == 0, unzip.stdout + unzip.stderr)
    check("unzip writes the files under their names",
          sorted(p.name for p in unpacked.iterdir()) == sorted(expected),
          sorted(p.name for p in unpacked.iterdir()))
    sums = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=unpacked, capture_output=True, text=True)
    check("sha256sum -c SHA256SUMS verifies", sums.returncode == 0, sums.stdout + sums.stderr)
    listed = [line.split("  ", 1)[1] for line in (unpacked / "SHA256SUMS").read_text().splitlines()]
    check("SHA256SUMS covers every other file", listed == expected[:-1], listed)
    check("the zip's .msi is the one beside it", (unpacked / expected[6]).read_bytes() == msis[0])

    exe = (unpacked / "Orlaven.exe").read_bytes()
    check(f"Orlaven.exe's version record says {version}", version.encode("utf-16-le") in exe)
    check("orlaven-prometheus.cmd has CR LF line ends",
          b"\r\n" in (unpacked / "orlaven-prometheus.cmd").read_bytes()
          and b"\n" not in (unpacked / "orlaven-prometheus.cmd").read_bytes().replace(b"\r\n", b""))

    guide = GuideText()
    page = (unpacked / "Orlaven-guide.html").read_text(encoding="utf-8")
    guide.feed(page)
    print("guide headings:")
    for tag, text in guide.headings:
        print(f"  {tag}: {text}")
    titles = [t for _, t in guide.headings]
    check("the guide has every section", all(s in titles for s in SECTIONS),
          [s for s in SECTIONS if s not in titles])
    text = "".join(guide.text)
    for key, body in catalogue(root):
        # Any address, any number and any reason text may stand for the arguments.
        pattern = (re.escape(body).replace(re.escape("%d.%d.%d.%d"), r"\S+").replace(re.escape("%d"), r"\S+")
                   .replace(re.escape("%s"), r"\S+"))
        check(f"the guide names the log line {key}", re.search(pattern, text) is not None, body)
    for word in ("/install", "/uninstall", "w32time", "--format prometheus", "orlaven-prometheus.cmd",
                 f"msiexec /i Orlaven-{version}-win64.msi /qn", "msiexec /x", "/l*v", "PRIMARYSERVER",
                 "BACKUPSERVER", "INTERVAL", "CORRECTION", "EXITPASSWORD", "组策略", "Intune",
                 "Configuration Manager", "start /wait", "--sign", "ORLAVEN_SIGN_PASSWORD", "3010", "1603"):
        check(f"the guide tells about {word}", word in text)
    titles3 = [t for tag, t in guide.headings if tag == "h3"]
    for title in ("组策略", "Intune", "Configuration Manager", "谁可以写哪里，为什么", "事件日志", "签名"):
        check(f"the guide has the part {title}", title in titles3, titles3)
    events = importlib.util.spec_from_file_location("gen_events", root / "scripts" / "gen-events.py")
    module = importlib.util.module_from_spec(events)
    events.loader.exec_module(module)
    for number, name, _, _, source, _, _ in module.EVENTS:
        check(f"the guide lists event {number} ({name}) with its text",
              f"<tr><td>{number}</td>" in page and module.event_text(source) in text)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
