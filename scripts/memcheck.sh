#!/usr/bin/env bash
# valgrind memcheck of the host side of one firmware download (mld) and one
# settings cycle (coaxctl), each against the simulated adapter on a virtual
# cable in a network namespace of its own: scripts/memcheck.sh [BUILD_DIR]
# Fails on any memory error or definite leak. Needs root (or sudo).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
netns=coaxmem$$
cable=mem0
work=$(mktemp -d)
sim_pid=

cleanup() {
  [ -n "$sim_pid" ] && "${sudo[@]}" kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  "$root/scripts/vcable.sh" remove "$cable" "$netns"
  rm -rf "$work"
}
trap cleanup EXIT

in_ns() { "${sudo[@]}" ip netns exec "$netns" "$@"; }
memcheck() {
  local name=$1 rc=0
  shift
  in_ns valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    --log-file="$work/valgrind-$name.log" "$@" </dev/null >"$work/$name.out" 2>&1 || rc=$?
  if [ $rc -eq 99 ] || grep -q "ERROR SUMMARY: [1-9]" "$work/valgrind-$name.log"; then
    echo "memcheck: $name: memory errors"
    cat "$work/valgrind-$name.log"
    return 1
  fi
  if [ $rc -ne 0 ]; then
    echo "memcheck: $name: exit status $rc"
    cat "$work/$name.out"
    return 1
  fi
  echo "memcheck: $name: no errors, no definite leaks"
}
start_sim() {
  in_ns "$build/sim/coaxsim" --interface "${cable}a" "$@" 2>"$work/coaxsim.log" &
  sim_pid=$!
  sleep 0.5
}
stop_sim() {
  "${sudo[@]}" kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}

"$root/scripts/vcable.sh" remove "$cable" "$netns"
"$root/scripts/vcable.sh" create "$cable" "$netns"

# A settings cycle: change the channel and switch privacy off, each read back.
start_sim
memcheck config-set "$build/coaxctl/coaxctl" config set --channel 1250 --scan-whole-band off -i "${cable}h"
memcheck privacy-off "$build/coaxctl/coaxctl" privacy off -i "${cable}h"
stop_sim

# A firmware download: a raw image of 48 KiB D, 1 KiB I and its words at 0x58000.
image="$work/upgrade.bin"
head -c $((0x6E000)) /dev/zero >"$image"
printf '\x00\xc0\x00\x00\x00\x04\x00\x00\xfe\xca\x0d\xf0\x34\x12\x00\x00\x64\x00\x00\x00' |
  dd of="$image" bs=1 seek=$((0x58000)) conv=notrunc status=none
start_sim --start-in-boot-rom
memcheck download "$build/mld/mld" --file "$image" --interface "${cable}h" --target 252
stop_sim
