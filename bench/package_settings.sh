#!/usr/bin/env bash
# A package whose info.plist holds 499,999 texts (23 MB of XML, as many as the settings can keep):
# our install of it into empty settings, and the same package refused because one setting of
# another name is stored already (bench/package_settings.cpp), beside the property-list
# library's own read of the same list, interleaved in one run. Prints the median time of each
# (REPETITIONS runs, default 5), the ratios to the library's read, how far each raised the
# process's peak resident memory, and that against the list's size.
#
#   bench/package_settings.sh          (BUILD_DIR=build; ENTRIES=499999)
source "$(dirname "$0")/common.sh"
BIN="$BUILD_DIR/bench/package_settings"
require_built "$BIN"
command -v python3 >/dev/null || { echo "the benchmark needs python3" >&2; exit 1; }

temporary_home
python3 - "$work" "${ENTRIES:-499999}" <<'PY'
import os, sys, zipfile
work, entries = sys.argv[1], int(sys.argv[2])
parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n']
parts += ['\t<key>k%06d</key>\n\t<string>v%d</string>\n' % (i, i) for i in range(entries)]
parts.append('</dict>\n</plist>\n')
text = ''.join(parts)
with open(os.path.join(work, 'info.plist'), 'w') as f:
    f.write(text)
with zipfile.ZipFile(os.path.join(work, 'package.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('info.plist', text)
    z.writestr('index.html', '<html>new</html>')
PY

field() { awk -v k="$1" '$1 == k { print $2 }' <<<"$2"; }
lib=(); ins=(); ref=(); lib_kb=0; ins_kb=0; ref_kb=0
for _ in $(seq "${REPETITIONS:-5}"); do
  out=$("$BIN" library "$work/info.plist") || { echo "the library did not read the list" >&2; exit 1; }
  lib+=("$(field ms "$out")"); kb=$(field grown_kb "$out"); (( kb > lib_kb )) && lib_kb=$kb
  out=$("$BIN" install "$work/package.zip") || { echo "our install failed" >&2; exit 1; }
  [[ $(field outcome "$out") == installed ]] || { echo "the package was not installed" >&2; exit 1; }
  ins+=("$(field ms "$out")"); kb=$(field grown_kb "$out"); (( kb > ins_kb )) && ins_kb=$kb
  out=$("$BIN" install "$work/package.zip" stored) || { echo "our install failed" >&2; exit 1; }
  [[ $(field outcome "$out") == refused ]] || { echo "the package was not refused" >&2; exit 1; }
  ref+=("$(field ms "$out")"); kb=$(field grown_kb "$out"); (( kb > ref_kb )) && ref_kb=$kb
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
list_kb=$(( $(stat -c %s "$work/info.plist") / 1024 ))
awk -v lib="$(median "${lib[@]}")" -v ins="$(median "${ins[@]}")" -v ref="$(median "${ref[@]}")" \
    -v lib_kb="$lib_kb" -v ins_kb="$ins_kb" -v ref_kb="$ref_kb" -v list_kb="$list_kb" \
    -v load="$(cut -d' ' -f1-3 /proc/loadavg)" 'BEGIN {
  printf "info.plist                          %.1f MB\n", list_kb / 1024
  printf "library read of the list            median %8.1f ms, peak +%4d MB (%.1fx the list)\n", lib, lib_kb / 1024, lib_kb / list_kb
  printf "our install, settings empty         median %8.1f ms, peak +%4d MB (%.1fx the list), %.2fx the library read\n", ins, ins_kb / 1024, ins_kb / list_kb, ins / lib
  printf "our install refused, one stored     median %8.1f ms, peak +%4d MB (%.1fx the list), %.2fx the library read\n", ref, ref_kb / 1024, ref_kb / list_kb, ref / lib
  printf "load average (1, 5, 15 min)         %s\n", load
}'
