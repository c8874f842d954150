#!/usr/bin/env python3
"""A small HTTPS tile server on 127.0.0.1 for the map tests and benchmarks.

It makes its own certificates (a throwaway CA that signs a certificate for
127.0.0.1, and a self-signed one nobody trusts), listens on two ports, prints
one line  "<port> <untrusted_port> <ca_file>"  and serves until its standard
input closes (the test process went away) or its time limit passes.

Paths are  /<mode>/<z>/<x>/<y>.png, where mode chooses the behaviour:
  ok         a PNG tile
  delay      a PNG tile after 150 ms (to see transfers overlap)
  notfound   404, with a PNG body all the same
  truncated  the first half of a PNG, as a complete 200 response
  garbage    a 200 response that is not a PNG
  slow       a 200 response that trickles a byte every 50 ms
/stats returns counters as "key value" lines; /reset clears them.
"""
import http.server
import os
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

lock = threading.Lock()
stats = {}


def reset_stats():
    with lock:
        stats.clear()
        stats.update(requests=0, current=0, max_current=0, connections=0,
                     open_connections=0, max_open_connections=0)
        stats["user_agent"] = "-"
        stats["last_path"] = "-"


reset_stats()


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
    raw = b"".join(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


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


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        # The handshake runs here, on the connection's own thread, so a client that
        # stalls or refuses it cannot hold up the accept loop.
        self.request.do_handshake()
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

    def send(self, status, body, content_type="image/png"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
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
            self.serve_tile(mode, z, x, y)
        finally:
            with lock:
                stats["current"] -= 1

    def serve_tile(self, mode, z, x, y):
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
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.send_header("Content-Length", str(len(png)))
            self.end_headers()
            deadline = time.monotonic() + 30
            for b in png:
                if time.monotonic() > deadline:
                    break
                self.wfile.write(bytes([b]))
                self.wfile.flush()
                time.sleep(0.05)
        else:
            self.send(404, b"unknown mode\n", "text/plain")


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


def serve(cert_and_key):
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(*cert_and_key)
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    d = tempfile.mkdtemp(prefix="nodeward-tiles-")
    ca, good, bad = make_certs(d)
    port = serve(good)
    bad_port = serve(bad)
    print(f"{port} {bad_port} {ca}", flush=True)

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
