#!/usr/bin/env bash
# Builds the Debian packages: scripts/package.sh [BUILD_DIR] [OUT_DIR]
#   coaxtools       coaxctl, mld, Coax Console, man pages, completion, dissectors
#   coaxsim         the simulated adapter, for testing
#   libdevlink3, libromloader3, coaxtools-dev
# Without BUILD_DIR the tree is configured and built in build-package, with
# neither tests nor benchmarks. With it, that build is reused: it is
# configured for /usr and packaged as it stands, so nothing is recompiled.
# The packages go to OUT_DIR (default BUILD_DIR/packages).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/deps.sh"
dir=$(realpath -m "${1:-$root/build-package}")
out=$(realpath -m "${2:-$dir/packages}")
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
install_args=(-DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" -DCOAX_PACKAGE=ON)
if [ $# -ge 1 ]; then
  cmake "${install_args[@]}" "$dir" >/dev/null
  ninja -C "$dir" >"$dir/package-build.log" || { tail -n 30 "$dir/package-build.log"; exit 1; }
else
  "$root/scripts/build.sh" "$dir" "${install_args[@]}" -DCOAX_TESTS=OFF -DCOAX_BENCH=OFF | tail -n 1
fi
rm -rf "$out"
(cd "$dir" && cpack -G DEB -B "$out" >"$dir/cpack.log") || { cat "$dir/cpack.log"; exit 1; }
rm -rf "$out/_CPack_Packages"
ls -l "$out"/*.deb
