#!/usr/bin/env python3
"""A small HTTPS tile server on 127.0.0.1 for the map tests and benchmarks.

It makes its own certificates (a throwaway CA that signs a certificate for
127.0.0.1, and a self-signed one nobody trusts), listens on three ports (the
trusted one, the untrusted one, and a plain-HTTP one that only counts what
reaches it), prints one line  "<port> <untrusted_port> <plain_port> <ca_file>"
and serves until its standard input closes (the test process went away) or its
time limit passes.  With  --seeds DIR  it instead writes the tile decoder's fuzzing
seeds into DIR.

Paths are  /<mode>/<z>/<x>/<y>.png, where mode chooses the behaviour:
  ok         a PNG tile
  delay      a PNG tile after 150 ms (to see transfers overlap)
  notfound   404, with a PNG body all the same
  truncated  the first half of a PNG, as a complete 200 response
  garbage    a 200 response that is not a PNG
  slow       a 200 response that trickles a byte every 50 ms
  maxage-N   a PNG tile with "Cache-Control: max-age=N"
  expires-N  a PNG tile with an Expires header N seconds after its Date header
Hostile modes answer the tiles of column x = 0 as below, and every other tile
with a plain PNG tile:
  stall      half the body, then silence until the client leaves (or 60 s)
  trickle    one byte a second
  drip       256 bytes every 100 ms of an announced 900 kB, for 60 s
  huge       a 50 MB body
  endless    a chunked body that never ends (60 s)
  loop       301 to the same address
  tohttp     302 to the same tile on the plain-HTTP port
  busy429-N  429 with "Retry-After: N"
  busy503-N  503 with a Retry-After date N seconds after its Date header
/stats returns counters as "key value" lines; /reset clears them. Besides the
request counts: hostile (hostile answers given), plain_requests, and
retry_gap_ms (the shortest time from a 429/503 answer to the next request, -1 if
none came).

Contents: counters; PNG tiles and the decoder's seeds; the request handler (one
branch a mode); the plain-HTTP handler; certificates; serving and main().
"""
import email.utils
import http.server
import os
import select
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

LIFETIME_S = 600
DELAY_S = 0.15
HOSTILE_S = 60  # the longest a hostile answer goes on

lock = threading.Lock()
stats = {}
busy_since = None  # when the last 429/503 went out, until the next request comes


def reset_stats():
    global busy_since
    with lock:
        busy_since = None
        stats.clear()
        stats.update(requests=0, current=0, max_current=0, connections=0,
                     open_connections=0, max_open_connections=0, hostile=0,
                     plain_requests=0, retry_gap_ms=-1)
        stats["user_agent"] = "-"
        stats["last_path"] = "-"


reset_stats()


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_file(width, height, depth, colour, raw, interlace=0, extra=()):
    """A PNG from its IHDR fields and the filtered, uncompressed image data `raw`;
    `extra` chunks (kind, data) go between IHDR and IDAT."""
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            b"".join(png_chunk(k, d) for k, d in extra) +
            png_chunk(b"IDAT", zlib.compress(raw, 6)) + png_chunk(b"IEND", b""))


def make_png(z, x, y):
    """A map-like 256x256 tile: paper background, a few 'streets', a park, a faint border."""
    w = h = 256
    seed = (z * 73856093) ^ (x * 19349663) ^ (y * 83492791)
    paper = bytes((242, 239, 233))
    road = bytes((255, 255, 255))
    park = bytes((200, 230, 190))
    edge = bytes((210, 205, 195))
    v_road = 32 + seed % 160
    h_road = 40 + (seed >> 8) % 150
    park_x = (seed >> 16) % 180
    plain = bytearray(paper * w)
    plain[0:3] = edge
    plain[(v_road - 4) * 3:(v_road + 5) * 3] = road * 9
    with_park = bytearray(plain)
    with_park[park_x * 3:(park_x + 60) * 3] = park * 60
    street = bytearray(road * w)
    street[0:3] = edge
    rows = []
    for j in range(h):
        if j == 0:
            row = edge * w
        elif abs(j - h_road) < 4:
            row = street
        elif 20 <= j < 80:
            row = with_park
        else:
            row = plain
        rows.append(b"\x00" + bytes(row))
    return png_file(w, h, 8, 2, b"".join(rows))


