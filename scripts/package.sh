#!/usr/bin/env bash
# Builds the Debian packages from debian/ with dpkg-buildpackage:
#   scripts/package.sh [OUT_DIR]
#   coaxtools       coaxctl, mld, Coax Console, man pages, completion, dissectors
#   coaxsim         the simulated adapter, for testing
#   libdevlink3, libromloader3, coaxtools-dev, and a -dbgsym package for each
# The tree (tracked files and new ones not ignored, as they stand) is copied
# to OUT_DIR/src and built there, so that nothing of a build directory gets
# in and dpkg-buildpackage's output, which goes to the parent of the tree,
# stays inside OUT_DIR (default build-package). The packages, the .changes
# and .buildinfo files end up in OUT_DIR/packages, the build log beside it.
# Two parallel jobs unless DEB_BUILD_OPTIONS names another parallel=.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# What building the programs needs, then what debian/control's
# Build-Depends add (debhelper and the man page and icon tools).
"$root/scripts/deps.sh" build
if ! dpkg-checkbuilddeps "$root/debian/control" 2>/dev/null; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "installing the build dependencies of debian/control"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get build-dep -y -qq --no-install-recommends "$root" >/dev/null
fi
out=$(realpath -m "${1:-$root/build-package}")
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
src=$out/src/coaxtools-$version

rm -rf "$out/src" "$out/packages"
mkdir -p "$src" "$out/packages"
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$src"
else
  tar -C "$root" --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$src"
fi

options=${DEB_BUILD_OPTIONS:-}
[[ " $options " == *" parallel="* ]] || options="$options parallel=2"
# A warm ccache makes a rebuild of an unchanged tree quick. Its directory is
# named outright: debhelper gives the build a HOME of its own.
path=$PATH
if [ -d /usr/lib/ccache ] && command -v ccache >/dev/null; then
  path=/usr/lib/ccache:$PATH
  export CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)}
fi
started=$(date +%s)
if ! (cd "$src" && PATH=$path DEB_BUILD_OPTIONS="${options# }" \
        dpkg-buildpackage -us -uc -b >"$out/build.log" 2>&1); then
  tail -n 40 "$out/build.log"
  echo "dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
fi
echo "dpkg-buildpackage -us -uc -b: $(($(date +%s) - started)) s"
mv "$out/src"/*.deb "$out/src"/*.changes "$out/src"/*.buildinfo "$out/packages/"
rm -rf "$out/src"
ls -l "$out/packages"
