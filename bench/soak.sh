#!/usr/bin/env bash
# A long run under churn: coaxsim on a virtual cable while its network
# changes (a node leaves and comes back, the coax link goes down and up,
# coaxsim is restarted, its answers are held back past the time-outs, the
# host's interface goes down and up), with three long-running programs
# watching it:
#   - coaxctl monitor;
#   - the exporter, scraped every 100 ms;
#   - Coax Console on its Network page (offscreen).
# It prints each program's resident memory, open descriptors and threads
# after a minute and at the end (goal: flat), the crashes (goal 0), and the
# scrapes: their number, the failed ones and the longest (bound: the
# exporter's --adapter.timeout, 5 s, plus the HTTP round).
#   bench/soak.sh [BUILD_DIR] [MINUTES]
# Needs root: everything runs in a network namespace of its own. Not run by
# the test command (it takes half an hour by default).
set -euo pipefail
bench_name=soak
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=$(cd "${1:-build}" && pwd)
minutes=${2:-30}
coaxctl=$build/coaxctl/coaxctl
coaxsim=$build/sim/coaxsim
exporter=$build/exporter/prometheus-coax-exporter
console=$build/bench/coaxconsole/bench_coaxconsole_soak_window
bench_require "$coaxctl" "$coaxsim" "$exporter" "$console"
command -v curl >/dev/null || { echo "soak: needs curl" >&2; exit 1; }

work=$(mktemp -d)
port=10060
ip netns add "$bench_ns"
sim_pid= monitor_pid= exporter_pid= console_pid= scraper_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill -CONT "$sim_pid" 2>/dev/null
  for pid in $scraper_pid $console_pid $exporter_pid $monitor_pid $sim_pid; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  ip netns del "$bench_ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
in_ns ip link set lo up
cable sk

start_sim() {
  ip netns exec "$bench_ns" "$coaxsim" --interface ska --nodes 8 "$@" >>"$work/sim.log" 2>&1 &
  sim_pid=$!
}
start_sim
wait_for_adapter "$coaxctl" skh

ip netns exec "$bench_ns" "$coaxctl" monitor --interface skh >"$work/monitor.log" 2>&1 &
monitor_pid=$!
ip netns exec "$bench_ns" "$exporter" --interface=skh --web.listen-address="127.0.0.1:$port" >"$work/exporter.log" 2>&1 &
exporter_pid=$!
ip netns exec "$bench_ns" "$console" $((minutes * 60 + 120)) >"$work/console.log" 2>&1 &
console_pid=$!

# The scrapes count from the exporter's first answer: it listens once it
# has started, which on a busy machine takes a moment.
for _ in $(seq 50); do
  in_ns curl -s -o /dev/null -m 5 "http://127.0.0.1:$port/metrics" && break
  sleep 0.1
done

# Every 100 ms a scrape; each line: seconds it took, HTTP status.
ip netns exec "$bench_ns" bash -c '
  while :; do
    curl -s -o /dev/null -m 20 -w "%{time_total} %{http_code}\n" "http://127.0.0.1:$1/metrics" || echo "20 000"
    sleep 0.1
  done' _ "$port" >"$work/scrapes" 2>/dev/null &
scraper_pid=$!

sample() {  # name pid -> "name rss_kib fds threads"
  local rss fds threads
  rss=$(awk '/^VmRSS/ {print $2}' /proc/"$2"/status 2>/dev/null || echo -)
  fds=$(ls /proc/"$2"/fd 2>/dev/null | wc -l)
  threads=$(awk '/^Threads/ {print $2}' /proc/"$2"/status 2>/dev/null || echo -)
  echo "$1 ${rss:--} $fds ${threads:--}"
}
sample_all() {
  sample monitor "$monitor_pid"
  sample exporter "$exporter_pid"
  sample console "$console_pid"
}

# One change every 10 s, in turn.
churn() {
  case $(($1 % 6)) in
    0) kill -USR1 "$sim_pid" ;;  # the last node leaves, or comes back
    1) kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; start_sim ;;  # restarted
    2) kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; start_sim --link-down ;;  # coax link down
    3) kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; start_sim ;;  # and up again
    4) kill -STOP "$sim_pid"; sleep 8; kill -CONT "$sim_pid" ;;  # answers late, past every time-out
    5) in_ns ip link set skh down; sleep 3; in_ns ip link set skh up ;;
  esac
}

end=$((SECONDS + minutes * 60))
round=0
while [ $SECONDS -lt 60 ] && [ $SECONDS -lt $end ]; do churn $round; round=$((round + 1)); sleep 10; done
sample_all >"$work/start"
while [ $SECONDS -lt $end ]; do churn $round; round=$((round + 1)); sleep 10; done
# the last change undone before the end is sampled
kill -CONT "$sim_pid" 2>/dev/null || true
in_ns ip link set skh up
sleep 5
sample_all >"$work/end"

crashes=0
for name in monitor exporter console; do
  eval pid=\$${name}_pid
  kill -0 "$pid" 2>/dev/null || { echo "soak: $name ended during the run" >&2; crashes=$((crashes + 1)); }
done

printf 'soak of %d minutes, %d changes of the network\n' "$minutes" "$round"
printf '  %-9s %14s %14s %12s %12s %10s %10s\n' program "RSS start KiB" "RSS end KiB" "fds start" "fds end" "thr start" "thr end"
join "$work/start" "$work/end" | while read -r name r0 f0 t0 r1 f1 t1; do
  printf '  %-9s %14s %14s %12s %12s %10s %10s\n' "$name" "$r0" "$r1" "$f0" "$f1" "$t0" "$t1"
done
printf '  crashes: %d (goal 0)\n' "$crashes"
awk '{n++; if ($2 != 200) bad++; if ($1 > worst) worst = $1}
     END {printf "  scrapes: %d, failed %d, longest %.3f s (bound 5 s plus the HTTP round)\n", n, bad, worst}' "$work/scrapes"
