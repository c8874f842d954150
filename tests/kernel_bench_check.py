#!/usr/bin/env python3
"""Reads a node log of nodeward-tty-node for the real-kernel bench.

Log lines: "SECONDS open|hangup|baud N" or "SECONDS HEX HEX ..." (a request).
Seconds are on the guest's monotonic clock, as /proc/uptime shows it.

  spacing LOG FROM TO [JITTER_MS [WRITES]]
                           the ticks between FROM and TO: "ticks N min_ms M
                           median_ms D phases ok|bad:..." (exit 1 when two ticks
                           are closer than 100 ms less JITTER_MS, or the phases
                           do not turn). WRITES: the instants at which the link
                           began to write each request, with its type ("T HEX"
                           a line); then each tick's own path delay (node's read
                           less the link's write) gives the jitter of each
                           spacing, and " path_jitter_ms J" is added (JITTER_MS
                           is then unused)
  jitter LOG FROM TO       how much closer than 100 ms two requests of a sender
                           that writes one every 100 ms arrived (milliseconds):
                           what the path itself adds to or takes from a spacing
  first LOG AFTER          milliseconds from AFTER to the first request after it
                           (exit 1 when there is none)
  count LOG FROM TO        requests between FROM and TO
  types LOG FROM TO        the message types of those requests, in order
"""
import bisect
import statistics
import sys

# A tick's exchanges follow each other at once (each read waits 10 ms at
# most); the next tick comes 100 ms later. Requests closer than this belong
# to one tick.
SAME_TICK_S = 0.040
MIN_SPACING_MS = 100.0

REQ_CONFIG, REQ_STATUS, REQ_READINGS, REQ_CHANNELS = 0, 10, 14, 6
# What starts each phase of a GNSS node's ticks, and of a receiver's.
GNSS_TURN = {REQ_CONFIG: REQ_STATUS, REQ_STATUS: REQ_READINGS, REQ_READINGS: REQ_CONFIG}


def requests(path, start=0.0, end=float("inf")):
    out = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2 or parts[1] in ("open", "hangup", "baud"):
                continue
            t = float(parts[0])
            if start <= t <= end:
                out.append((t, [int(b, 16) for b in parts[1:]]))
    return out


def frame_type(b):
    return b[2] if len(b) >= 3 and b[0] == 0x45 else None


def ticks(reqs):
    # A GNSS node is asked one thing a tick: each request is a tick of its own,
    # however close to the one before it came.
    one_each = all(frame_type(b) in GNSS_TURN for _, b in reqs)
    groups = []
    for t, b in reqs:
        if groups and not one_each and t - groups[-1][-1][0] < SAME_TICK_S:
            groups[-1].append((t, b))
        else:
            groups.append([(t, b)])
    return groups


