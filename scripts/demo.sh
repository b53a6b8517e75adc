#!/usr/bin/env bash
# The main job on the simulated adapter: a virtual cable in a network
# namespace of its own, the simulated adapter on one end, `coaxctl status`
# on the other, then Coax Console on the user's display (when there is one)
# on that same end. Click any page of the window to attach.
# It installs only what the programs need to build and run, and builds only
# the programs (into build-demo: no tests, benchmarks, fuzzers or man pages).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/deps.sh" build
build=$root/build-demo
options=(-DCOAX_TESTS=OFF -DCOAX_BENCH=OFF -DCOAX_PACKAGE=OFF)
# A second run on a fresh build directory is quick where ccache is installed.
if command -v ccache >/dev/null; then
  options+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
echo "building the programs into $build"
"$root/scripts/build.sh" "$build" "${options[@]}" | tail -n 1

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
netns=coaxdemo
cable=coax0
sim_pid=

cleanup() {
  [ -n "$sim_pid" ] && "${sudo[@]}" kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  "$root/scripts/vcable.sh" remove "$cable" "$netns"
}
trap cleanup EXIT

"$root/scripts/vcable.sh" remove "$cable" "$netns"
"$root/scripts/vcable.sh" create "$cable" "$netns"
"${sudo[@]}" ip netns exec "$netns" "$build/sim/coaxsim" --interface "${cable}a" "$@" &
sim_pid=$!
sleep 0.5

echo "\$ coaxctl status --interface ${cable}h"
"${sudo[@]}" ip netns exec "$netns" "$build/coaxctl/coaxctl" status --interface "${cable}h"

console="$build/coaxconsole/coaxconsole"
if [ -n "${DISPLAY:-}" ] && [ -x "$console" ]; then
  echo "\$ coaxconsole   (on $DISPLAY; close the window to end the demo)"
  "${sudo[@]}" ip netns exec "$netns" env DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}" "$console"
else
  echo "(no display: Coax Console was not opened; see docs/screenshots/)"
fi
