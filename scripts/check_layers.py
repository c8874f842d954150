#!/usr/bin/env python3
"""Checks that each folder includes only the project headers it may use.

Lower layers never know the upper ones: the table below says, for each folder
of the program, which folders' headers its files may include (its own always),
and which folders may not include the GUI toolkit at all. tests/, bench/ and
fuzz/ may include anything. Exits 1 and names every offending line.

Usage: check_layers.py [ROOT]
"""
import pathlib
import re
import sys

# folder: the folders it may include besides itself (the most specific folder
# a file sits in is its own)
MAY_INCLUDE = {
    "base": [],
    "usb_messages": ["base"],
    "can_protocol": ["base"],
    "maths": ["base"],
    "serialport": ["base"],
    "slippy_map": ["base"],
    "window": ["base"],
    "shared": ["base", "serialport", "usb_messages", "can_protocol"],
    "src/records": ["base", "usb_messages", "maths"],
    "src/settings": ["base", "usb_messages", "maths", "src/records"],
    "src/core/tap": ["base"],
    "src/core": ["base", "shared", "serialport", "usb_messages", "can_protocol", "maths",
                 "src/records", "src/core/tap"],
    # The configuration's CSV columns come from the settings table.
    "src/recording": ["base", "usb_messages", "maths", "src/records", "src/settings",
                      "src/core/tap"],
    "src/replay": ["base", "usb_messages", "maths", "src/records", "src/core", "src/core/tap",
                   "src/recording", "shared", "serialport", "can_protocol"],
    "src/ui/logic": ["base", "shared", "serialport", "usb_messages", "can_protocol", "maths",
                     "src/records", "src/settings", "src/core", "src/core/tap", "src/words",
                     "slippy_map", "src/recording", "src/replay"],
    "src/ui/panels": ["base", "shared", "serialport", "usb_messages", "can_protocol", "maths",
                      "src/records", "src/settings", "src/ui/logic", "src/core", "src/words",
                      "slippy_map",
                      "window", "src/chooser", "src/recording", "src/replay"],
    "src/ui": ["base", "shared", "serialport", "usb_messages", "can_protocol", "maths",
               "src/records", "src/settings", "src/ui/logic", "src/ui/panels", "src/core", "src/words",
               "slippy_map", "window", "src/chooser", "src/recording", "src/replay"],
    "src/chooser": ["base"],
    "src": ["base", "shared", "src/ui", "src/ui/logic", "src/core", "window"],
    "sim": ["base", "shared", "serialport", "usb_messages", "can_protocol", "maths",
            "src/records"],
    "sim/tty_node": ["base", "sim", "shared", "serialport", "usb_messages", "can_protocol",
                     "maths", "src/records"],
    "sim/demo": ["base", "sim", "shared", "serialport", "usb_messages", "can_protocol", "maths",
                 "src/records", "src/core"],
    # The sentences both programs say about ports and the link.
    "src/words": ["base", "shared", "serialport", "usb_messages", "can_protocol", "maths",
                  "src/records", "src/core", "src/core/tap"],
    # The window's logic is the window's: the command-line program does not use it.
    "cli": ["base", "shared", "serialport", "usb_messages", "can_protocol", "maths",
            "src/records", "src/settings", "src/words", "src/core", "src/core/tap",
            "src/recording", "src/replay"],
}

# The link's tap (what an observer of the wire implements): a header of its
# own, so that the recorder knows it and nothing else of the link.
TAP = "src/core/frame_tap.h"

# Folders whose code runs without a window: they may not include the toolkit.
NO_GUI = {"base", "usb_messages", "can_protocol", "maths", "serialport", "shared",
          "src/records", "src/settings", "src/ui/logic", "src/core", "src/core/tap",
          "src/recording", "src/replay", "sim", "sim/tty_node", "src/chooser", "cli", "src/words"}
GUI_HEADERS = re.compile(r"^(imgui|GLFW/|GL/|backends/)")

INCLUDE = re.compile(r'^\s*#\s*include\s+[<"]([^>"]+)[>"]')


def folder_of(rel: str) -> str | None:
    if rel == TAP:
        return "src/core/tap"
    best = None
    for f in MAY_INCLUDE:
        if f != "src/core/tap" and rel.startswith(f + "/"):
            if best is None or len(f) > len(best):
                best = f
    return best


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems = []
    sources = sorted(p for f in MAY_INCLUDE for p in (root / f).glob("*")
                     if p.suffix in (".h", ".cpp") and p.is_file())
    for src in dict.fromkeys(sources):
        rel = src.relative_to(root).as_posix()
        own = folder_of(rel)
        for n, line in enumerate(src.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            header = m.group(1)
            if GUI_HEADERS.match(header) and own in NO_GUI:
                problems.append(f"{rel}:{n}: {own}/ runs without a window: no {header}")
                continue
            if not (root / header).is_file():
                continue  # a system header
            target = folder_of(header)
            if target is None or target == own or target in MAY_INCLUDE[own]:
                continue
            problems.append(f"{rel}:{n}: {own}/ may not include {header}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
