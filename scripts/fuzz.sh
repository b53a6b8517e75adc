#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs each for a
# bounded time from its seed corpus: scripts/fuzz.sh [SECONDS] [TARGET...]
# The seeds under fuzz/corpus are copied; what a run finds stays in
# build-fuzz/corpus. A crash fails the script and leaves its input in
# build-fuzz/artifacts.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-30}
shift || true
dir="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOAX_FUZZ=ON >/dev/null
ninja -C "$dir" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for seeds in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi
mkdir -p "$dir/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${targets[@]}"; do
  if [[ $t == console_* && ! -x "$dir/fuzz/fuzz_$t" ]]; then
    echo "fuzz_$t: not built (needs Qt 6 Core), skipped"
    continue
  fi
  work="$dir/corpus/$t"
  mkdir -p "$work"
  cp -n "$root/fuzz/corpus/$t"/* "$work"/ 2>/dev/null || true
  log="$dir/fuzz-$t.log"
  if ! "$dir/fuzz/fuzz_$t" "$work" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="$dir/artifacts/$t-" -close_fd_mask=1 >"$log" 2>&1; then
    echo "fuzz_$t: FAILED (see $log)"
    tail -n 40 "$log"
    exit 1
  fi
  execs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
  echo "fuzz_$t: ${execs:-?} executions in ${seconds}s, corpus $(ls "$work" | wc -l) inputs, no crash"
done
