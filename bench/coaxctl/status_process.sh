#!/usr/bin/env bash
# What a whole `coaxctl status` costs as a process, against a simulated
# 16-node network on a virtual cable:
#   - wall time of `coaxctl status --interface` (median of RUNS, goal 20 ms);
#   - peak memory (maximum resident set) of the same, and of `coaxctl status`
#     without --interface searching 1 and 80 Ethernet interfaces (the
#     adapter's cable and 79 idle ones).
#   bench/coaxctl/status_process.sh [BUILD_DIR] [RUNS]
# Needs root: everything runs in a network namespace of its own.
set -euo pipefail
bench_name=status_process
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
build=${1:-build}
runs=${2:-15}
coaxctl=$build/coaxctl/coaxctl
coaxsim=$build/sim/coaxsim
bench_require "$coaxctl" "$coaxsim"

peak=$(mktemp)
ip netns add "$bench_ns"
sim_pid=
cleanup() {
  [ -n "${was:-}" ] && echo "$was" >/sys/kernel/rcu_expedited
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  ip netns del "$bench_ns"
  rm -f "$peak"
}
trap cleanup EXIT

cable sx
ip netns exec "$bench_ns" "$coaxsim" --interface sxa --nodes 16 >/dev/null 2>&1 &
sim_pid=$!
wait_for_adapter "$coaxctl" sxh

# peak memory of one run in KiB
measure() {
  in_ns /usr/bin/time -o "$peak" -f '%M' "$coaxctl" "$@" >/dev/null 2>&1 || true
  tail -1 "$peak"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# timed inside the namespace, so that entering it is not counted
timed_runs() {
  in_ns bash -c '
    for _ in $(seq "$2"); do
      start=$(date +%s%N)
      "$1" status --interface sxh >/dev/null
      end=$(date +%s%N)
      echo $(((end - start) / 1000))
    done' _ "$coaxctl" "$runs" | median
}
status_us=$(timed_runs)
# Opening a capture and closing it each wait for an RCU grace period in the
# kernel (the packet socket's ring is set up and torn down: three waits in
# all). The same runs with the kernel's expedited grace periods show what is
# left besides them; the setting is put back at once.
expedited_us=
if [ -w /sys/kernel/rcu_expedited ]; then
  was=$(cat /sys/kernel/rcu_expedited)
  echo 1 >/sys/kernel/rcu_expedited
  expedited_us=$(timed_runs)
  echo "$was" >/sys/kernel/rcu_expedited
fi
status_kib=$(measure status --interface sxh)
one_kib=$(measure status)

# 79 idle cables beside the adapter's: 80 Ethernet interfaces searched
for i in $(seq 1 79); do cable "q$i"; done
eighty_kib=$(measure status)

printf 'coaxctl status of a 16-node network, as a whole process\n'
printf '  --interface, wall time (median of %d)   %8.1f ms   (goal <= 20 ms)\n' "$runs" "$(echo "$status_us / 1000" | bc -l)"
[ -n "$expedited_us" ] &&
  printf '    the same, expedited grace periods   %8.1f ms   (the kernel'"'"'s share is the difference)\n' "$(echo "$expedited_us / 1000" | bc -l)"
printf '  --interface, peak memory               %8d KiB\n' "$status_kib"
printf '  search of 1 interface, peak memory     %8d KiB\n' "$one_kib"
printf '  search of 80 interfaces, peak memory   %8d KiB\n' "$eighty_kib"
