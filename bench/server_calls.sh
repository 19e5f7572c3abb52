#!/usr/bin/env bash
# Many server calls at once, each answered with a large reply, from a loopback server: our code
# (the page's callServer, CALLS times side by side, default 30; bench/server_calls.cpp) beside
# curl fetching the same replies, CALLS transfers side by side, each cut at the bound our calls
# stop at and written to a file. Two kinds of reply, REPLY_MB each (default 300), chunked, so
# that no length announced refuses them before their bodies:
#   - an attachment (Content-Disposition): ours streams it into the private folder and stops it
#     at the 64 MB file limit; curl writes 64 MB of it to a file;
#   - a reply without one, which ours keeps in memory: each stops at the 8 MB text limit, all
#     of them together at the 32 MB the server calls' bodies in memory share; curl writes 8 MB of
#     each to a file.
# Prints, for each kind, the time until every page was answered beside curl's, with the ratio,
# and our process's peak resident memory against its idle value, beside the peak resident
# memory of all the curl processes added up. The attachments take CALLS times 64 MB on the disk
# of $TMPDIR for a moment, in each run.
#
#   bench/server_calls.sh          (BUILD_DIR=build, CALLS=30, REPLY_MB=300)
source "$(dirname "$0")/common.sh"
BIN="$BUILD_DIR/bench/server_calls"
require_built "$BIN"
for tool in python3 curl; do
  command -v "$tool" >/dev/null || { echo "the benchmark needs $tool" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "the benchmark needs GNU time (/usr/bin/time)" >&2; exit 1; }
CALLS=${CALLS:-30}
REPLY_MB=${REPLY_MB:-300}

temporary_home
server=""
trap '[[ -n "$server" ]] && kill "$server"; rm -rf "$work"' EXIT

# Every request, GET or POST, to /attachment or /text is answered with REPLY_MB of chunked bytes.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 - "$port" "$REPLY_MB" <<'PY' >/dev/null 2>&1 &
import http.server, os, socketserver, sys
port, size = int(sys.argv[1]), int(sys.argv[2]) * 1024 * 1024
piece = os.urandom(256 * 1024)
chunk = b"%x\r\n" % len(piece) + piece + b"\r\n"
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if self.path.startswith("/attachment"):
            self.send_header("Content-Disposition", "attachment; filename=big.bin")
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            for _ in range(size // len(piece)):
                self.wfile.write(chunk)
            self.wfile.write(b"0\r\n\r\n")
        except OSError:
            pass
    do_GET = do_POST = answer
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 128
Server(("127.0.0.1", port), Handler).serve_forever()
PY
server=$!
for _ in $(seq 50); do curl -s -o /dev/null -r 0-0 --max-time 1 "http://127.0.0.1:$port/text" && break; sleep 0.1; done

# CALLS curl transfers side by side, each cut at $2 bytes into a file; prints the time in ms and
# the peak resident memory of all the curl processes added up, in kB.
with_curl() {
  local path=$1 bytes=$2 dir="$work/curl" start end
  rm -rf "$dir"; mkdir -p "$dir"
  start=$(date +%s%N)
  for i in $(seq "$CALLS"); do
    ( /usr/bin/time -f %M -o "$dir/$i.kb" curl -s "http://127.0.0.1:$port$path" | head -c "$bytes" > "$dir/$i.out" ) &
  done
  wait
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(cat "$dir"/*.kb | awk '{ sum += $1 } END { print sum }')"
  rm -rf "$dir"
}

report() {
  local kind=$1 path=$2 bytes=$3 ours base
  ours=$("$BIN" "$port" "${path#/}" "$CALLS") || { echo "our calls were not all answered" >&2; exit 1; }
  base=$(with_curl "$path" "$bytes")
  awk -v kind="$kind" -v calls="$CALLS" -v mb="$REPLY_MB" -v base="$base" -v ours="$ours" 'BEGIN {
    split(base, b, " ")
    n = split(ours, o, "\n")
    for (i = 1; i <= n; i++) { split(o[i], f, " "); v[f[1]] = f[2]; if (f[1] == "answered") failed = f[4] }
    printf "%s: %d calls side by side, %d MB each\n", kind, calls, mb
    printf "  ours (callServer, every page answered)    %.1f ms, %d answered, %d failed\n", v["ms"], v["answered"], failed
    printf "  curl | head -c, into files                %d ms\n", b[1]
    printf "  ratio                                     %.2fx\n", v["ms"] / b[1]
    printf "  our memory: idle %d KB, peak %d KB, added %d KB (goal: peak < 600 MB)\n", v["idle_kb"], v["peak_kb"], v["peak_kb"] - v["idle_kb"]
    printf "  curl memory: peak of all processes added up %d KB\n", b[2]
  }'
}

report "attachments" /attachment $((64 * 1024 * 1024))
report "replies kept in memory" /text $((8 * 1024 * 1024))
