#!/usr/bin/env python3
"""Read a recording (pcap, docs/recording-format.md) and write the CSV export.

usage: read_recording.py RECORDING.pcap OUTDIR
Writes OUTDIR/<name>-<table>.csv for each table that has rows.
Written from that document alone, by someone who had not read the program:
the recording tests run it beside the program's own export, so the document
stays enough to read a recording exactly. Standard library only (ctypes for
libm's atan2f/atanf/sqrtf).
"""
import ctypes, datetime, math, os, struct, sys
from decimal import Decimal, ROUND_FLOOR, ROUND_CEILING

libm = ctypes.CDLL("libm.so.6")
for _n, _a in (("atan2f", 2), ("atanf", 1), ("sqrtf", 1)):
    getattr(libm, _n).restype = ctypes.c_float
    getattr(libm, _n).argtypes = [ctypes.c_float] * _a


def f32(x):  # round a double to single (C cast: keeps a NaN's sign)
    return ctypes.c_float(x).value


# ---------- pcap ----------
def read_records(path):
    data = open(path, "rb").read()
    magic = struct.unpack_from("<I", data, 0)[0]
    bo = "<" if magic in (0xA1B23C4D, 0xA1B2C3D4) else ">"
    magic, major, minor, tz, acc, snap, link = struct.unpack_from(bo + "IHHiIII", data, 0)
    assert magic == 0xA1B23C4D and link == 147, (hex(magic), link)
    recs, off = [], 24
    while off + 16 <= len(data):
        sec, nsec, incl, orig = struct.unpack_from(bo + "IIII", data, off)
        if off + 16 + incl > len(data):
            sys.stderr.write("cut record at byte %d\n" % off)
            break
        recs.append((sec * 10**9 + nsec, data[off + 16:off + 16 + incl]))
        off += 16 + incl
    return recs


# ---------- numbers ----------
def f32_bounds(x):
    """Exact interval of decimals that round to single x: (lo, hi, ends_included)."""
    bits = struct.unpack("<I", struct.pack("<f", x))[0] & 0x7FFFFFFF
    a = abs(x)
    up = struct.unpack("<f", struct.pack("<I", bits + 1))[0]
    dn = struct.unpack("<f", struct.pack("<I", bits - 1))[0] if bits else -up
    d = Decimal(a)
    return (d + Decimal(dn)) / 2, (d + Decimal(up)) / 2, bits % 2 == 0


def shortest_digits(x, single):
    """Shortest digits (str, no trailing zeros) and exponent e: |x| = d.ddd * 10**e."""
    a = abs(x)
    if not single:  # repr is the shortest double that reads back
        q = Decimal(repr(a)).normalize()
        return "".join(map(str, q.as_tuple().digits)), q.adjusted()
    lo, hi, incl = f32_bounds(a)
    d = Decimal(a)
    e0 = d.adjusted()
    for p in range(1, 10):
        best = None
        for rnd in (ROUND_FLOOR, ROUND_CEILING):
            q = d.quantize(Decimal(1).scaleb(e0 - p + 1), rounding=rnd)
            if lo < q < hi or (incl and q in (lo, hi)):
                if best is None or abs(q - d) < abs(best - d) or (
                        abs(q - d) == abs(best - d) and int(q.as_tuple().digits[-1]) % 2 == 0):
                    best = q
        if best is not None:
            t = best.normalize().as_tuple()
            return "".join(map(str, t.digits)), best.adjusted()
    raise AssertionError(x)


def fmt_float(x, single=True):
    if math.isnan(x):
        return "-nan" if math.copysign(1, x) < 0 else "nan"
    sign = "-" if math.copysign(1, x) < 0 else ""
    if math.isinf(x):
        return sign + "inf"
    if x == 0:
        return sign + "0"
    digits, e = shortest_digits(x, single)
    n = len(digits)
    sci = digits[0] + ("." + digits[1:] if n > 1 else "") + "e" + ("-" if e < 0 else "+") + "%02d" % abs(e)
    if e >= n - 1:
        fixed = str(int(Decimal(abs(x))))  # a whole number, all its digits exactly
    elif e >= 0:
        fixed = digits[:e + 1] + "." + digits[e + 1:]
    else:
        fixed = "0." + "0" * (-e - 1) + digits
    return sign + (fixed if len(fixed) <= len(sci) else sci)


