# Sourced by the shell benchmarks (bench_name set first): the checks they
# make before they start, a network namespace of their own with virtual
# cables in it, and the wait until coaxsim answers on a cable.
# shellcheck shell=bash

# bench_require PROGRAM...: each is built, and the benchmark runs as root.
bench_require() {
  local program
  for program; do
    [ -x "$program" ] || { echo "$bench_name: $program is not built" >&2; exit 1; }
  done
  [ "$(id -u)" -eq 0 ] || { echo "$bench_name: needs root (network namespace)" >&2; exit 1; }
}

# The namespace; the benchmark adds it, and deletes it in its clean-up.
bench_ns=coaxbench$$
in_ns() { ip netns exec "$bench_ns" "$@"; }

# cable PREFIX: the veth pair PREFIXh (the host's end) and PREFIXa (the
# adapter's), both up.
cable() {
  in_ns ip link add "${1}h" type veth peer name "${1}a"
  in_ns ip link set "${1}h" up
  in_ns ip link set "${1}a" up
}

# wait_for_adapter COAXCTL HOST_END: until the status reads (coaxsim answers
# once its capture is open), at most 5 s.
wait_for_adapter() {
  local _
  for _ in $(seq 50); do
    in_ns "$1" status --interface "$2" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "$bench_name: coaxsim does not answer on $2" >&2
  return 1
}
