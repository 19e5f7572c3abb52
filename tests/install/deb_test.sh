#!/usr/bin/env bash
# The Debian package as a packager and a user meet it (after scripts/make-deb.sh; CI runs it):
#   tests/install/deb_test.sh webcontainer_<version>_<arch>.deb
# lintian finds no error in it; every folder is 0755 and every file 0644 (the program 0755),
# owned by root; the copyright and the changelog are where Debian keeps them; the binaries
# hold no path of the source or build tree and carry Debian's hardening (fortified functions,
# stack protector, relocations read-only and bound at start); the D-Bus service names the
# installed program.
set -euo pipefail

ID=org.webcontainer.app
fail() {
  echo "deb_test: $*" >&2
  exit 1
}
[[ $# -eq 1 && -f $1 ]] || fail "usage: deb_test.sh <package.deb>"
deb=$(realpath "$1")
source_root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# lintian's own verdict: its errors fail the package; what else it says is shown.
lintian --fail-on error --display-info "$deb" || fail "lintian found errors in $deb"

# Modes and owners of every entry, as dpkg will install them.
wrong=$(dpkg-deb --fsys-tarfile "$deb" | tar -tvf - | awk -v program=./usr/bin/webcontainer '
  { mode = $1; owner = $2; name = $6 }
  owner != "root/root" { print; next }
  mode ~ /^d/ { if (mode != "drwxr-xr-x") print; next }
  name == program { if (mode != "-rwxr-xr-x") print; next }
  mode != "-rw-r--r--" { print }')
[[ -z "$wrong" ]] || fail "entries with other modes or owners:"$'\n'"$wrong"

dpkg-deb -x "$deb" "$work/root"
for document in copyright changelog.gz; do
  [[ -f "$work/root/usr/share/doc/webcontainer/$document" ]] || fail "no usr/share/doc/webcontainer/$document"
done
grep -qx "Exec='/usr/bin/webcontainer' --gapplication-service" "$work/root/usr/share/dbus-1/services/$ID.service" \
  || fail "the D-Bus service does not name /usr/bin/webcontainer: $(cat "$work/root/usr/share/dbus-1/services/$ID.service")"

elves=()
while IFS= read -r -d '' file; do
  file -b "$file" | grep -q "^ELF" && elves+=("$file")
done < <(find "$work/root" -type f -print0)
[[ ${#elves[@]} -ge 2 ]] || fail "the program and its web extension are not in the package"
for elf in "${elves[@]}"; do
  name=${elf#"$work/root"}
  paths=$(strings -a "$elf" | grep -cF "$source_root" || true)
  [[ $paths == 0 ]] || fail "$name holds $paths paths of the source tree, e.g. $(strings -a "$elf" | grep -F "$source_root" | head -3)"
  readelf -lW "$elf" | grep -q GNU_RELRO || fail "$name has no read-only relocations"
  readelf -dW "$elf" | grep -Eq '\(BIND_NOW\)|\(FLAGS_1\).*NOW' || fail "$name does not bind its symbols at start"
done
program=$work/root/usr/bin/webcontainer
symbols=$(readelf --dyn-syms -W "$program")
grep -q '__stack_chk_fail' <<<"$symbols" || fail "usr/bin/webcontainer is built without the stack protector"
grep -Eq '__[a-z]+_chk@' <<<"$symbols" || fail "usr/bin/webcontainer calls no fortified function"
echo "deb_test: $(basename "$deb") passed"
