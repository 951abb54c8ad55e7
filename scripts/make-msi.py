#!/usr/bin/env python3
"""Builds the Windows Installer package Orlaven-<version>-win64.msi from the
built programs with Debian's msitools: wixl compiles packaging/Orlaven.wxs,
then msibuild adds what wixl 0.101 does not write:

- MsiServiceConfig and MsiServiceConfigFailureActions (Windows Installer 5.0):
  the service's SID type, its one required privilege, its recovery, the same
  values /install passes to ChangeServiceConfig2 (src/service/service_config.h),
  and the MsiConfigureServices action that applies them;
- MsiLockPermissionsEx: the folder's access list, protected, so that an
  INSTALLDIR below a folder users may write (the root of C:) gets nothing from it;
- the event source's key removed with its component (Registry row named "-");
- EXITPASSWORD in MsiHiddenProperties and the configuring action's command
  line hidden (msidbCustomActionTypeHideTarget), so neither reaches a log;
- the public properties in SecureCustomProperties (a managed install passes
  only those to the installation's server side);
- RemoveExistingProducts right after InstallInitialize: an older version is
  removed whole before this one installs (wixl puts it after InstallFiles);
- the Restart Manager left out (MSIRESTARTMANAGERCONTROL=Disable): the
  package's own actions end and restart the panels of every session.

The same inputs give the same bytes: the product code follows the version
(each version is a new product, for major upgrades), the package code the
version and the files' contents, the cabinet's file times and the summary's
times are the given epoch (wixl and msibuild run under faketime, frozen,
and without address randomisation, setarch -R).

The package's ProductVersion is VERSION's four fields folded into three
(product_version below): Apps & features shows 1.0.1 for 1.0.0.1.

Usage: make-msi.py <out.msi> <version> <files folder> <icon.ico> <category count> <epoch>
The files folder holds Orlaven.exe, OrlavenService.exe, OrlavenPanel.exe,
orlaven-check.exe, orlaven-prometheus.cmd and Orlaven-guide.html.
"""
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

ROOT = pathlib.Path(__file__).resolve().parent.parent
FILES = ["Orlaven.exe", "OrlavenService.exe", "OrlavenPanel.exe", "orlaven-check.exe",
         "orlaven-prometheus.cmd", "Orlaven-guide.html"]
# Product and package codes are name-based (RFC 4122 version 5) in this namespace.
NAMESPACE = uuid.UUID("0fb35d14-920b-4c5b-8be4-96a39a491f3c")

# The service's SID (S-1-5-80-...) of TrustedInstaller, the servicing stack's own.
TRUSTED_INSTALLER = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
# SYSTEM, Administrators and TrustedInstaller full control; Users read and
# execute (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE = 0x1200a9); protected
# (P), inherited by every file and folder below (OICI).
FOLDER_SDDL = ("D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;%s)(A;OICI;0x1200a9;;;BU)"
               % TRUSTED_INSTALLER)

# msidbServiceConfigEventInstall | msidbServiceConfigEventReinstall.
SERVICE_CONFIG_EVENTS = 1 | 4
# "CustomAction Table": msidbCustomActionTypeHideTarget.
HIDE_TARGET = 0x2000


def product_version(version):
    """VERSION's a.b.c.d as the package's a.b.(256 c + d): Windows Installer
    compares only the first three fields of ProductVersion (the fourth is
    ignored when it looks for the versions to upgrade), each at most
    255.255.65535, so 1.0.0.2 must become a higher three-field version than
    1.0.0.1 (1.0.2 against 1.0.1), and 1.0.1.0 higher still (1.0.256)."""
    a, b, c, d = (int(x) for x in version.split("."))
    if a > 255 or b > 255 or c > 255 or d > 255:
        raise SystemExit("make-msi: VERSION %s: each field must be at most 255" % version)
    return "%d.%d.%d" % (a, b, 256 * c + d)


