#!/usr/bin/env bash
# Installing a full encrypted update package of 2,000 files (about 25 MB) from a loopback server:
# our code (download task, then the package installer's decryption, unpack and swap on its worker
# thread; bench/update_install.cpp) beside the shell pipeline on the same package, interleaved in
# one run: `curl` to a file, `openssl enc -d -aes-128-cbc`, `unzip` into a fresh folder,
# `sync -f` of that folder, `mv` it in place of the old one. The `sync -f` (syncfs of the folder's
# file system) is the durable step our install takes before it swaps the new web root in, so both
# sides put the new files on disk before the swap. Prints the median of each (REPETITIONS runs,
# default 7), the ratio, our peak resident memory during the install against the idle process,
# and the longest stall of our main loop during the download and install (a 10 ms timer's
# longest gap, less 10 ms): that of each run, in order, and the largest of all, beside the same
# figure of a bare GLib program with only that timer (bench/bare_timer.cpp) running at the same
# time, which is what the machine's load alone costs a main loop. The load average
# at the start and the end is printed too: the figures mean little on a machine that is busy
# with other work. With STALL_WATCHDOG_MS=N, each stall of our main loop longer than N ms is
# described on standard error (bench/StallWatchdog.h): the main thread's scheduler state, system
# call, kernel stack (root only) and its own stack.
#
#   bench/update_install.sh          (BUILD_DIR=build; STALL_WATCHDOG_MS=50 to see what stalls)
source "$(dirname "$0")/common.sh"
BIN="$BUILD_DIR/bench/update_install"
BARE_TIMER="$BUILD_DIR/bench/bare_timer"
require_built "$BIN"
require_built "$BARE_TIMER"
for tool in python3 curl openssl unzip; do
  command -v "$tool" >/dev/null || { echo "the benchmark needs $tool" >&2; exit 1; }
done

temporary_home
server=""
trap '[[ -n "$server" ]] && kill "$server"; rm -rf "$work"' EXIT
KEY=0123456789abcdef
hex() { printf %s "$1" | od -An -tx1 | tr -d ' \n'; }
KEY_HEX=$(hex "$KEY")
IV_HEX=$(hex fedcba9876543210)

# The package: 2,000 incompressible files of 4 to 21 KB in 40 folders, and its info.plist.
python3 - "$work/package.zip" <<'PY'
import random, sys, zipfile
rng = random.Random(1)
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("info.plist", '<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>'
               '<key>cli_release</key><string>2</string></dict></plist>')
    for i in range(2000):
        z.writestr("d%02d/file%04d.js" % (i % 40, i), rng.randbytes(rng.randint(4096, 21504)))
PY
mkdir "$work/served"
openssl enc -aes-128-cbc -K "$KEY_HEX" -iv "$IV_HEX" -in "$work/package.zip" -out "$work/ciphertext"
{ printf %s fedcba9876543210; cat "$work/ciphertext"; } > "$work/served/update.zip"
size=$(stat -c %s "$work/served/update.zip")

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$work/served" "$port" >/dev/null 2>&1 &
server=$!
URL="http://127.0.0.1:$port/update.zip"
for _ in $(seq 50); do curl -sf -o /dev/null "$URL" && break; sleep 0.1; done

pipeline() {
  local dir="$work/pipeline"
  rm -rf "$dir"; mkdir -p "$dir/www"; echo '<html>old</html>' > "$dir/www/index.html"
  local start end
  start=$(date +%s%N)
  curl -sf -o "$dir/update.zip" "$URL"
  tail -c +17 "$dir/update.zip" | openssl enc -d -aes-128-cbc -K "$KEY_HEX" -iv "$IV_HEX" -out "$dir/update_dec.zip"
  unzip -q "$dir/update_dec.zip" -d "$dir/www-1"
  sync -f "$dir/www-1"
  mv "$dir/www" "$dir/www-old" && mv "$dir/www-1" "$dir/www" && rm -rf "$dir/www-old"
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.1f", ns / 1000000 }'
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
ours=(); base=(); stalls=(); bare_stalls=(); idle=0; peak=0; stall=0
for _ in $(seq "${REPETITIONS:-7}"); do
  # The bare timer runs while ours does: what the machine's load alone does to a 10 ms timer.
  "$BARE_TIMER" >"$work/bare_timer.out" & timer=$!
  for _ in $(seq 100); do grep -q ready "$work/bare_timer.out" 2>/dev/null && break; sleep 0.01; done
  out=$("$BIN" "$URL" "$KEY") || { kill "$timer"; echo "our install failed" >&2; exit 1; }
  kill -TERM "$timer"; wait "$timer"
  bare_stalls+=("$(awk '$1 == "stall_ms" { print $2 }' "$work/bare_timer.out")")
  ours+=("$(awk '$1 == "ms" { print $2 }' <<<"$out")")
  idle=$(awk '$1 == "idle_kb" { print $2 }' <<<"$out")
  p=$(awk '$1 == "peak_kb" { print $2 }' <<<"$out"); (( p > peak )) && peak=$p
  this_stall=$(awk '$1 == "stall_ms" { print $2 }' <<<"$out")
  stalls+=("$this_stall")
  stall=$(awk -v s="$stall" -v t="$this_stall" 'BEGIN { print (t > s ? t : s) }')
  base+=("$(pipeline)")
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
m_ours=$(median "${ours[@]}")
m_base=$(median "${base[@]}")
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
awk -v ours="$m_ours" -v base="$m_base" -v idle="$idle" -v peak="$peak" -v size="$size" -v stall="$stall" \
    -v each_ours="${ours[*]}" -v each_base="${base[*]}" -v each_stall="${stalls[*]}" -v each_bare_stall="${bare_stalls[*]}" \
    -v load_before="$load_before" -v load_after="$load_after" 'BEGIN {
  printf "package                           %.1f MB, 2000 files\n", size / 1048576
  printf "our install (download+decrypt+unpack+swap)  median %.1f ms\n", ours
  printf "curl | openssl | unzip | sync -f | mv       median %.1f ms\n", base
  printf "ratio                                       %.2fx (goal <= 1.00x)\n", ours / base
  printf "each run, ours (ms)                         %s\n", each_ours
  printf "each run, pipeline (ms)                     %s\n", each_base
  printf "main-loop stall of each run (ms)            %s\n", each_stall
  printf "bare 10 ms timer beside it, each run (ms)   %s\n", each_bare_stall
  printf "longest main-loop stall                     %.1f ms (goal <= 50 ms in every run)\n", stall
  printf "load average (1, 5, 15 min)                 %s at the start, %s at the end\n", load_before, load_after
  bound = 1.2 * idle + 16384
  printf "memory: idle %d KB, peak during install %d KB, bound 1.2*idle+16MB = %d KB (%s)\n", idle, peak, bound, peak <= bound ? "within" : "over"
}'
