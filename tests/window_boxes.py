#!/usr/bin/env python3
"""Finds the window's buttons and entry frames in a screenshot of it.

The window draws in ImGui's dark style: a button is a filled box of the
button colour, the orange action button a box of its own colour, and an entry,
check box, slider or plot a box of the frame colour; their texts are holes
in the box. Prints one line per box, top to bottom and then left to right:

    CLASS X0 Y0 X1 Y1 CX CY

CLASS one of button, hovered, active, action, frame; X1 and Y1 inclusive; CX
CY the box's centre. Reads the screenshot through ImageMagick's `convert`.

    window_boxes.py SHOT.png
"""
import re
import subprocess
import sys

# The colours as they land on the window's background (15, 15, 15); a box's
# fill has exactly its colour (only the edges of its text are blended).
CLASSES = {
    "button": (35, 69, 109),
    "hovered": (66, 150, 250),
    "active": (15, 135, 250),
    "action": (220, 120, 10),
    "frame": (29, 47, 73),
}
MIN_RUN = 3   # pixels of one colour side by side that count
MIN_SIDE = 8  # smaller boxes are bits of drawings, not controls


def read_rgb(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                          capture_output=True, text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                          capture_output=True).stdout
    if len(data) != width * height * 3:
        raise SystemExit(f"window_boxes: {path}: unexpected pixel data")
    return width, height, data


def runs(width, data):
    """Rows' runs of one class: (class, y, x0, x1), x1 exclusive."""
    out = []
    for index, rgb in enumerate(CLASSES.values()):
        pattern = re.compile(b"(?:" + re.escape(bytes(rgb)) + b"){%d,}" % MIN_RUN)
        for m in pattern.finditer(data):
            start, end = m.span()
            if start % 3:  # straddles two pixels: not this colour
                continue
            first, last = start // 3, end // 3
            # A run that wraps past a row's end is split at it.
            while first < last:
                y, x = divmod(first, width)
                stop = min(last, (y + 1) * width)
                if stop - first >= MIN_RUN:
                    out.append((index, y, x, x + stop - first))
                first = stop
    return out


def boxes(width, data):
    """Runs of one class that touch row to row, as boxes: (class, x0, y0, x1, y1, filled)."""
    found = runs(width, data)
    found.sort(key=lambda r: (r[1], r[2]))
    parent = list(range(len(found)))

    def root(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    by_row = {}
    for i, (cls, y, x0, x1) in enumerate(found):
        by_row.setdefault(y, []).append(i)
        for j in by_row.get(y - 1, ()):
            c, _, a0, a1 = found[j]
            if c == cls and a0 < x1 and x0 < a1:
                parent[root(i)] = root(j)
    merged = {}
    for i, (cls, y, x0, x1) in enumerate(found):
        r = root(i)
        if r not in merged:
            merged[r] = [cls, x0, y, x1 - 1, y, 0]
        b = merged[r]
        b[1], b[2], b[3], b[4] = min(b[1], x0), min(b[2], y), max(b[3], x1 - 1), max(b[4], y)
        b[5] += x1 - x0
    return [tuple(b) for b in merged.values()]


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    width, _, data = read_rgb(sys.argv[1])
    names = list(CLASSES)
    rows = []
    for cls, x0, y0, x1, y1, count in boxes(width, data):
        w, h = x1 - x0 + 1, y1 - y0 + 1
        # A control is a box mostly filled with its colour; text leaves holes.
        if w < MIN_SIDE or h < MIN_SIDE or count < 0.4 * w * h:
            continue
        rows.append((y0, x0, f"{names[cls]} {x0} {y0} {x1} {y1} {(x0 + x1) // 2} {(y0 + y1) // 2}"))
    for _, _, line in sorted(rows):
        print(line)


if __name__ == "__main__":
    main()
