#!/usr/bin/env python3
"""Reads the task definition that `Orlaven.exe /install` registers with a real
XML parser, for program paths that hold spaces, markup characters and Chinese,
and checks what the logon task must be: started at any user's logon, with the
highest available rights, as the Users group, this program in its own folder,
no time limit, not held back or stopped on battery.

Usage: check_logon_task_xml.py <dump-logon-task-xml executable>
"""
import subprocess
import sys
import xml.etree.ElementTree as ET

NS = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}

PATHS = [
    (r"C:\Program Files\Orlaven\Orlaven.exe", r"C:\Program Files\Orlaven"),
    (r"C:\R&D <lab> 'x' \"y\"\Orlaven.exe", r"C:\R&D <lab> 'x' \"y\""),
    ("D:\\时间同步\\Orlaven.exe", "D:\\时间同步"),
    (r"C:\Orlaven.exe", "C:\\"),
]

failures = []


def check(what, actual, expected):
    if actual != expected:
        failures.append(f"{what}: got {actual!r}, expected {expected!r}")


def text(root, path):
    found = root.findall(path, NS)
    if len(found) != 1:
        failures.append(f"{path}: {len(found)} elements, expected exactly one")
        return None
    return found[0].text


def main(dump):
    for program, folder in PATHS:
        raw = subprocess.run([dump, program.encode("utf-8")], check=True, capture_output=True).stdout
        root = ET.fromstring(raw)
        check(f"{program}: root element", root.tag, "{%s}Task" % NS["t"])
        triggers = list(root.find("t:Triggers", NS))
        check(f"{program}: triggers", [t.tag.split("}")[1] for t in triggers], ["LogonTrigger"])
        check(f"{program}: logon trigger names no user", triggers[0].find("t:UserId", NS), None)
        check(f"{program}: trigger enabled", text(root, "t:Triggers/t:LogonTrigger/t:Enabled"), "true")
        check(f"{program}: group", text(root, "t:Principals/t:Principal/t:GroupId"), "S-1-5-32-545")
        check(f"{program}: run level", text(root, "t:Principals/t:Principal/t:RunLevel"), "HighestAvailable")
        check(f"{program}: command", text(root, "t:Actions/t:Exec/t:Command"), program)
        check(f"{program}: folder", text(root, "t:Actions/t:Exec/t:WorkingDirectory"), folder)
        check(f"{program}: no arguments", root.find("t:Actions/t:Exec/t:Arguments", NS), None)
        check(f"{program}: one action", len(list(root.find("t:Actions", NS))), 1)
        check(f"{program}: time limit", text(root, "t:Settings/t:ExecutionTimeLimit"), "PT0S")
        check(f"{program}: battery start", text(root, "t:Settings/t:DisallowStartIfOnBatteries"), "false")
        check(f"{program}: battery stop", text(root, "t:Settings/t:StopIfGoingOnBatteries"), "false")
        check(f"{program}: enabled", text(root, "t:Settings/t:Enabled"), "true")
        principal = root.find("t:Principals/t:Principal", NS)
        check(f"{program}: actions run as the principal",
              root.find("t:Actions", NS).get("Context"), principal.get("id"))
    if failures:
        print("\n".join("FAIL " + f for f in failures))
        return 1
    print(f"task definition checked for {len(PATHS)} program paths")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