def path_jitters(firsts, writes_path):
    """How much the path shortened each spacing between the requests `firsts`
    ((time, bytes) each; in ms, 0 where it lengthened it), from the link's
    write of each: the latest write of the same type at or before the node
    read it (the types turn every 300 ms, far longer than any delay). None
    where a request has no such write within a second before it."""
    writes = {}
    with open(writes_path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                writes.setdefault(int(parts[1], 16), []).append(float(parts[0]))
    for times in writes.values():
        times.sort()
    delays = []
    for t, b in firsts:
        times = writes.get(frame_type(b), [])
        w = bisect.bisect_right(times, t + 1e-6) - 1
        delays.append(t - times[w] if w >= 0 and t - times[w] < 1.0 else None)
    return [None if a is None or b is None else max(0.0, (a - b) * 1000)
            for a, b in zip(delays, delays[1:])]


def spacing(path, start, end, jitter_ms=0.0, writes_path=None):
    groups = ticks(requests(path, start, end))
    if len(groups) < 2:
        print(f"ticks {len(groups)}: too few to measure")
        return 1
    starts = [g[0][0] for g in groups]
    gaps = [(b - a) * 1000 for a, b in zip(starts, starts[1:])]
    jitters = [jitter_ms] * len(gaps)
    if writes_path:
        jitters = path_jitters([g[0] for g in groups], writes_path)
        if None in jitters:
            print(f"a request at {starts[jitters.index(None)]:.3f} that the link never wrote")
            return 1
    # Phases: a GNSS node's ticks open with config, status, readings in turn; a
    # receiver's each ask for its channels, the first of three its config too.
    firsts = [frame_type(g[0][1]) for g in groups]
    lasts = [frame_type(g[-1][1]) for g in groups]
    bad = ""
    if all(f in GNSS_TURN for f in firsts + lasts):
        # A tick that failed before it wrote (its port would not open) still
        # takes its phase: the node sees a gap of two ticks and a phase less.
        for i in range(1, len(groups)):
            if GNSS_TURN[lasts[i - 1]] != firsts[i] and gaps[i - 1] < 1.9 * MIN_SPACING_MS:
                bad = f"{lasts[i - 1]}->{firsts[i]}@{groups[i][0][0]:.3f}"
                break
    else:
        configs = [i for i, f in enumerate(firsts) if f == REQ_CONFIG]
        if any(f not in (REQ_CONFIG, REQ_CHANNELS) for f in firsts):
            bad = "unexpected " + ",".join(str(f) for f in firsts)
        elif any(b - a != 3 for a, b in zip(configs, configs[1:])):
            bad = "config not every third tick"
    close = [i for i, (g, j) in enumerate(zip(gaps, jitters)) if g < MIN_SPACING_MS - j]
    # Without the sender's own write instants, a request the path (or the
    # guest's scheduler, between the link's reading of its clock and its
    # write) held back shows as a long gap followed by a short one that make
    # up two spacings together: that request came late, the next one was not
    # early. A sender that ticks too soon shows no such long gap before.
    late = []
    if not writes_path:
        late = [i for i in close
                if i > 0 and gaps[i - 1] + gaps[i] >= 2 * MIN_SPACING_MS - jitters[i]]
        close = [i for i in close if i not in late]
    line = (f"ticks {len(groups)} min_ms {min(gaps):.0f} median_ms {statistics.median(gaps):.0f} "
            f"phases {'ok' if not bad else 'bad:' + bad}")
    if writes_path:
        line += f" path_jitter_ms {max(jitters):.0f}"
    for i in late:
        line += f" late_request {gaps[i - 1] - MIN_SPACING_MS:.1f}ms@{starts[i]:.3f}"
    if close:
        i = close[0]
        line += f" too_close {gaps[i]:.1f}ms@{starts[i + 1]:.3f}(jitter {jitters[i]:.1f})"
    print(line)
    return 0 if not close and not bad else 1


def main(argv):
    cmd, path = argv[1], argv[2]
    if cmd == "spacing":
        return spacing(path, float(argv[3]), float(argv[4]),
                       float(argv[5]) if len(argv) > 5 else 0.0,
                       argv[6] if len(argv) > 6 else None)
    if cmd == "jitter":
        times = [t for t, _ in requests(path, float(argv[3]), float(argv[4]))]
        gaps = [(b - a) * 1000 for a, b in zip(times, times[1:])]
        if len(gaps) < 5:
            print("none")
            return 1
        print(f"{max(0.0, MIN_SPACING_MS - min(gaps)):.0f}")
        return 0
    if cmd == "first":
        after = float(argv[3])
        reqs = requests(path, after)
        if not reqs:
            print("none")
            return 1
        print(f"{(reqs[0][0] - after) * 1000:.0f}")
        return 0
    if cmd == "count":
        print(len(requests(path, float(argv[3]), float(argv[4]))))
        return 0
    if cmd == "types":
        print(" ".join(str(frame_type(b)) for _, b in requests(path, float(argv[3]), float(argv[4]))))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
