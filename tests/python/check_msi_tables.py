#!/usr/bin/env python3
"""The Windows Installer package's tables, read back with msiinfo, against the
forms Microsoft documents for them. Wine's msiexec applies none of
MsiServiceConfig, MsiServiceConfigFailureActions, MsiLockPermissionsEx or
MsiHiddenProperties, so this is where they are proven; the Wine scenario
package_install shows the rest at work.

Usage: check_msi_tables.py <repository root> <Windows build tree> <work folder>
(builds the package from the tree's programs with scripts/package --tree)
"""
import pathlib
import re
import shutil
import subprocess
import sys

failures = []


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + (f": {detail}" if detail and not ok else ""))
    if not ok:
        failures.append(what)


def table(msi, name):
    """The rows of `name` as dicts of column to text ("msiinfo export": an IDT
    file, tab-separated: column names, types, table name and keys, rows)."""
    out = subprocess.run(["msiinfo", "export", str(msi), name], capture_output=True, check=True).stdout
    lines = out.decode("utf-8").split("\r\n") if b"\r\n" in out else out.decode("utf-8").split("\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


# "ServiceInstall Table": ServiceType, StartType, ErrorControl.
SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL = 0x10, 0x2, 0x1
# "ServiceControl Table": Event bits.
EVENT_START, EVENT_STOP, EVENT_DELETE = 0x1, 0x2, 0x8
EVENT_UNINSTALL_START, EVENT_UNINSTALL_STOP, EVENT_UNINSTALL_DELETE = 0x10, 0x20, 0x80
# "MsiServiceConfig Table": ConfigType values; Event bits.
SID_INFO, REQUIRED_PRIVILEGES, FAILURE_ACTIONS_FLAG = 5, 6, 4
CONFIG_INSTALL, CONFIG_UNINSTALL, CONFIG_REINSTALL = 1, 2, 4
# "Custom Action Types": type 18 (an EXE installed with the product, by its
# File key) and the "Custom Action In-Script Execution Options" and
# "Custom Action Return Processing Options".
TYPE_EXE_FILE, CONTINUE, IN_SCRIPT, NO_IMPERSONATE, HIDE_TARGET = 0x12, 0x40, 0x400, 0x800, 0x2000
# "Upgrade Table": Attributes.
MIGRATE_FEATURES, ONLY_DETECT, INCLUDE_MAXIMUM = 0x1, 0x2, 0x200
# "Component Table": msidbComponentAttributes64bit.
COMPONENT_64BIT = 0x100
# "File Access Rights Constants".
FILE_WRITE_DATA, FILE_APPEND_DATA, FILE_WRITE_EA, FILE_WRITE_ATTRIBUTES = 0x2, 0x4, 0x10, 0x100
DELETE, WRITE_DAC, WRITE_OWNER = 0x10000, 0x40000, 0x80000
GENERIC_ALL, GENERIC_WRITE = 0x10000000, 0x40000000
WRITES = (FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC
          | WRITE_OWNER | GENERIC_ALL | GENERIC_WRITE)
TRUSTED_INSTALLER = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"


def service_config(root):
    """The failure actions and reset period /install passes (src/service/service_config.h)."""
    text = (root / "src" / "service" / "service_config.h").read_text(encoding="utf-8")
    actions = re.search(r"failureActions = \{(.*?)\};", text).group(1)
    pairs = [tuple(int(x) for x in p) for p in re.findall(r"\{(\d+), (\d+)\}", actions)]
    reset = int(re.search(r"failureResetSeconds = (\d+);", text).group(1))
    privileges = re.search(r"requiredPrivileges = \{(.*?)\};", text).group(1)
    return pairs, reset, re.findall(r'u"(\w+)"', privileges)


def main(root, tree, work):
    root, work = pathlib.Path(root), pathlib.Path(work)
    shutil.rmtree(work, ignore_errors=True)
    subprocess.run(["bash", str(root / "scripts" / "package"), "--tree", str(tree), "--dist", str(work)],
                   cwd=root, check=True, stdout=subprocess.DEVNULL)
    version = (root / "VERSION").read_text().split()[0]
    msi = work / f"Orlaven-{version}-win64.msi"

    info = subprocess.run(["msiinfo", "suminfo", str(msi)], capture_output=True, text=True, check=True).stdout
    check("the summary's template is x64 (a 64-bit package), Chinese (PRC)", "Template: x64;2052" in info, info)
    check("it needs Windows Installer 5.0 (MsiServiceConfig)", re.search(r"Version: (\d+)", info).group(1) == "500")

    props = {r["Property"]: r["Value"] for r in table(msi, "Property")}
    check("per machine: ALLUSERS=1", props.get("ALLUSERS") == "1")
    a, b, c, d = (int(x) for x in version.split("."))
    check("ProductVersion is VERSION in three fields (the fourth is not compared)",
          props.get("ProductVersion") == f"{a}.{b}.{256 * c + d}", props.get("ProductVersion"))
    check("EXITPASSWORD is in MsiHiddenProperties", "EXITPASSWORD" in props.get("MsiHiddenProperties", "").split(";"))
    secure = props.get("SecureCustomProperties", "").split(";")
    for name in ("PRIMARYSERVER", "BACKUPSERVER", "INTERVAL", "CORRECTION", "EXITPASSWORD", "WIX_UPGRADE_DETECTED",
                 "WIX_DOWNGRADE_DETECTED"):
        check(f"{name} is a secure (restricted public) property", name in secure, secure)
    check("Apps & features: no Change button (ARPNOMODIFY)", props.get("ARPNOMODIFY") == "1")
    check("the Restart Manager is left out (the package ends the panels itself)",
          props.get("MSIRESTARTMANAGERCONTROL") == "Disable")
    guid = re.compile(r"^\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}$")
    for name in ("ProductCode", "UpgradeCode"):
        check(f"{name} is a GUID in upper case", guid.match(props.get(name, "")) is not None, props.get(name))

    dirs = {r["Directory"]: r for r in table(msi, "Directory")}
    check("INSTALLDIR is Orlaven below ProgramFiles64Folder",
          dirs.get("INSTALLDIR", {}).get("Directory_Parent") == "ProgramFiles64Folder"
          and dirs["INSTALLDIR"].get("DefaultDir") == "Orlaven")
    check("ProgramFiles64Folder lies below TARGETDIR",
          dirs.get("ProgramFiles64Folder", {}).get("Directory_Parent") == "TARGETDIR")
    components = {r["Component"]: r for r in table(msi, "Component")}
    check("every component is 64-bit, with an upper-case GUID",
          all(int(r["Attributes"]) & COMPONENT_64BIT and guid.match(r["ComponentId"]) for r in components.values()))
    files = {r["File"]: r for r in table(msi, "File")}
    check("the six files", sorted(r["FileName"] for r in files.values()) == sorted(
        ["Orlaven.exe", "OrlavenService.exe", "OrlavenPanel.exe", "orlaven-check.exe", "orlaven-prometheus.cmd",
         "Orlaven-guide.html"]), [r["FileName"] for r in files.values()])
    check("every file lies in INSTALLDIR", all(components[r["Component_"]]["Directory_"] == "INSTALLDIR"
                                               for r in files.values()))

    (service,) = table(msi, "ServiceInstall")
    check("ServiceInstall: the service Orlaven", service["Name"] == "Orlaven")
    check("... in a process of its own, started at boot, normal error control",
          (int(service["ServiceType"]), int(service["StartType"]), int(service["ErrorControl"]) & 0x7FFF)
          == (SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL))
    check("... as LOCAL SERVICE, with no password", service["StartName"] == r"NT AUTHORITY\LocalService"
          and service["Password"] == "")
    check("... without arguments", service["Arguments"] == "")
    key = components[service["Component_"]]["KeyPath"]
    check("... its image the key file OrlavenService.exe", files[key]["FileName"] == "OrlavenService.exe")
    (control,) = table(msi, "ServiceControl")
    event = int(control["Event"])
    check("ServiceControl: started and stopped on install, stopped and deleted on removal, waited for",
          control["Name"] == "Orlaven" and event == EVENT_START | EVENT_STOP | EVENT_UNINSTALL_STOP
          | EVENT_UNINSTALL_DELETE and control["Wait"] == "1", control)

    config = {int(r["ConfigType"]): r for r in table(msi, "MsiServiceConfig")}
    actions, reset, privileges = service_config(root)
    check("MsiServiceConfig: an unrestricted service SID", config.get(SID_INFO, {}).get("Argument") == "1")
    check("... the required privileges of /install", config.get(REQUIRED_PRIVILEGES, {}).get("Argument", "")
          .split("[~]") == privileges, config.get(REQUIRED_PRIVILEGES))
    check("... failure actions also on a stop with an error", config.get(FAILURE_ACTIONS_FLAG, {}).get("Argument") == "1")
    check("... each for the service Orlaven on install and repair, its component's",
          all(r["Name"] == "Orlaven" and int(r["Event"]) == CONFIG_INSTALL | CONFIG_REINSTALL
              and r["Component_"] == service["Component_"] for r in config.values()))
    (failure,) = table(msi, "MsiServiceConfigFailureActions")
    check("MsiServiceConfigFailureActions: the actions and delays of /install",
          list(zip((int(x) for x in failure["Actions"].split("[~]")),
                   (int(x) for x in failure["DelayActions"].split("[~]")))) == actions, failure)
    check("... the reset period of /install", int(failure["ResetPeriod"]) == reset)

    sequence = {r["Action"]: int(r["Sequence"]) for r in table(msi, "InstallExecuteSequence")}
    check("MsiConfigureServices runs after InstallServices, before StartServices",
          sequence["InstallServices"] < sequence.get("MsiConfigureServices", 0) < sequence["StartServices"])
    check("an older version is removed whole first: RemoveExistingProducts right after InstallInitialize",
          sequence["InstallInitialize"] < sequence["RemoveExistingProducts"] < sequence["ProcessComponents"])
    check("the upgrade's panels end before the older version goes",
          sequence["InstallInitialize"] < sequence["OrlavenEndPanelsKeep"] < sequence["RemoveExistingProducts"])
    check("a removal's panels end before StopServices", sequence["OrlavenEndPanels"] < sequence["StopServices"])
    check("the configuration is written after InstallServices, before StartServices",
          sequence["InstallServices"] < sequence["OrlavenConfigure"] < sequence["StartServices"])
    check("the panels start again after StartServices, before InstallFinalize",
          sequence["StartServices"] < sequence["OrlavenStartPanels"] < sequence["InstallFinalize"])
    actions_table = {r["Action"]: r for r in table(msi, "CustomAction")}
    for name, action in actions_table.items():
        kind = int(action["Type"])
        check(f"{name}: Orlaven.exe installed by the package, deferred, as SYSTEM",
              kind & 0x3F == TYPE_EXE_FILE and kind & IN_SCRIPT and kind & NO_IMPERSONATE
              and files[action["Source"]]["FileName"] == "Orlaven.exe", kind)
        carries_password = "[EXITPASSWORD]" in action["Target"]
        check(f"{name}: its command line is kept out of the log when it carries EXITPASSWORD",
              not carries_password or kind & HIDE_TARGET)
    check("the configuring action's failure fails the installation (1603)",
          not int(actions_table["OrlavenConfigure"]["Type"]) & CONTINUE)
    check("the panels' actions never fail it", all(int(actions_table[a]["Type"]) & CONTINUE for a in
                                                   ("OrlavenEndPanels", "OrlavenEndPanelsKeep", "OrlavenStartPanels")))

    upgrades = table(msi, "Upgrade")
    newer = [r for r in upgrades if r["ActionProperty"] == "WIX_UPGRADE_DETECTED"]
    older = [r for r in upgrades if r["ActionProperty"] == "WIX_DOWNGRADE_DETECTED"]
    check("Upgrade: every lower version (below this one) is found and removed",
          len(newer) == 1 and newer[0]["VersionMin"] == "" and newer[0]["VersionMax"] == props["ProductVersion"]
          and not int(newer[0]["Attributes"]) & (ONLY_DETECT | INCLUDE_MAXIMUM) and newer[0]["Remove"] == "",
          newer)
    check("... a higher one only detected", len(older) == 1 and older[0]["VersionMin"] == props["ProductVersion"]
          and int(older[0]["Attributes"]) & ONLY_DETECT, older)
    conditions = [r["Condition"] for r in table(msi, "LaunchCondition")]
    check("... and then refused (a launch condition)", "NOT WIX_DOWNGRADE_DETECTED" in conditions, conditions)
    check("... both rows of this package's upgrade code",
          all(r["UpgradeCode"] == props["UpgradeCode"] for r in upgrades))

    registry = table(msi, "Registry")
    run = [r for r in registry if r["Key"] == r"Software\Microsoft\Windows\CurrentVersion\Run"]
    check("the panel's logon start: HKLM Run, OrlavenPanel, its path quoted",
          len(run) == 1 and run[0]["Root"] == "2" and run[0]["Name"] == "OrlavenPanel"
          and run[0]["Value"] == '"[#%s]"' % next(k for k, f in files.items() if f["FileName"] == "OrlavenPanel.exe"),
          run)
    source = {r["Name"]: r for r in registry
              if r["Key"] == r"SYSTEM\CurrentControlSet\Services\EventLog\Application\Orlaven"}
    service_file = "[#%s]" % key
    check("the event source: messages and categories in OrlavenService.exe",
          source.get("EventMessageFile", {}).get("Value") == service_file
          and source.get("CategoryMessageFile", {}).get("Value") == service_file, source)
    categories = subprocess.run([sys.executable, str(root / "scripts" / "gen-events.py"), "--category-count"],
                                capture_output=True, text=True, check=True).stdout.strip()
    check(f"... CategoryCount {categories}, TypesSupported error, warning and information (7)",
          source.get("CategoryCount", {}).get("Value") == "#" + categories
          and source.get("TypesSupported", {}).get("Value") == "#7")
    check("... its key removed with its component ('-')", source.get("-", {}).get("Value", "") == ""
          and "-" in source)
    check("... all in the service's component, HKLM",
          all(r["Component_"] == service["Component_"] and r["Root"] == "2" for r in source.values()))

    (lock,) = table(msi, "MsiLockPermissionsEx")
    check("MsiLockPermissionsEx: the folder INSTALLDIR, through CreateFolder",
          lock["LockObject"] == "INSTALLDIR" and lock["Table"] == "CreateFolder")
    check("... its CreateFolder row exists", any(r["Directory_"] == "INSTALLDIR" for r in table(msi, "CreateFolder")))
    sddl = lock["SDDL"]
    check("... protected: nothing inherited from the folder above", sddl.startswith("D:P"), sddl)
    named = {"FA": 0x1F01FF}
    for ace in re.findall(r"\(([^()]*)\)", sddl):
        kind, flags, rights, _, _, sid = ace.split(";")
        mask = named.get(rights, int(rights, 16) if rights.startswith("0x") else None)
        writes = mask is None or mask & WRITES
        check(f"... {sid}: an allow entry inherited by files and folders, writing only if an administrator",
              kind == "A" and "OI" in flags and "CI" in flags and (not writes or sid in ("SY", "BA", TRUSTED_INSTALLER)),
              ace)
    check("... users may read and run the programs", "(A;OICI;0x1200a9;;;BU)" in sddl)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
