#!/usr/bin/env bash
# Installs the Debian packages that are missing:
#   scripts/deps.sh         what building, running and testing need
#                           (scripts/packages-build.txt and packages.txt)
#   scripts/deps.sh build   what building and running the programs needs
#                           (scripts/packages-build.txt)
# Uses sudo when not run as root.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lists=("$here/packages-build.txt")
case ${1:-all} in
  build) ;;
  all) lists+=("$here/packages.txt") ;;
  *) echo "usage: $0 [build|all]" >&2; exit 2 ;;
esac

missing=()
while read -r pkg; do
  pkg=${pkg%%#*}
  pkg=${pkg//[[:space:]]/}
  [ -n "$pkg" ] || continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || missing+=("$pkg")
done < <(cat "${lists[@]}")

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
