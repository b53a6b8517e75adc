#!/usr/bin/env bash
# What a running `coaxctl monitor` costs between its reads, against a
# simulated 3-node network on a virtual cable: the thread wake-ups (context
# switches of all its threads) and processor time per second, measured from
# /proc over WINDOW seconds, with reads 10 s apart (none falls in the
# window) and with the default one read a second; and the same for
# `coaxctl log --follow` while the adapter says nothing.
#   bench/coaxctl/monitor_idle.sh [BUILD_DIR] [WINDOW]
# Needs root: everything runs in a network namespace of its own.
set -euo pipefail
bench_name=monitor_idle
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
build=${1:-build}
window=${2:-5}
coaxctl=$build/coaxctl/coaxctl
coaxsim=$build/sim/coaxsim
bench_require "$coaxctl" "$coaxsim"

ip netns add "$bench_ns"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  ip netns del "$bench_ns"
}
trap cleanup EXIT
cable mx
ip netns exec "$bench_ns" "$coaxsim" --interface mxa --nodes 3 >/dev/null 2>&1 &
pids+=($!)
wait_for_adapter "$coaxctl" mxh

switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {s += $2} END {print s + 0}'; }
ticks() { awk '{print $14 + $15}' /proc/"$1"/stat; }

# prints "wake-ups/s cpu%" of coaxctl run with these arguments
measure() {
  ip netns exec "$bench_ns" "$coaxctl" "$@" >/dev/null 2>&1 &
  local pid=$!
  pids+=("$pid")
  sleep 1  # its first read and the start line are behind it
  local s0 t0 s1 t1
  s0=$(switches "$pid")
  t0=$(ticks "$pid")
  sleep "$window"
  s1=$(switches "$pid")
  t1=$(ticks "$pid")
  kill -INT "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$(echo "($s1 - $s0) / $window" | bc -l) $(echo "($t1 - $t0) * 100 / $(getconf CLK_TCK) / $window" | bc -l)"
}

read -r quiet_w quiet_c < <(measure monitor --interface mxh --interval 10000)
read -r busy_w busy_c < <(measure monitor --interface mxh --interval 1000)
read -r log_w log_c < <(measure log --follow --interface mxh)
printf 'coaxctl monitor between reads, over %d s\n' "$window"
printf '  reads 10 s apart      %6.1f wake-ups/s (goal 0; a 20 ms sleep loop makes 50)   %5.2f %% CPU\n' "$quiet_w" "$quiet_c"
printf '  one read a second     %6.1f wake-ups/s (the reads only)                         %5.2f %% CPU\n' "$busy_w" "$busy_c"
printf 'coaxctl log --follow, a silent adapter\n'
printf '  between messages      %6.1f wake-ups/s (goal 0; a 200 ms turn makes 5)           %5.2f %% CPU\n' "$log_w" "$log_c"