def write_seeds(directory):
    """Small PNGs that start the tile decoder's fuzzing: each colour type and depth a
    tile server might use, interlacing, ancillary chunks, and sizes that must be refused."""
    def rows(width, height, row_bytes):
        return b"".join(b"\x00" + row_bytes(width, j) for j in range(height))

    palette = bytes(i // 16 % 4 for i in range(256))
    seeds = {
        "rgb8.png": make_png(16, 34000, 22000),
        "palette_trns.png": png_file(256, 256, 8, 3, rows(256, 256, lambda w, j: palette),
                                     extra=((b"PLTE", bytes((242, 239, 233, 255, 255, 255,
                                                             200, 230, 190, 0, 0, 0))),
                                            (b"tRNS", bytes((255, 255, 255, 0))))),
        "grey_alpha16.png": png_file(256, 256, 16, 4, rows(256, 256, lambda w, j: bytes(4 * w))),
        "rgba8_text.png": png_file(256, 256, 8, 6, rows(256, 256, lambda w, j: bytes(4 * w)),
                                   extra=((b"tEXt", b"Comment\x00tile"),
                                          (b"zTXt", b"Note\x00\x00" + zlib.compress(b"x" * 4096)),
                                          (b"iCCP", b"icc\x00\x00" + zlib.compress(bytes(512))))),
        "too_wide.png": png_file(257, 256, 8, 0, rows(257, 256, lambda w, j: bytes(w))),
        "one_pixel.png": png_file(1, 1, 8, 2, b"\x00\x00\x00\x00"),
        "huge_header.png": png_file(65535, 65535, 8, 6, b"\x00" * 64),
    }
    # Adam7 data for the 1-bit interlaced seed: each pass's rows, filter byte first.
    passes = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
              (0, 1, 1, 2))
    data = b""
    for x0, y0, dx, dy in passes:
        width, height = (256 - x0 + dx - 1) // dx, (256 - y0 + dy - 1) // dy
        data += rows(width, height, lambda w, j: bytes(((j % 2) * 0xFF,)) * ((w + 7) // 8))
    seeds["grey1_interlaced.png"] = png_file(256, 256, 1, 0, data, interlace=1)
    os.makedirs(directory, exist_ok=True)
    for name, body in seeds.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(body)


png_cache = {}


def tile_png(z, x, y):
    key = (z, x, y)
    with lock:
        png = png_cache.get(key)
    if png is None:
        png = make_png(z, x, y)
        with lock:
            png_cache[key] = png
    return png


def http_date(t):
    return email.utils.formatdate(t, usegmt=True)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    plain_port = 0

    def log_message(self, *args):
        pass

    def setup(self):
        # The handshake runs here, on the connection's own thread, so a client that
        # stalls or refuses it cannot hold up the accept loop.
        self.request.do_handshake()
        self.setup_plain()

    def setup_plain(self):
        # Headers and body go out in separate writes; without this, Nagle and the
        # client's delayed ACK hold every answer on a reused connection for 40 ms.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        super().setup()
        self.counted = False

    def finish(self):
        try:
            super().finish()
        finally:
            if self.counted:
                with lock:
                    stats["open_connections"] -= 1

    def head(self, status, length=None, content_type="image/png", headers=()):
        self.send_response_only(status)
        names = {name for name, _ in headers}
        if "Date" not in names:
            self.send_header("Date", http_date(time.time()))
        self.send_header("Content-Type", content_type)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()

    def send(self, status, body, content_type="image/png", headers=()):
        self.head(status, len(body), content_type, headers)
        self.wfile.write(body)

    def client_left(self, wait_s):
        """Waits up to wait_s; true once the client has closed its end."""
        readable, _, _ = select.select([self.connection], [], [], wait_s)
        return bool(readable)

    def do_GET(self):
        global busy_since
        if self.path == "/stats":
            with lock:
                text = "".join(f"{k} {v}\n" for k, v in stats.items())
            self.send(200, text.encode(), "text/plain")
            return
        if self.path == "/reset":
            reset_stats()
            self.send(200, b"ok\n", "text/plain")
            return
        parts = self.path.strip("/").split("/")
        try:
            mode = parts[0]
            z, x = int(parts[1]), int(parts[2])
            if len(parts) != 4 or not parts[3].endswith(".png"):
                raise ValueError
            y = int(parts[3][:-4])
        except (ValueError, IndexError):
            self.send(400, b"bad tile path\n", "text/plain")
            return
        with lock:
            if busy_since is not None:
                gap = int((time.monotonic() - busy_since) * 1000)
                if stats["retry_gap_ms"] < 0 or gap < stats["retry_gap_ms"]:
                    stats["retry_gap_ms"] = gap
                busy_since = None
            if not self.counted:
                self.counted = True
                stats["connections"] += 1
                stats["open_connections"] += 1
                stats["max_open_connections"] = max(stats["max_open_connections"],
                                                    stats["open_connections"])
            stats["requests"] += 1
            stats["current"] += 1
            stats["max_current"] = max(stats["max_current"], stats["current"])
            stats["user_agent"] = self.headers.get("User-Agent", "-").replace(" ", "_")
            stats["last_path"] = self.path
        try:
            name, _, arg = mode.partition("-")
            seconds = int(arg) if arg.isdigit() else 0
            hostile = getattr(self, "hostile_" + name, None)
            if hostile is not None and x == 0:
                with lock:
                    stats["hostile"] += 1
                hostile(tile_png(z, x, y), seconds)
                if name.startswith("busy"):
                    with lock:
                        busy_since = time.monotonic()
            elif hostile is not None:
                self.send(200, tile_png(z, x, y))
            else:
                self.serve_tile(name, seconds, z, x, y)
        finally:
            with lock:
                stats["current"] -= 1

    def serve_tile(self, mode, seconds, z, x, y):
        png = tile_png(z, x, y)
        if mode == "ok":
            self.send(200, png)
        elif mode == "delay":
            time.sleep(DELAY_S)
            self.send(200, png)
        elif mode == "notfound":
            self.send(404, png)
        elif mode == "truncated":
            self.send(200, png[: len(png) // 2])
        elif mode == "garbage":
            self.send(200, b"<html><body>no tile here</body></html>\n", "text/html")
        elif mode == "slow":
            self.head(200, len(png))
            deadline = time.monotonic() + 30
            for b in png:
                if time.monotonic() > deadline:
                    break
                self.wfile.write(bytes([b]))
                self.wfile.flush()
                time.sleep(0.05)
        elif mode == "maxage":
            self.send(200, png, headers=[("Cache-Control", f"public, max-age={seconds}")])
        elif mode == "expires":
            now = int(time.time())
            self.send(200, png, headers=[("Date", http_date(now)),
                                         ("Expires", http_date(now + seconds))])
        else:
            self.send(404, b"unknown mode\n", "text/plain")

    def hostile_stall(self, png, _):
        self.head(200, len(png))
        self.wfile.write(png[: len(png) // 2])
        self.wfile.flush()
        self.client_left(HOSTILE_S)

    def hostile_trickle(self, png, _):
        self.head(200, len(png))
        for b in png[:HOSTILE_S]:
            self.wfile.write(bytes([b]))
            self.wfile.flush()
            if self.client_left(1.0):
                return

    def hostile_drip(self, png, _):
        self.head(200, 900_000)
        for _ in range(HOSTILE_S * 10):
            self.wfile.write(bytes(256))
            self.wfile.flush()
            if self.client_left(0.1):
                return

    def hostile_huge(self, png, _):
        size = 50_000_000
        self.head(200, size)
        block = bytes(64 << 10)
        for _ in range(size // len(block)):
            self.wfile.write(block)
        self.wfile.write(bytes(size % len(block)))

    def hostile_endless(self, png, _):
        self.head(200, None, headers=[("Transfer-Encoding", "chunked")])
        block = bytes(64 << 10)
        deadline = time.monotonic() + HOSTILE_S
        while time.monotonic() < deadline:
            self.wfile.write(b"%x\r\n" % len(block) + block + b"\r\n")

    def hostile_loop(self, png, _):
        here = f"https://127.0.0.1:{self.server.server_address[1]}{self.path}"
        self.send(301, b"", "text/plain", headers=[("Location", here)])

    def hostile_tohttp(self, png, _):
        there = f"http://127.0.0.1:{self.plain_port}/ok{self.path[self.path.index('/', 1):]}"
        self.send(302, b"", "text/plain", headers=[("Location", there)])

    def hostile_busy429(self, png, seconds):
        self.send(429, b"slow down\n", "text/plain", headers=[("Retry-After", str(seconds))])

    def hostile_busy503(self, png, seconds):
        now = int(time.time())
        self.send(503, b"busy\n", "text/plain",
                  headers=[("Date", http_date(now)), ("Retry-After", http_date(now + seconds))])


class PlainHandler(Handler):
    """The plain-HTTP port: counts what reaches it and serves like the others."""

    def setup(self):
        self.setup_plain()

    def do_GET(self):
        with lock:
            stats["plain_requests"] += 1
        super().do_GET()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def handle_error(self, request, client_address):
        pass  # clients that hang up mid-answer are part of the tests


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_certs(d):
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    ca_key, ca = os.path.join(d, "ca.key"), os.path.join(d, "ca.pem")
    openssl("req", "-x509", *ec, "-keyout", ca_key, "-out", ca, "-days", "2",
            "-subj", "/CN=Nodeward test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    key, csr, cert = (os.path.join(d, n) for n in ("server.key", "server.csr", "server.pem"))
    openssl("req", "-new", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    ext = os.path.join(d, "ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
            "-out", cert, "-days", "2", "-extfile", ext)
    # Valid in every other way, but signed by a key the client was not told about.
    bad_key, bad = os.path.join(d, "stranger.key"), os.path.join(d, "stranger.pem")
    openssl("req", "-x509", *ec, "-keyout", bad_key, "-out", bad, "-days", "2",
            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1")
    return ca, (cert, key), (bad, bad_key)


def serve(cert_and_key, handler=Handler):
    server = Server(("127.0.0.1", 0), handler)
    if cert_and_key is not None:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*cert_and_key)
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--seeds":
        write_seeds(sys.argv[2])
        return
    d = tempfile.mkdtemp(prefix="nodeward-tiles-")
    ca, good, bad = make_certs(d)
    Handler.plain_port = serve(None, PlainHandler)
    port = serve(good)
    bad_port = serve(bad)
    print(f"{port} {bad_port} {Handler.plain_port} {ca}", flush=True)

    def leave():
        shutil.rmtree(d, ignore_errors=True)
        os._exit(0)

    def watch_stdin():
        try:
            sys.stdin.read()
        finally:
            leave()

    threading.Thread(target=watch_stdin, daemon=True).start()
    time.sleep(LIFETIME_S)
    leave()


if __name__ == "__main__":
    main()
