#!/usr/bin/env bash
# Pictures of every page of Coax Console, taken under Xvfb against the
# simulated adapter on a virtual cable in a network namespace of its own.
#   scripts/screenshots.sh [BUILD_DIR] [OUTPUT_DIR]
# Defaults: build/ and docs/screenshots/. Needs root (or sudo) for the cable.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
out=$(realpath -m "${2:-$root/docs/screenshots}")

sim="$build/sim/coaxsim"
shots="$build/coaxconsole/coaxconsole_screenshots"
for program in "$sim" "$shots"; do
  if [ ! -x "$program" ]; then
    echo "screenshots: $program is missing; build the tree first (with Qt 6 installed)" >&2
    exit 1
  fi
done
command -v xvfb-run >/dev/null || { echo "screenshots: xvfb-run is missing (package xvfb)" >&2; exit 1; }

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
netns=coaxshots
cable=shot0
sim_pid=

cleanup() {
  [ -n "$sim_pid" ] && "${sudo[@]}" kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  "$root/scripts/vcable.sh" remove "$cable" "$netns"
}
trap cleanup EXIT

mkdir -p "$out"
"$root/scripts/vcable.sh" remove "$cable" "$netns"
"$root/scripts/vcable.sh" create "$cable" "$netns"
start_sim() {
  "${sudo[@]}" ip netns exec "$netns" "$sim" --interface "${cable}a" "$@" 2>/dev/null &
  sim_pid=$!
  sleep 0.5
}
stop_sim() {
  "${sudo[@]}" kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}
shoot() {
  "${sudo[@]}" ip netns exec "$netns" env QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1024x768x24" "$shots" "$out" "$@"
}

# a 16-node network of mixed MoCA versions: the rates page fills all its rows
start_sim --nodes 16 --moca mixed
shoot
stop_sim

# the Network page of a 3-node network
start_sim --nodes 3 --moca mixed
shoot network network-3
stop_sim

# its chart while the last of five nodes leaves the network and comes back
start_sim --nodes 5 --moca mixed
shoot network network-history 80 &
shot_pid=$!
sleep 25
"${sudo[@]}" kill -USR1 "$sim_pid"
sleep 25
"${sudo[@]}" kill -USR1 "$sim_pid"
wait "$shot_pid"
