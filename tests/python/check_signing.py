#!/usr/bin/env python3
"""scripts/package --sign: with a code-signing certificate this test makes
(openssl, self-signed, in a PKCS#12 file with a password that holds a space
and a '|'), the four programs in the zip, the same four inside the .msi
(msiextract) and the .msi itself carry an Authenticode signature that
osslsigncode verify accepts against that certificate; a signed program with
one byte changed is refused; the password appears in no file of the release
package; and without --sign nothing is signed.

Usage: check_signing.py <repository root> <Windows build tree> <work folder>
"""
import os
import pathlib
import shutil
import subprocess
import sys
import zipfile

PROGRAMS = ["Orlaven.exe", "OrlavenService.exe", "OrlavenPanel.exe", "orlaven-check.exe"]
PASSWORD = "test pw|1"
failures = []


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + (f": {detail}" if detail and not ok else ""))
    if not ok:
        failures.append(what)


def verify(path, cert):
    r = subprocess.run(["osslsigncode", "verify", "-in", str(path), "-CAfile", str(cert)],
                       capture_output=True, text=True)
    return r.returncode == 0 and "Signature verification: ok" in r.stdout, r.stdout + r.stderr


def main(root, tree, work):
    root, work = pathlib.Path(root), pathlib.Path(work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    key, cert, pfx = work / "key.pem", work / "cert.pem", work / "signer.pfx"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=Orlaven test signer", "-addext", "extendedKeyUsage=codeSigning",
                    "-addext", "keyUsage=digitalSignature"], check=True, capture_output=True)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", pfx,
                    "-passout", "pass:" + PASSWORD], check=True, capture_output=True)
    version = (root / "VERSION").read_text().split()[0]
    package = ["bash", str(root / "scripts" / "package"), "--tree", str(tree)]

    env = dict(os.environ)
    env.pop("ORLAVEN_SIGN_PASSWORD", None)
    r = subprocess.run(package + ["--dist", str(work / "nopass"), "--sign", str(pfx)], cwd=root, env=env,
                       capture_output=True, text=True)
    check("--sign without ORLAVEN_SIGN_PASSWORD is refused", r.returncode == 2, r.stdout + r.stderr)

    env["ORLAVEN_SIGN_PASSWORD"] = PASSWORD
    subprocess.run(package + ["--dist", str(work / "signed"), "--sign", str(pfx)], cwd=root, env=env,
                   check=True, stdout=subprocess.DEVNULL)
    msi = work / "signed" / f"Orlaven-{version}-win64.msi"
    unpacked = work / "signed" / "zip"
    with zipfile.ZipFile(work / "signed" / f"Orlaven-{version}-win64.zip") as z:
        z.extractall(unpacked)
    for name in PROGRAMS:
        ok, said = verify(unpacked / name, cert)
        check(f"{name} in the zip is signed and verifies", ok, said)
    ok, said = verify(msi, cert)
    check("the .msi is signed and verifies", ok, said)
    check("the zip's .msi is the signed one", (unpacked / msi.name).read_bytes() == msi.read_bytes())
    extracted = work / "signed" / "msi"
    extracted.mkdir()
    subprocess.run(["msiextract", "-C", str(extracted), str(msi)], check=True, stdout=subprocess.DEVNULL)
    inside = {p.name: p for p in extracted.rglob("*") if p.is_file()}
    for name in PROGRAMS:
        ok, said = verify(inside[name], cert) if name in inside else (False, "not in the .msi")
        check(f"{name} in the .msi is signed and verifies", ok, said)
    tampered = work / "tampered.exe"
    data = bytearray((unpacked / "Orlaven.exe").read_bytes())
    data[len(data) // 3] ^= 0x01
    tampered.write_bytes(bytes(data))
    ok, _ = verify(tampered, cert)
    check("a signed program with one byte changed does not verify", not ok)
    secret = PASSWORD.encode()
    leaked = [p.name for p in (work / "signed").rglob("*") if p.is_file() and secret in p.read_bytes()]
    check("the password is in no file of the package", not leaked, leaked)

    subprocess.run(package + ["--dist", str(work / "unsigned")], cwd=root, check=True, stdout=subprocess.DEVNULL)
    ok, _ = verify(work / "unsigned" / f"Orlaven-{version}-win64.msi", cert)
    check("without --sign the .msi carries no signature", not ok)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
