#!/usr/bin/env python3
"""Setups signed for the update tests, from one program (a harmless stand-in):
a test root and a second root nobody trusts, code-signing certificates under
them, and the program signed in every way the update check must tell apart.
Usage: make_signed_setups.py <program.exe> <output folder>

Writes into the output folder:
  test-root.der     the root the tests place in the machine's store
  test-root.reg     the same as a registry file for regedit (HKLM Root store)
  other-root.der    a root of the same name that no store of the machine holds
  setup-signed.exe      signed by "ZN Kaju Group" under the test root
  setup-other.exe       signed by "Other Publisher" under the test root
  setup-unsigned.exe    the program as it is
  setup-tampered.exe    setup-signed.exe with one byte of its code changed
  setup-foreign.exe     signed by "ZN Kaju Group" under the other root
  setup-signed.sha256   the SHA-256 of setup-signed.exe (64 hex digits)
"""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile


def run(*args, cwd):
    subprocess.run(list(args), cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_root(work, name, subject):
    with open(os.path.join(work, name + ".cnf"), "w") as f:
        f.write("[req]\ndistinguished_name=dn\nx509_extensions=ext\nprompt=no\n[dn]\nCN=%s\n"
                "[ext]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                "subjectKeyIdentifier=hash\n" % subject)
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".pem",
        "-days", "3650", "-config", name + ".cnf", cwd=work)


def make_signer(work, name, subject, root):
    with open(os.path.join(work, name + ".ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n"
                "authorityKeyIdentifier=keyid\n")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
        "-subj", "/CN=%s/O=%s" % (subject, subject), cwd=work)
    run("openssl", "x509", "-req", "-in", name + ".csr", "-CA", root + ".pem", "-CAkey", root + ".key",
        "-CAcreateserial", "-out", name + ".pem", "-days", "3650", "-extfile", name + ".ext", cwd=work)


def sign(work, signer, source, target):
    run("osslsigncode", "sign", "-certs", signer + ".pem", "-key", signer + ".key", "-h", "sha256",
        "-n", "Kaju Uninstaller Setup", "-in", source, "-out", target, cwd=work)


def der(work, name):
    out = os.path.join(work, name + ".der")
    run("openssl", "x509", "-in", name + ".pem", "-outform", "DER", "-out", out, cwd=work)
    with open(out, "rb") as f:
        return f.read()


def root_store_reg(certificate):
    """The machine Root store's entry: the serialised certificate (property
    32, the encoded certificate) under its SHA-1 thumbprint."""
    thumbprint = hashlib.sha1(certificate).hexdigest().upper()
    blob = struct.pack("<III", 32, 1, len(certificate)) + certificate
    hexed = ",".join("%02x" % b for b in blob)
    return ("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\%s]"
            "\r\n\"Blob\"=hex:%s\r\n" % (thumbprint, hexed))


def main():
    program, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        make_root(work, "test-root", "Kaju Test Root")
        make_root(work, "other-root", "Kaju Test Root")
        make_signer(work, "kaju", "ZN Kaju Group", "test-root")
        make_signer(work, "other", "Other Publisher", "test-root")
        make_signer(work, "foreign", "ZN Kaju Group", "other-root")
        shutil.copyfile(program, os.path.join(out, "setup-unsigned.exe"))
        sign(work, "kaju", program, os.path.join(out, "setup-signed.exe"))
        sign(work, "other", program, os.path.join(out, "setup-other.exe"))
        sign(work, "foreign", program, os.path.join(out, "setup-foreign.exe"))
        root = der(work, "test-root")
        with open(os.path.join(out, "test-root.der"), "wb") as f:
            f.write(root)
        with open(os.path.join(out, "other-root.der"), "wb") as f:
            f.write(der(work, "other-root"))
        with open(os.path.join(out, "test-root.reg"), "w", newline="") as f:
            f.write(root_store_reg(root))
    with open(os.path.join(out, "setup-signed.exe"), "rb") as f:
        signed = bytearray(f.read())
    with open(os.path.join(out, "setup-signed.sha256"), "w") as f:
        f.write(hashlib.sha256(signed).hexdigest())
    # One byte of the first section's code: the image no longer matches the
    # digest its signature carries.
    pe = struct.unpack_from("<I", signed, 0x3C)[0]
    optional_size = struct.unpack_from("<H", signed, pe + 20)[0]
    first_section = pe + 24 + optional_size
    code = struct.unpack_from("<I", signed, first_section + 20)[0]
    signed[code + 16] ^= 0xFF
    with open(os.path.join(out, "setup-tampered.exe"), "wb") as f:
        f.write(signed)


if __name__ == "__main__":
    main()
