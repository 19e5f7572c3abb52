#!/usr/bin/env bash
# Builds the Debian package of the installed tree (webcontainer_<version>_<arch>.deb, in the
# repository's root) in a Release build of its own, without tests, benchmarks or fuzz targets,
# with Debian's build flags (dpkg-buildflags with every hardening feature: fortify, stack
# protector, read-only relocations bound at start) and no build path in the binaries. Its
# Depends come from dpkg-shlibdeps. Install it with `sudo apt-get install ./webcontainer_*.deb`.
#   scripts/make-deb.sh [-j JOBS]     (JOBS: the number of cores; BUILD_DIR=build-deb by default)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
while getopts j: option; do
  case $option in
  j) jobs=$OPTARG ;;
  *) echo "usage: $0 [-j JOBS]" >&2; exit 2 ;;
  esac
done
./scripts/install-deps.sh --package
BUILD_DIR=${BUILD_DIR:-build-deb}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# Debian's flags; the preprocessor's go with the compiler's, which CMake takes alone. Paths below
# the source's root (the build folder's too, when it lies there) are written relative to it into
# the binaries (__FILE__, debug information), and so is a build folder elsewhere.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
prefix_maps="-ffile-prefix-map=$PWD=."
build_path=$(realpath -m "$BUILD_DIR")
if [[ $build_path != "$PWD"/* ]]; then
  prefix_maps+=" -ffile-prefix-map=$build_path=build"
fi
ldflags=$(dpkg-buildflags --get LDFLAGS)
# Release without CMake's own optimisation level, which would override Debian's.
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS) $prefix_maps" \
  -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS) $prefix_maps" \
  -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
  -DWEBCONTAINER_BUILD_TESTS=OFF -DWEBCONTAINER_BUILD_BENCH=OFF -DWEBCONTAINER_BUILD_FUZZ=OFF "${launcher[@]}" >/dev/null
cmake --build "$BUILD_DIR" -j"$jobs"
# The folders CPack makes itself (./usr/) follow the umask: a fixed one keeps them 0755.
(cd "$BUILD_DIR" && umask 022 && cpack -G DEB)
cp "$BUILD_DIR"/webcontainer_*.deb .
# Readable by apt's own user, whatever the umask.
chmod 0644 webcontainer_*.deb
ls -l webcontainer_*.deb
