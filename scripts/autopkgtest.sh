#!/usr/bin/env bash
# Runs the autopkgtest of debian/tests against the packages scripts/package.sh
# built:  scripts/autopkgtest.sh [PACKAGE_DIR] [-- VIRT_SERVER...]
# PACKAGE_DIR defaults to build-package/packages; the virtualisation server
# to `null`, which installs the packages on this machine itself (they stay
# installed, with the group coax) and needs root. Another server, such as
# `-- qemu IMAGE`, keeps this machine as it is.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=$(realpath "${1:-$root/build-package/packages}")
shift || true
[ "${1:-}" = -- ] && shift
virt=("$@")
[ ${#virt[@]} -gt 0 ] || virt=(null)
# The tests need no build: a tree of debian/ alone is the source, so that
# nothing else of the working tree is copied to the testbed.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/coaxtools"
cp -a "$root/debian" "$work/coaxtools/"
mapfile -t debs < <(ls "$dir"/*.deb | grep -v -- '-dbgsym_')
autopkgtest "${debs[@]}" "$work/coaxtools" -- "${virt[@]}"
