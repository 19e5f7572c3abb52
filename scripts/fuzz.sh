#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, -fsanitize=fuzzer,address,undefined, in build-fuzz/) and
# runs one of them, or each of them side by side, for the given number of seconds.
# Usage: scripts/fuzz.sh <target|all> <seconds> [libFuzzer options…]
#   targets: command_url http_cookie strings_file plist_import xml_value settings_file update_reply
#            zip_directory
# The corpus grows in fuzz/corpus/<target>/ (not kept in git); a crash leaves its input in
# build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
TARGETS=(command_url http_cookie strings_file plist_import xml_value settings_file update_reply zip_directory)
if [[ $# -lt 2 ]]; then
  echo "usage: $0 <${TARGETS[*]// /|}|all> <seconds> [libFuzzer options…]" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
if [[ $target == all ]]; then
  selected=("${TARGETS[@]}")
elif [[ " ${TARGETS[*]} " == *" $target "* ]]; then
  selected=("$target")
else
  echo "fuzz: no target '$target' (${TARGETS[*]})" >&2
  exit 2
fi

./scripts/install-deps.sh
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DWEBCONTAINER_SANITIZE=address,undefined -DWEBCONTAINER_BUILD_FUZZ=ON \
  -DWEBCONTAINER_BUILD_TESTS=OFF -DWEBCONTAINER_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${selected[@]/#/fuzz_}"

mkdir -p "$BUILD_DIR/crashes" "$BUILD_DIR/logs"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fuzz() {
  local name=$1
  shift
  local corpus=fuzz/corpus/$name
  mkdir -p "$corpus"
  "$BUILD_DIR/fuzz/fuzz_$name" "$corpus" "fuzz/seeds/$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$BUILD_DIR/crashes/$name-" "$@"
}
if [[ ${#selected[@]} == 1 ]]; then
  echo "fuzz: ${selected[0]} for $seconds s"
  fuzz "${selected[0]}" "$@"
  exit
fi

# Several targets run side by side, as many at once as there are cores (each takes one), each
# into its own log, which is shown when it ends.
slots=$(nproc)
echo "fuzz: ${selected[*]} for $seconds s each, $slots at a time"
declare -A pids=()
failed=()
finish() {
  local name=$1 status=0
  wait "${pids[$name]}" || status=$?
  echo "fuzz: $name ended with status $status"
  cat "$BUILD_DIR/logs/$name.log"
  [[ $status == 0 ]] || failed+=("$name")
}
running=()
for name in "${selected[@]}"; do
  if [[ ${#running[@]} -ge $slots ]]; then
    finish "${running[0]}"
    running=("${running[@]:1}")
  fi
  fuzz "$name" "$@" >"$BUILD_DIR/logs/$name.log" 2>&1 &
  pids[$name]=$!
  running+=("$name")
done
for name in "${running[@]}"; do
  finish "$name"
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz: failed: ${failed[*]} (inputs in $BUILD_DIR/crashes/)" >&2
  exit 1
fi
