#!/usr/bin/env bash
# Runs the autopkgtest of debian/tests against the packages scripts/package.sh
# built:  scripts/autopkgtest.sh [PACKAGE_DIR] [-- VIRT_SERVER...]
# PACKAGE_DIR defaults to build-package/packages. Without a virtualisation
# server, a throwaway Debian 12 root is made with debootstrap from the Debian
# mirror (COAX_DEBIAN_MIRROR, else the one of this machine's apt sources) in
# a temporary directory, and the test runs there with autopkgtest's chroot
# server; the root goes when the run ends, whatever its outcome. That needs
# root. Another server, such as `-- qemu IMAGE`, is used as given.
#
# A chroot is no machine of its own, yet it is all this test needs of one:
# the users it creates are the chroot's, and the network namespace it makes
# holds nothing but its own veth pair, named under the chroot's /run. So the
# restriction isolation-machine is waived for the chroot run, and only then.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=$(realpath "${1:-$root/build-package/packages}")
shift || true
[ "${1:-}" = -- ] && shift
virt=("$@")

if [ ${#virt[@]} -eq 0 ] && [ -z "${COAX_AUTOPKGTEST_NS:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "autopkgtest.sh: making the Debian 12 root needs root" >&2; exit 1; }
  # A mount namespace of its own: whatever is mounted in the root (and the
  # network namespaces the test names there) goes with it, even if this
  # script is killed before its own clean-up runs.
  COAX_AUTOPKGTEST_NS=1 exec unshare --mount --propagation private -- "$0" "$dir"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/coax-autopkgtest.XXXXXX")
chroot=$work/root
apt_pid=
cleanup() {
  local target proc found root_id
  # A run cut short: autopkgtest, and what it still runs in the root.
  [ -z "$apt_pid" ] || kill "$apt_pid" 2>/dev/null || true
  # Known by their root directory's device and inode: the programs that
  # ip netns exec starts have a mount namespace of their own, where the
  # root's path reads otherwise. The test may still start one while its
  # parent is being killed: again until a pass finds none left.
  root_id=$(stat -c %d:%i "$chroot" 2>/dev/null) || root_id=
  for _ in $(seq 50); do
    [ -n "$root_id" ] || break
    found=0
    for proc in /proc/[0-9]*; do
      [ "$(stat -L -c %d:%i "$proc/root" 2>/dev/null)" = "$root_id" ] || continue
      kill -KILL "${proc#/proc/}" 2>/dev/null || true
      found=1
    done
    [ "$found" -eq 1 ] || break
    sleep 0.1
  done
  # Everything mounted on and under the root, the innermost first: /proc,
  # /sys, /dev and /run, whatever the test left mounted in /run (the file
  # of its network namespace, should it have been stopped), the root itself.
  while read -r target; do
    umount "$target" 2>/dev/null || umount -l "$target" || true
  done < <(findmnt -rn -o TARGET | awk -v root="$chroot" '$0 == root || index($0, root "/") == 1' | sort -r)
  # Never remove through a mount: it could reach this machine's /dev.
  if findmnt -rn -o TARGET | grep -qF "$work/"; then
    echo "autopkgtest.sh: $work still has mounts; left in place" >&2
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
# A stop asked for ends the run through the same clean-up.
trap 'exit 1' HUP INT TERM

mkdir "$work/src"
# The tests need no build: a tree of debian/ alone is the source, so that
# nothing else of the working tree is copied to the testbed.
mkdir "$work/src/coaxtools"
cp -a "$root/debian" "$work/src/coaxtools/"
debs=()
for file in "$dir"/*.deb; do
  [[ -e $file && $file != *-dbgsym_* ]] && debs+=("$file")
done
[ ${#debs[@]} -gt 0 ] || { echo "autopkgtest.sh: no packages in $dir (scripts/package.sh builds them)" >&2; exit 1; }

options=()
if [ ${#virt[@]} -eq 0 ]; then
  mirror=${COAX_DEBIAN_MIRROR:-}
  if [ -z "$mirror" ]; then
    mirror=$(cat /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null |
      sed -n 's/^URIs: *//p; s/^deb \(\[[^]]*\] \)\?\(http[^ ]*\) bookworm .*/\2/p' | head -n1 || true)
    mirror=${mirror:-http://deb.debian.org/debian}
  fi
  started=$(date +%s)
  if ! debootstrap --variant=minbase bookworm "$chroot" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 20 "$work/debootstrap.log"
    echo "autopkgtest.sh: debootstrap from $mirror failed" >&2
    exit 1
  fi
  echo "debootstrap bookworm from $mirror: $(($(date +%s) - started)) s"
  # No service the packages bring starts in the root.
  printf '#!/bin/sh\nexit 101\n' >"$chroot/usr/sbin/policy-rc.d"
  chmod 0755 "$chroot/usr/sbin/policy-rc.d"
  # The root a mount of its own: ip netns exec makes the mounts of / slaves
  # before it mounts the namespace's /sys, and a directory that is no mount
  # point cannot be made one.
  mount --bind "$chroot" "$chroot"
  # /proc and /sys for ip and the tools, this machine's /dev (not its
  # submounts), and a /run of the root's own, where ip netns names the
  # namespace.
  mount -t proc proc "$chroot/proc"
  mount -t sysfs sysfs "$chroot/sys"
  mount --bind /dev "$chroot/dev"
  mount -t tmpfs -o mode=0755,nosuid,nodev tmpfs "$chroot/run"
  mkdir -p "$chroot/run/lock"
  virt=(chroot "$chroot")
  options=(--ignore-restrictions=isolation-machine)
fi

# -B: the packages given are the ones tested; the source is never built.
# In the background, so that a stop is acted on at once, not when
# autopkgtest ends.
autopkgtest -B "${options[@]}" --summary-file="$work/summary" "${debs[@]}" "$work/src/coaxtools" -- "${virt[@]}" &
apt_pid=$!
status=0
wait "$apt_pid" || status=$?
apt_pid=
echo "== autopkgtest summary"
cat "$work/summary" 2>/dev/null || true
exit "$status"
