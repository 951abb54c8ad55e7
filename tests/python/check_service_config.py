#!/usr/bin/env python3
"""Reads what `Orlaven.exe /install` passes to the service control manager,
and the access lists of the channel and of Orlaven.log, as data, and checks
them against the forms Microsoft documents. Wine enforces none of this
(accounts, privileges, access lists), so this is where it is proven.

Usage: check_service_config.py <dump-service-config executable>
"""
import json
import re
import subprocess
import sys

# winsvc.h / winnt.h values, as the documentation pages name them.
# "CreateServiceW function (winsvc.h)": dwServiceType, dwStartType, dwErrorControl.
SERVICE_WIN32_OWN_PROCESS = 0x10
SERVICE_AUTO_START = 0x2
SERVICE_ERROR_NORMAL = 0x1
# "SERVICE_SID_INFO structure (winsvc.h)".
SERVICE_SID_TYPE_UNRESTRICTED = 0x1
# "SC_ACTION structure (winsvc.h)".
SC_ACTION_RESTART = 1
# "File Security and Access Rights" / "File Access Rights Constants".
FILE_READ_DATA, FILE_WRITE_DATA, FILE_APPEND_DATA = 0x1, 0x2, 0x4
FILE_CREATE_PIPE_INSTANCE = 0x4  # "Named Pipe Security and Access Rights": same value as FILE_APPEND_DATA
FILE_GENERIC_READ = 0x120089
FILE_GENERIC_WRITE = 0x120116
DELETE, READ_CONTROL, WRITE_DAC, WRITE_OWNER = 0x10000, 0x20000, 0x40000, 0x80000

FOLDERS = [
    r"C:\Program Files\Orlaven",
    "D:\\时间 同步\\Orlaven 程序",
    r"C:\Orlaven",
]

failures = []


def check(what, actual, expected):
    if actual != expected:
        failures.append(f"{what}: got {actual!r}, expected {expected!r}")


def aces(sddl):
    """ "ACE Strings": ace_type;ace_flags;rights;object_guid;inherit_object_guid;account_sid"""
    return [tuple(a.split(";")) for a in re.findall(r"\(([^()]*)\)", sddl)]


def rights(field):
    named = {"FA": 0x1F01FF}  # "ACE Strings": FA = FILE_ALL_ACCESS
    return named[field] if field in named else int(field, 16)


def main(dump):
    for folder in FOLDERS:
        c = json.loads(subprocess.run([dump, folder.encode("utf-8")], check=True, capture_output=True).stdout)
        check("service name", c["name"], "Orlaven")
        check("display name is Chinese", bool(re.search("[\u4e00-\u9fff]", c["displayName"])), True)
        check("description is Chinese", bool(re.search("[\u4e00-\u9fff]", c["description"])), True)
        check("type: own process", c["serviceType"], SERVICE_WIN32_OWN_PROCESS)
        check("start: automatic at boot", c["startType"], SERVICE_AUTO_START)
        check("error control", c["errorControl"], SERVICE_ERROR_NORMAL)
        # "LocalService Account": the name must be NT AUTHORITY\LocalService, whatever the locale.
        check("account", c["account"], "NT AUTHORITY\\LocalService")
        check("service SID type", c["sidType"], SERVICE_SID_TYPE_UNRESTRICTED)
        # "SERVICE_REQUIRED_PRIVILEGES_INFOW structure (winsvc.h)": a multi-string, each
        # name ends in a NUL and the list in one more. Only the clock's privilege.
        check("required privileges", c["requiredPrivileges"], "SeSystemtimePrivilege\0\0")
        # "SERVICE_FAILURE_ACTIONSW structure (winsvc.h)": restart on every failure.
        check("recovery actions", [a[0] for a in c["failureActions"]], [SC_ACTION_RESTART] * 3)
        check("recovery delays within a minute", all(0 < a[1] <= 60000 for a in c["failureActions"]), True)
        check("failure count reset (s)", c["failureResetSeconds"], 86400)
        # "SERVICE_FAILURE_ACTIONS_FLAG structure (winsvc.h)".
        check("stops with an error count as failures", c["failureActionsOnNonCrashFailures"], True)
        # "CreateServiceW function (winsvc.h)", lpBinaryPathName: a path with spaces must be
        # quoted, or the manager may run a prefix of it.
        check(f"{folder}: image path quoted", c["imagePath"], '"' + folder + '\\OrlavenService.exe"')
        check(f"{folder}: panel Run value quoted", c["panelRunValue"], '"' + folder + '\\OrlavenPanel.exe"')

        # "SID Strings" / "Service SIDs": S-1-5-80 and five sub-authorities.
        sid = c["serviceSid"]
        check("service SID form", bool(re.fullmatch(r"S-1-5-80(-\d+){5}", sid)), True)

        # "Security Descriptor String Format": D:P protects the list from inheritance.
        pipe, _, label = c["pipeSddl"].partition("S:")
        check("pipe DACL protected, no owner or group given", pipe.startswith("D:P("), True)
        # "ACE Strings": ML a mandatory label entry, NW no write up; "SID Strings": ME medium
        # mandatory level. "Mandatory Integrity Control": a medium label lets the panels
        # (medium) write to a pipe a service (system integrity) created, nothing below them.
        check("pipe: a medium integrity label, no write up", aces(label), [("ML", "", "NW", "", "", "ME")])
        entries = aces(pipe)
        check("pipe: only allow entries without inheritance flags",
              sorted({(t, f) for t, f, *_ in entries}), [("A", "")])
        by_sid = {e[5]: rights(e[2]) for e in entries}
        # "SID Strings": SY LocalSystem, BA builtin Administrators, IU interactive users.
        check("pipe: who is named", sorted(by_sid), sorted(["SY", "BA", "IU", sid]))
        for full in ("SY", "BA", sid):
            check(f"pipe: {full} full control", by_sid.get(full), 0x1F01FF)
        user = by_sid.get("IU", 0)
        check("pipe: users read the state", user & FILE_GENERIC_READ, FILE_GENERIC_READ)
        check("pipe: users write requests", user & FILE_WRITE_DATA, FILE_WRITE_DATA)
        check("pipe: users cannot create instances", user & FILE_CREATE_PIPE_INSTANCE, 0)
        check("pipe: users cannot change or delete it", user & (DELETE | WRITE_DAC | WRITE_OWNER), 0)
        check("pipe: users get nothing more", user, FILE_GENERIC_READ | FILE_WRITE_DATA)
        check("pipe: no network, anonymous or everyone entry",
              [s for s in by_sid if s in ("NU", "AN", "WD", "AU", "BU")], [])

        log = aces(c["logFileAce"])
        check("log entry: one allow entry for the service SID, not inherited", [(e[0], e[1], e[5]) for e in log],
              [("A", "", sid)])
        check("log entry: read and write, nothing more", rights(log[0][2]), FILE_GENERIC_READ | FILE_GENERIC_WRITE)
        check("log entry: no delete or access-list change", rights(log[0][2]) & (DELETE | WRITE_DAC | WRITE_OWNER), 0)
    if failures:
        print("\n".join("FAIL " + f for f in failures))
        return 1
    print(f"service configuration and access lists checked for {len(FOLDERS)} folders")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
