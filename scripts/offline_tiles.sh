#!/usr/bin/env bash
# Runs a command with no way out of this machine: a private network namespace
# that has only loopback, where the public tile server's name resolves to a
# local HTTPS server with a certificate from a throwaway CA (trusted only
# inside this namespace). The program under test keeps its real tile address
# and its certificate checks, and nothing it does leaves the machine.
#   scripts/offline_tiles.sh COMMAND [ARGS...]
# Needs root (or unprivileged user namespaces) for unshare.
set -euo pipefail

if [ "${NODEWARD_OFFLINE_NS:-}" != 1 ]; then
  export NODEWARD_OFFLINE_NS=1
  if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net --mount --fork -- "$0" "$@"
  fi
  # Inside, this user is uid 0, and libraries that find their cache through
  # the password entry of their uid (Mesa's shader cache) would try root's
  # home: keep the user's own.
  export XDG_CACHE_HOME="${XDG_CACHE_HOME:-$HOME/.cache}"
  exec unshare --map-root-user --net --mount --fork -- "$0" "$@"
fi

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TILE_HOST=tile.openstreetmap.org
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ip link set lo up

# Throwaway CA and a certificate for the tile host.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Nodeward offline CA" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=$TILE_HOST" \
  -keyout "$work/tile.key" -out "$work/tile.csr" 2>/dev/null
printf 'subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\n' "$TILE_HOST" > "$work/ext.cnf"
openssl x509 -req -in "$work/tile.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -days 2 -extfile "$work/ext.cnf" -out "$work/tile.pem" 2>/dev/null

# Only this namespace sees the substitutes.
{ cat /etc/hosts; echo "127.0.0.1 $TILE_HOST"; } > "$work/hosts"
mount --bind "$work/hosts" /etc/hosts
for bundle in /etc/ssl/certs/ca-certificates.crt; do
  [ -e "$bundle" ] && mount --bind "$work/ca.pem" "$bundle"
done

python3 - "$work" "$ROOT/tests" <<'PY' &
import http.server, os, re, ssl, sys, threading
work, tests = sys.argv[1], sys.argv[2]
sys.path.insert(0, tests)
from map_tile_server import tile_png

class Tiles(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_GET(self):
        m = re.fullmatch(r"/(\d+)/(\d+)/(\d+)\.png", self.path)
        body = tile_png(*map(int, m.groups())) if m else b"not found"
        self.send_response(200 if m else 404)
        self.send_header("Content-Type", "image/png" if m else "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 443), Tiles)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(os.path.join(work, "tile.pem"), os.path.join(work, "tile.key"))
httpd.socket = ctx.wrap_socket(httpd.socket, server_side=True)
open(os.path.join(work, "ready"), "w").close()
httpd.serve_forever()
PY
server=$!
for _ in $(seq 100); do
  [ -e "$work/ready" ] && break
  sleep 0.05
done
[ -e "$work/ready" ] || { echo "offline tile server did not start" >&2; exit 1; }

unset NODEWARD_OFFLINE_NS
"$@"