def fmt_time_s(ns):
    sign = "-" if ns < 0 else ""
    s, f = divmod(abs(ns), 10**9)
    return sign + str(s) + ("." + ("%09d" % f).rstrip("0") if f else "")


def fmt_utc(ns):
    ms = ns // 10**6
    t = datetime.datetime(1970, 1, 1) + datetime.timedelta(milliseconds=ms)
    return "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ" % (
        t.year, t.month, t.day, t.hour, t.minute, t.second, ms % 1000)


# ---------- attitude, single precision throughout ----------
def attitude(w, x, y, z):
    m = lambda a, b: f32(a * b)
    ad = lambda a, b: f32(a + b)
    sb = lambda a, b: f32(a - b)

    def dv(a, b):
        if b == 0 and not math.isnan(a):
            if a == 0:
                return float("-nan")
            return math.copysign(math.inf, a) * math.copysign(1, b)
        return f32(a / b)

    yaw = libm.atan2f(ad(m(w, z), m(x, y)), sb(0.5, ad(m(x, x), m(z, z))))
    e = sb(m(w, x), m(y, z))
    p = libm.atanf(dv(e, libm.sqrtf(sb(0.25, m(e, e)))))
    if abs(e) < 100:
        r = libm.atan2f(ad(m(w, y), m(x, z)), sb(0.5, ad(m(x, x), m(y, y))))
    else:
        s = e if math.isnan(e) else (1.0 if e > 0 else -1.0)
        r = ad(m(yaw, s), m(2.0, libm.atan2f(y, w)))
    k = f32(57.2957764)
    return m(-r, k), m(-p, k), m(yaw, k)


# ---------- answers ----------
PAYLOAD = [0, 12, 9, 12, 9, 25, 0, 5, 0, 0, 0, 4, 0, 0, 0, 40]
ANSWER_LEN = {0: 16, 10: 8, 14: 44, 6: 29, 8: 9}
BITRATE = ["250 k", "500 k", "1 M", "2 M", "4 M", "5 M", "8 M"]
STATE = {0: "Pass", 1: "Calibration problem"}
TXPOWER = {1: "10mW", 2: "25mW", 3: "100mW", 7: "250mW", 8: "50mW"}
HEADERS = {
    "gnss_status": "imu,baro,gnss,mag",
    "gnss_readings": "roll_deg,pitch_deg,yaw_deg,latitude_deg,longitude_deg,altitude_m,"
                     "pressure_kpa,quaternion_w,quaternion_x,quaternion_y,quaternion_z",
    "receiver_channels": "control_link," + ",".join("ch%d" % i for i in range(1, 17)),
    "link_statistics": "uplink_rssi_1_dbm,uplink_rssi_2_dbm,uplink_link_quality,uplink_snr,rf_mode,"
                       "uplink_tx_power,uplink_tx_power_code,downlink_rssi,downlink_link_quality,downlink_snr",
    "gnss_config": "node_id,dynamic_id,can_fd,can_bitrate,gnss_ratio,fused_rate_hz,baro_rate_hz,"
                   "mag_rate_hz,imu_ratio,ahrs_ratio,custom_fused_format",
    "receiver_config": "node_id,dynamic_id,can_fd,can_bitrate,broadcast_ratio,aux_channel_count,"
                       "broadcast_link_stats,uart_enabled,ostrel_mode",
}
B = lambda v: "true" if v else "false"