def main(argv):
    if len(argv) != 6:
        raise SystemExit(__doc__)
    out, version, folder, icon, categories, epoch = argv
    out = pathlib.Path(out).resolve()
    folder = pathlib.Path(folder)
    digest = hashlib.sha256(version.encode())
    for name in FILES:
        digest.update(name.encode() + b"\0" + (folder / name).read_bytes())
    product = str(uuid.uuid5(NAMESPACE, "product " + version)).upper()
    package = str(uuid.uuid5(NAMESPACE, "package " + digest.hexdigest())).upper()

    stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(max(int(epoch), 315532800)))
    env = dict(os.environ, TZ="UTC")
    with tempfile.TemporaryDirectory() as stage:
        stage = pathlib.Path(stage)
        (stage / "bin").mkdir()
        for name in FILES:
            shutil.copyfile(folder / name, stage / "bin" / name)
        shutil.copyfile(icon, stage / "bin" / "orlaven.ico")
        for f in (stage / "bin").iterdir():
            os.utime(f, (int(epoch), int(epoch)))
        # wixl takes the sources' paths relative to the folder it runs in.
        wxs = (ROOT / "packaging" / "Orlaven.wxs").read_text(encoding="utf-8")
        wxs = wxs.replace("$(var.Bin)/", "bin/").replace("$(var.Icon)", "bin/orlaven.ico")
        (stage / "Orlaven.wxs").write_text(wxs, encoding="utf-8")
        msi = stage / "Orlaven.msi"
        # An absolute time without "@" stands still: every time read is the
        # epoch. wixl orders some rows by where their objects lie in memory:
        # setarch -R turns off address randomisation for the same order every run.
        faketime = ["setarch", "-R", "faketime", "-f", stamp]
        subprocess.run(faketime + ["wixl", "-a", "x64", "-D", "Version=" + product_version(version),
                                   "-D", "ProductCode=" + product, "-D", "CategoryCount=" + categories,
                                   "-o", str(msi), "Orlaven.wxs"], cwd=stage, check=True, env=env,
                       stderr=subprocess.DEVNULL)
        msibuild = faketime + ["msibuild"]

        def query(q):
            subprocess.run(msibuild + [str(msi), "-q", q], check=True, env=env)

        # InstallInitialize is 1500: the upgrade's panel ending and the older
        # version's removal run as SYSTEM in this installation's script.
        for action, place in (("OrlavenEndPanelsKeep", 1501), ("RemoveExistingProducts", 1502),
                              ("OrlavenEndPanels", 1890), ("OrlavenConfigure", 5801), ("OrlavenStartPanels", 5901)):
            query("UPDATE `InstallExecuteSequence` SET `Sequence`=%d WHERE `Action`='%s'" % (place, action))
        query("INSERT INTO `InstallExecuteSequence` (`Action`,`Sequence`) VALUES ('MsiConfigureServices',5850)")
        query("UPDATE `CustomAction` SET `Type`=%d WHERE `Action`='OrlavenConfigure'" % (3090 | HIDE_TARGET))
        query("INSERT INTO `Property` (`Property`,`Value`) VALUES ('MsiHiddenProperties','EXITPASSWORD')")
        query("INSERT INTO `Property` (`Property`,`Value`) VALUES ('MSIRESTARTMANAGERCONTROL','Disable')")
        query("UPDATE `Property` SET `Value`='BACKUPSERVER;CORRECTION;EXITPASSWORD;INTERVAL;PRIMARYSERVER;"
              "WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED' WHERE `Property`='SecureCustomProperties'")
        query("INSERT INTO `Registry` (`Registry`,`Root`,`Key`,`Name`,`Component_`) VALUES ('EventSourceKey',2,"
              "'SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Orlaven','-','Service')")
        query("CREATE TABLE `MsiServiceConfig` (`MsiServiceConfig` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL, "
              "`Event` SHORT NOT NULL, `ConfigType` LONG NOT NULL, `Argument` CHAR(0), "
              "`Component_` CHAR(72) NOT NULL PRIMARY KEY `MsiServiceConfig`)")
        # SERVICE_CONFIG_SERVICE_SID_INFO 5 (SERVICE_SID_TYPE_UNRESTRICTED 1),
        # SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO 6 (the list, [~] between names),
        # SERVICE_CONFIG_FAILURE_ACTIONS_FLAG 4 (1: a stop with an error counts).
        for key, kind, argument in (("OrlavenSidType", 5, "1"), ("OrlavenPrivileges", 6, "SeSystemtimePrivilege"),
                                    ("OrlavenFailureFlag", 4, "1")):
            query("INSERT INTO `MsiServiceConfig` (`MsiServiceConfig`,`Name`,`Event`,`ConfigType`,`Argument`,"
                  "`Component_`) VALUES ('%s','Orlaven',%d,%d,'%s','Service')"
                  % (key, SERVICE_CONFIG_EVENTS, kind, argument))
        query("CREATE TABLE `MsiServiceConfigFailureActions` (`MsiServiceConfigFailureActions` CHAR(72) NOT NULL, "
              "`Name` CHAR(255) NOT NULL, `Event` SHORT NOT NULL, `ResetPeriod` LONG, `RebootMessage` CHAR(0), "
              "`Command` CHAR(0), `Actions` CHAR(0), `DelayActions` CHAR(0), `Component_` CHAR(72) NOT NULL "
              "PRIMARY KEY `MsiServiceConfigFailureActions`)")
        # Restart (SC_ACTION_RESTART 1) after 10 s, 10 s, 60 s; the count starts again after a day.
        query("INSERT INTO `MsiServiceConfigFailureActions` (`MsiServiceConfigFailureActions`,`Name`,`Event`,"
              "`ResetPeriod`,`Actions`,`DelayActions`,`Component_`) VALUES ('OrlavenRecovery','Orlaven',%d,86400,"
              "'1[~]1[~]1','10000[~]10000[~]60000','Service')" % SERVICE_CONFIG_EVENTS)
        query("CREATE TABLE `MsiLockPermissionsEx` (`MsiLockPermissionsEx` CHAR(72) NOT NULL, "
              "`LockObject` CHAR(72) NOT NULL, `Table` CHAR(32) NOT NULL, `SDDL` CHAR(0) NOT NULL, "
              "`Condition` CHAR(255) PRIMARY KEY `MsiLockPermissionsEx`)")
        query("INSERT INTO `MsiLockPermissionsEx` (`MsiLockPermissionsEx`,`LockObject`,`Table`,`SDDL`) VALUES "
              "('InstallFolder','INSTALLDIR','CreateFolder','%s')" % FOLDER_SDDL)
        subprocess.run(msibuild + [str(msi), "-s", "Orlaven " + version, "Orlaven", "x64;2052",
                                   "{%s}" % package], check=True, env=env)
        shutil.copyfile(msi, out)
    print(out)


if __name__ == "__main__":
    main(sys.argv[1:])
