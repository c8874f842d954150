#!/usr/bin/env python3
"""Checks a simulated node's request log against nodeward's poll cycle.

Usage: demo_check_log.py LOG gnss|rx MIN_TICKS

Each log line is "<seconds> <hex bytes>". Poll ticks are at least 100 ms apart
and the requests of one tick follow each other within milliseconds, so a gap
of more than 50 ms starts a new tick; so does a request that no phase sends
after the ones before it in the tick (the node's log takes the time a request
is read, which on a loaded machine can come late and close the gap to the
next tick). Phases run 0, 1, 2 in turn and each tick
must send the requests of its phase in order. A tick whose exchange failed (an
answer that missed the 10 ms time-out on a loaded machine) stops early, and a
tick may send nothing at all (no configuration known yet, or no port): those
are allowed now and then, not as the rule.
"""
import sys

CONFIG, STATUS, READINGS = "45 00 00 45", "45 00 0A 1A", "45 00 0E 4B"
CHANNELS, LINK = "45 00 06 E9", "45 00 08 E7"

PHASES = {
    # a GNSS node: configuration, sensor status, readings, one per tick
    "gnss": [[CONFIG], [STATUS], [READINGS]],
    # a receiver: channels and link statistics every tick, configuration every third
    "rx": [[CONFIG, CHANNELS, LINK], [CHANNELS, LINK], [CHANNELS, LINK]],
}
TICK_GAP = 0.050


def ticks(lines, phases):
    groups, last = [], None
    for line in lines:
        stamp, _, req = line.partition(" ")
        t = float(stamp)
        continues = groups and any(p[: len(groups[-1]) + 1] == groups[-1] + [req] for p in phases)
        if last is None or t - last > TICK_GAP or not continues:
            groups.append([])
        groups[-1].append(req)
        last = t
    return groups


def check(groups, phases, min_ticks):
    phase, complete, short, skipped = 0, 0, 0, 0
    for i, g in enumerate(groups):
        for skip in range(3):
            want = phases[(phase + skip) % 3]
            if g == want[: len(g)]:
                break
        else:
            return f"tick {i + 1} sent {g}, which no phase sends (expected {phases[phase]})"
        skipped += skip
        phase = (phase + skip) % 3
        if g == phases[phase]:
            complete += 1
        else:
            short += 1
        phase = (phase + 1) % 3
    if complete < min_ticks:
        return f"only {complete} complete ticks, wanted {min_ticks}"
    if (short + skipped) * 5 > len(groups):
        return f"{short} ticks stopped early and {skipped} sent nothing, out of {len(groups)}"
    print(f"{len(groups)} ticks in phase order: {complete} complete, {short} stopped early, {skipped} empty")
    return None


def main():
    path, kind, min_ticks = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(path, encoding="ascii") as f:
        text = f.read()
    # Only whole lines: the node may be writing the next one.
    lines = text.split("\n")[:-1]
    if not lines or lines[0].split(" ", 1)[1] != CONFIG:
        print("the first request is not the configuration request")
        sys.exit(1)
    error = check(ticks(lines, PHASES[kind]), PHASES[kind], min_ticks)
    if error:
        print(error)
        sys.exit(1)


if __name__ == "__main__":
    main()
