#!/usr/bin/env python3
"""Checks an installed udev rules file: its syntax, and which ports it opens up.

Debian 12's udevadm has no `verify`, and running udev in a test is not an
option, so this reads the rules the way udev does for the keys the file uses
(ACTION, SUBSYSTEM, ENV{...} matches with shell globs, GOTO/LABEL, TAG+= and
ENV{...}= assignments) and plays a table of ports through them.

Usage: install_udev_rules.py RULES_FILE
"""
import fnmatch
import re
import shutil
import subprocess
import sys

MATCH_KEYS = {"ACTION", "SUBSYSTEM", "SUBSYSTEMS", "KERNEL", "DRIVERS", "ENV", "ATTRS", "ATTR"}
ASSIGN_KEYS = {"TAG", "ENV", "GOTO", "LABEL", "MODE", "GROUP"}
TOKEN = re.compile(r'\s*([A-Z]+)(?:\{([^}]+)\})?\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(,|$)')


def parse(path):
    rules, errors = [], []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            pos, tokens = 0, []
            while pos < len(text):
                m = TOKEN.match(text, pos)
                if not m:
                    errors.append(f"line {n}: cannot parse at column {pos + 1}: {text[pos:]!r}")
                    break
                key, attr, op, value, _ = m.groups()
                is_match = op in ("==", "!=")
                if (is_match and key not in MATCH_KEYS) or (not is_match and key not in ASSIGN_KEYS):
                    errors.append(f"line {n}: {key} {op} is not a valid use of {key}")
                if key in ("ENV", "ATTRS", "ATTR") and not attr:
                    errors.append(f"line {n}: {key} needs {{name}}")
                tokens.append((key, attr, op, value))
                pos = m.end()
            rules.append((n, tokens))
    labels = {v for _, toks in rules for k, _, _, v in toks if k == "LABEL"}
    for n, toks in rules:
        for k, _, _, v in toks:
            if k == "GOTO" and v not in labels:
                errors.append(f"line {n}: GOTO to missing LABEL {v!r}")
    return rules, errors


def glob_match(value, pattern):
    # udev: '|' separates alternatives; an unset property matches as "".
    return any(fnmatch.fnmatchcase(value, p) for p in pattern.split("|"))


def run(rules, device):
    env = dict(device)
    tags = set()
    i = 0
    while i < len(rules):
        _, toks = rules[i]
        i += 1
        ok = True
        for k, attr, op, v in toks:
            if op not in ("==", "!="):
                continue
            have = env.get(attr if k == "ENV" else k, "")
            if glob_match(have, v) != (op == "=="):
                ok = False
                break
        if not ok:
            continue
        for k, attr, op, v in toks:
            if k == "TAG" and op == "+=":
                tags.add(v)
            elif k == "ENV" and op in ("=", ":="):
                env[attr] = v
            elif k == "GOTO":
                i = next(j + 1 for j, (_, t) in enumerate(rules) if t and t[0][:1] == ("LABEL",) and t[0][3] == v)
                break
    return tags, env


def usb(**props):
    d = {"ACTION": "add", "SUBSYSTEM": "tty", "ID_BUS": "usb"}
    d.update(props)
    return d


# (what, udev properties, whether the seat user gets the port)
CASES = [
    ("node, serial CV", usb(ID_SERIAL_SHORT="CV", ID_VENDOR_ID="0483"), True),
    ("serial cv in lower case", usb(ID_SERIAL_SHORT="cv"), False),
    ("serial CV with a trailing blank", usb(ID_SERIAL_SHORT="CV "), False),
    ("other serial", usb(ID_SERIAL_SHORT="A1B2", ID_MODEL="ttl_cable"), False),
    ("adapter, product slcan", usb(ID_MODEL="slcan"), True),
    ("adapter, product in capitals", usb(ID_MODEL="USB-SLCAN_adapter"), True),
    ("adapter named in the database only", usb(ID_MODEL="x", ID_MODEL_FROM_DATABASE="CANable SLCAN"), True),
    ("slcan product but a serial number", usb(ID_SERIAL_SHORT="0042", ID_MODEL="slcan"), False),
    ("WCH bridge by vendor id", usb(ID_VENDOR_ID="1a86", ID_MODEL_ID="7523"), True),
    ("WCH in the manufacturer text", usb(ID_VENDOR="wch.cn", ID_VENDOR_ID="ffff"), True),
    ("WCH in the database text, with a serial", usb(ID_SERIAL_SHORT="99", ID_VENDOR_FROM_DATABASE="WCH Ltd"), True),
    ("unrelated USB serial", usb(ID_VENDOR_ID="0403", ID_MODEL="FT232R_USB_UART", ID_SERIAL_SHORT="A9"), False),
    ("PCI port with serial CV", {"ACTION": "add", "SUBSYSTEM": "tty", "ID_BUS": "pci", "ID_SERIAL_SHORT": "CV"}, False),
    ("not a tty", {"ACTION": "add", "SUBSYSTEM": "usb", "ID_BUS": "usb", "ID_SERIAL_SHORT": "CV"}, False),
]


def main():
    path = sys.argv[1]
    rules, errors = parse(path)
    udevadm = shutil.which("udevadm")
    if udevadm and subprocess.run([udevadm, "verify", "--help"], capture_output=True).returncode == 0:
        r = subprocess.run([udevadm, "verify", path], capture_output=True, text=True)
        if r.returncode != 0:
            errors.append("udevadm verify: " + (r.stdout + r.stderr).strip())
    for what, device, want in CASES if not errors else []:
        tags, env = run(rules, device)
        got = "uaccess" in tags
        ignored = env.get("ID_MM_DEVICE_IGNORE") == "1"
        if got != want or ignored != want:
            errors.append(f"{what}: uaccess={got} ID_MM_DEVICE_IGNORE={ignored}, expected {want} for both")
    for e in errors:
        print(e)
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
