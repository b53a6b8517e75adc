#!/usr/bin/env bash
# scripts/vcable.sh, as the demo and a newcomer use it, on a machine where
# /run/netns holds an entry that ip cannot resolve (a namespace whose mount
# is gone) and a namespace whose name only starts with the one asked for:
# - create makes both ends, up, in the namespace named, and writes nothing
#   to standard error;
# - remove takes the cable and the namespace away, the other namespace
#   stays, and nothing goes to standard error either.
# Runs in a mount namespace of its own with a private /run, so that the
# machine's namespaces are neither seen nor touched. Needs root; exits 77
# (skipped) without it, or fails when CI=true.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "needs root for its network namespaces"
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
fi
if [ "${1:-}" != --inside ]; then
  exec unshare --mount --propagation private "$0" --inside
fi
mount -t tmpfs coaxtest /run
mkdir /run/netns
work=$(mktemp -d)
trap 'ip netns del coaxns 2>/dev/null || true; ip netns del coaxns-other 2>/dev/null || true; rm -rf "$work"' EXIT
failures=0
check() { if "$@"; then echo "ok: $*"; else echo "FAIL: $*"; failures=$((failures + 1)); fi; }
quiet() { [ ! -s "$1" ] || { echo "--- $1:"; cat "$1"; false; }; }
up() { ip netns exec coaxns ip -o link show "$1" 2>/dev/null | grep -q 'state UP'; }

touch /run/netns/leftover
ip netns add coaxns-other

check "$root/scripts/vcable.sh" create coax0 coaxns 2>"$work/create.err"
check quiet "$work/create.err"
check up coax0h
check up coax0a
check test ! -e /sys/class/net/coax0h

check "$root/scripts/vcable.sh" remove coax0 coaxns 2>"$work/remove.err"
check quiet "$work/remove.err"
check test ! -e /run/netns/coaxns
check test -e /run/netns/coaxns-other

[ "$failures" -eq 0 ]
