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


# The ports of ChoosePort.RuleTable (tests/serial_discovery_test.cpp), one row
# per port: (what, serial, manufacturer, product, bus, whether the program may
# choose it). The rules see one device at a time, so a port that the program
# would take were it the first is one the seat user must get.
# An empty serial number has no row: udev drops a property set to nothing, so a
# device never reports one.
PORTS = [
    ("serial exactly CV", "CV", None, None, "usb", True),
    ("serial in lower case", "cv", None, None, "usb", False),
    ("serial with trailing blank", "CV ", None, None, "usb", False),
    ("serial with leading blank", " CV", None, None, "usb", False),
    ("serial CV, wch in capitals", "CV", "WCH.CN", None, "usb", True),
    ("slcan in capitals, no serial", None, "Acme", "USB SLCAN Adapter", "usb", True),
    ("slcan with a wch manufacturer", None, "wch", "slcan", "usb", True),
    ("other serial with slcan", "0001", "Acme", "slcan", "usb", False),
    ("other serial with slcan and wch", "0001", "WCH", "slcan", "usb", True),
    ("wch alone, no serial, no product", None, "QinHeng (wch)", None, "usb", True),
    ("product without slcan", None, "Acme", "USB Serial", "usb", False),
    ("needle split across words", None, "w ch", "sl can", "usb", False),
    ("non-ASCII texts around the needle", None, "Ünïcödé GmbH", "Ärger-frei SLCAN ✓", "usb", True),
    ("non-ASCII look-alike of W", "CV", "ŴCH", None, "usb", True),
    ("invalid UTF-8 bytes", None, "\udcff\udcfe", "\udcc3(slcan\udc80", "usb", True),
    ("PCI port", "CV", "wch", "slcan", "pci", False),
    ("other port (no bus)", "CV", "wch", "slcan", None, False),
    ("two of different kinds: the adapter", None, None, "slcan", "usb", True),
    ("two of different kinds: the node", "CV", "wch", None, "usb", True),
    ("refused first, match second", None, None, "SLCAN", "usb", True),
]


def as_device(serial, manufacturer, product, bus, from_database):
    """The udev properties of a port. The program reads each text from the
    hardware database when that names the device, else from the device's own
    strings: with `from_database`, the texts go to the database properties and
    the device's own strings hold decoys that would flip the answer if read."""
    d = {"ACTION": "add", "SUBSYSTEM": "tty"}
    if bus:
        d["ID_BUS"] = bus
    if serial is not None:
        d["ID_SERIAL_SHORT"] = serial
    for text, db_key, own_key, decoy in ((manufacturer, "ID_VENDOR_FROM_DATABASE", "ID_VENDOR", "WCH.CN"),
                                         (product, "ID_MODEL_FROM_DATABASE", "ID_MODEL", "slcan")):
        if text is None:
            continue
        if from_database:
            d[db_key], d[own_key] = text, decoy
        else:
            d[own_key] = text
    return d


CASES = [
    (f"{what} ({'database names' if db else 'own strings'})", as_device(serial, mfr, prod, bus, db), want)
    for what, serial, mfr, prod, bus, want in PORTS
    for db in (False, True)
] + [
    # A CH340 as Debian's hardware database describes it.
    ("WCH bridge named by the database",
     usb(ID_VENDOR_ID="1a86", ID_MODEL_ID="7523", ID_VENDOR="1a86", ID_VENDOR_FROM_DATABASE="QinHeng Electronics",
         ID_MODEL="USB_Serial", ID_MODEL_FROM_DATABASE="CH340 serial converter"), False),
    ("WCH bridge unknown to the database, naming itself",
     usb(ID_VENDOR_ID="1a86", ID_MODEL_ID="7523", ID_VENDOR="wch.cn", ID_MODEL="USB_Serial"), True),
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