def config_ok(a):
    if a[0] != 0x45 or a[2] > 15 or PAYLOAD[a[2]] > 16:
        return False
    if (a[1] == 2 and PAYLOAD[a[2]] < 12) or (a[1] == 3 and PAYLOAD[a[2]] < 9):
        return False
    return a[1] in (2, 3)


def decode(req, a):
    """(table, fields) for an answer taken."""
    pl = a[3:]
    if req == 0:
        rate = BITRATE[pl[3]] if pl[3] < 7 else "1 M"
        if a[1] == 2:
            return "gnss_config", [str(pl[0]), B(pl[1]), B(pl[2]), rate, str(pl[4]),
                                   str(pl[5] | pl[6] << 8), str(pl[7]), str(pl[8]), str(pl[9]),
                                   str(pl[10]), B(pl[11])]
        return "receiver_config", [str(pl[0]), B(pl[1]), B(pl[2]), rate, str(pl[4]), str(pl[5]),
                                   B(pl[6]), B(pl[7]), B(pl[8])]
    if req == 10:
        return "gnss_status", [STATE.get(b, "Not connected") for b in pl[:4]]
    if req == 14:
        w, x, y, z = struct.unpack_from(">4f", pl, 0)
        lat, lon = struct.unpack_from(">2q", pl, 16)
        alt, pa = struct.unpack_from(">2f", pl, 32)
        roll, pitch, yaw = attitude(w, x, y, z)
        v = [fmt_float(roll), fmt_float(pitch), fmt_float(yaw),
             fmt_float(float(lat) / 100000000.0, False), fmt_float(float(lon) / 100000000.0, False),
             fmt_float(alt), fmt_float(f32(pa / 1000.0))]
        return "gnss_readings", v + [fmt_float(q) for q in (w, x, y, z)]
    if req == 6:
        if pl[0] == 0:
            return "receiver_channels", ["false"] + [""] * 16
        ch = struct.unpack_from(">12H", pl, 1)
        return "receiver_channels", ["true"] + [str(c) for c in ch] + ["0"] * 4
    if req == 8:
        return "link_statistics", [str(-pl[0]), str(-pl[1]), str(pl[2]), str(struct.unpack("b", pl[3:4])[0]),
                                   "0", TXPOWER.get(pl[4], "(Unknown)"), str(pl[4]), "0", "0", "0"]


def export(path, outdir):
    recs = read_records(path)
    t0, s = recs[0]
    assert s[0] == 0 and s[4:12] == b"NODEWARD", "not a recording"
    version = struct.unpack_from("<H", s, 12)[0]
    start = struct.unpack_from("<q", s, 16)[0]
    assert version <= 2, version
    tables = {}
    req = None  # the request an answer read now would belong to
    for i, (t, r) in enumerate(recs):
        typ = r[0]
        if typ == 3:
            continue
        if typ == 1:
            req = None
            if r[2] == 1 and not r[3] & 1 and len(r) == 8 and r[4] == 0x45 and r[6] in ANSWER_LEN:
                req = r[6]
            continue
        if typ != 2:
            req = None
            continue
        q, req = req, None
        a = r[6:]
        if q is None or r[2] != 0 or len(a) != ANSWER_LEN[q] or a[0] != 0x45:
            continue
        if q == 0 and not config_ok(a):
            continue
        if i + 1 < len(recs) and recs[i + 1][1][0] == 3:
            continue
        table, fields = decode(q, a)
        tables.setdefault(table, []).append([fmt_time_s(t - start), fmt_utc(t)] + fields)
    os.makedirs(outdir, exist_ok=True)
    name = os.path.splitext(os.path.basename(path))[0]
    for table, rows in tables.items():
        with open(os.path.join(outdir, "%s-%s.csv" % (name, table)), "w", newline="") as f:
            f.write("time_s,utc," + HEADERS[table] + "\r\n")
            for row in rows:
                f.write(",".join(row) + "\r\n")
    return version, len(recs), {k: len(v) for k, v in tables.items()}


if __name__ == "__main__":
    print(export(sys.argv[1], sys.argv[2]))
