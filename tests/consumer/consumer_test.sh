#!/usr/bin/env bash
# Installs the two libraries and their development files from BUILD_DIR into
# a scratch root (DESTDIR) and builds a small C program on them twice: with
# pkg-config and with the CMake packages (find_package(devlink 3)). Both
# builds must run and find the library versions in step with the SONAMEs.
# The public headers must also compile as C99 and C++17 with every warning
# an error, and define no macro outside their own prefixes.
#   consumer_test.sh BUILD_DIR DEVLINK_SONAME ROMLOADER_SONAME
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "$1")
major=${2##*.so.}
[ "${3##*.so.}" = "$major" ] || { echo "the two SONAMEs differ in their major numbers: $2 $3"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
prefix=$(cache CMAKE_INSTALL_PREFIX)
libdir=$(cache CMAKE_INSTALL_LIBDIR)
for component in libdevlink libromloader dev; do
  DESTDIR=$root cmake --install "$build" --component "$component" >/dev/null
done
installed_lib=$root$prefix/$libdir
export LD_LIBRARY_PATH=$installed_lib
failures=0
check() { if "$@"; then echo "ok: $*"; else echo "FAIL: $*"; failures=$((failures + 1)); fi; }

# pkg-config, as in a Makefile.
export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_PATH=$installed_lib/pkgconfig
flags=$(pkg-config --cflags --libs devlink romloader)
echo "pkg-config: $flags"
# the packages' versions have the SONAME's major number (later minor
# versions add names, under version nodes of their own)
devlink_version=$(pkg-config --modversion devlink)
romloader_version=$(pkg-config --modversion romloader)
check test "${devlink_version%%.*}" = "$major"
check test "${romloader_version%%.*}" = "$major"
check cc -std=c99 -Wall -Wextra -pedantic -Werror -DCOAX_EXPECTED_MAJOR="$major" \
  "$here/consumer.c" $flags -o "$work/consumer-pkgconfig"
check "$work/consumer-pkgconfig"
check c++ -std=c++17 -Wall -Wextra -pedantic -Werror -DCOAX_EXPECTED_MAJOR="$major" \
  "$here/consumer_cxx.cpp" $flags -o "$work/consumer-cxx17"
check "$work/consumer-cxx17"
unset PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_PATH

# find_package() with the version asked for, and a major version the
# packages must refuse.
check cmake -S "$here/project" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$root$prefix" \
  -DCOAX_REQUIRED_MAJOR="$major" -DCMAKE_BUILD_TYPE=Release
check cmake --build "$work/cmake"
check "$work/cmake/consumer"
if cmake -S "$here/project" -B "$work/cmake-next" -G Ninja -DCMAKE_PREFIX_PATH="$root$prefix" \
     -DCOAX_REQUIRED_MAJOR=$((major + 1)) >"$work/next.log" 2>&1; then
  echo "FAIL: find_package(devlink $((major + 1))) accepted version $major"
  failures=$((failures + 1))
else
  echo "ok: find_package(devlink $((major + 1))) refused"
fi

# Macros the headers define, beyond those of the standard headers they include.
include=$root$prefix/include
printf '#include <stddef.h>\n#include <stdint.h>\n#include <stdbool.h>\n' >"$work/base.c"
printf '#include <devlink/mdif.h>\n#include <romloader/mld.h>\n#include <romloader/mm.h>\n' >"$work/all.c"
macros() { cc -std=c99 -dM -E -I"$include" "$1" | awk '{ sub(/\(.*/, "", $2); print $2 }' | sort -u; }
foreign=$(comm -13 <(macros "$work/base.c") <(macros "$work/all.c") | grep -vE '^(MDIF|MLD|MM|DEVLINK|ROMLOADER)_' || true)
if [ -n "$foreign" ]; then
  echo "FAIL: the headers define macros without a prefix: $foreign"
  failures=$((failures + 1))
else
  echo "ok: every macro of the headers carries its library's prefix"
fi

[ "$failures" -eq 0 ]
