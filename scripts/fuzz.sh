#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs each for a
# bounded time from its seed corpus: scripts/fuzz.sh [SECONDS] [TARGET...]
# The seeds under fuzz/corpus are copied; what a run finds stays in
# build-fuzz/corpus. A crash fails the script and leaves its input in
# build-fuzz/artifacts.
#
# Then the same targets are built a second time with source-based coverage
# (build-fuzz-cov) and each target's corpus, its seeds and what the run
# found, is replayed once through it: the script prints the line and branch
# coverage of the files that target is meant for. COAX_FUZZ_COVERAGE=0 skips
# that part.
#
# The target wireshark_dissectors is tshark itself: fuzz/dissector_frames.py
# writes a capture of random and mutated frames of both protocols
# (COAX_FUZZ_DISSECTOR_FRAMES, 1000 per second of the run unless given; the
# seed is printed, COAX_FUZZ_DISSECTOR_SEED repeats a run) and tshark
# dissects every frame with the dissectors of wireshark/ loaded. A Lua error
# in any frame, a frame not dissected or tshark failing fails the script and
# keeps the capture in build-fuzz/artifacts.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-30}
shift || true
dir="$root/build-fuzz"
covdir="$root/build-fuzz-cov"
coverage=${COAX_FUZZ_COVERAGE:-1}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
start=$(date +%s)
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOAX_FUZZ=ON \
  "${launcher[@]}" >/dev/null
# Only the fuzzers and what they link (the tools of the tree are not built here).
build() {
  if ! ninja -C "$1" fuzz/all >"$1/build.log" 2>&1; then
    tail -n 30 "$1/build.log"
    echo "fuzz: the build in $1 failed"
    exit 1
  fi
}
build "$dir"

# The files each target is meant to reach, from the top of the tree.
declare -A meant=(
  [devlink_link]="devlink/src/mdif.cpp devlink/src/capture.cpp devlink/src/queries.cpp devlink/src/rates.cpp
                  devlink/src/flash.cpp devlink/src/enable_block.cpp devlink/src/control.cpp
                  devlink/src/result_codes.cpp"
  [devlink_devlog]="devlink/src/device_messages.cpp"
  [romloader_boot_frames]="romloader/src/fsm.cpp romloader/src/link.cpp romloader/src/proto.cpp
                           romloader/src/timers.cpp"
  [romloader_elf_reader]="romloader/src/elf.cpp"
  [romloader_raw_image]="romloader/src/rawbin.cpp"
  [romloader_options]="romloader/src/options.cpp"
  [console_image_check]="coaxconsole/src/image_check.cpp common/include/coax/image_check.hpp"
  [console_text_table]="coaxconsole/src/texts.cpp"
  [coaxctl_settings_file]="coaxctl/settings_file.cpp"
  # The boot ROM's Request check it calls lives in romloader/src/proto.cpp,
  # whose lines romloader_boot_frames counts: that file is not counted here.
  [coaxctl_frames]="coaxctl/log_frames.cpp"
  [sim_frames]="sim/src/model.cpp sim/src/network.cpp sim/src/enable_block.cpp sim/bootrom/boot_rom_model.cpp"
)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for seeds in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
  targets+=(wireshark_dissectors)
fi

dissectors() {
  local frames=${COAX_FUZZ_DISSECTOR_FRAMES:-$((seconds * 1000))}
  local seed=${COAX_FUZZ_DISSECTOR_SEED:-$(date +%s)}
  local capture="$dir/dissector-frames-$seed.pcap" log="$dir/fuzz-wireshark_dissectors.log"
  if ! command -v tshark >/dev/null; then
    echo "fuzz_wireshark_dissectors: tshark not installed, skipped"
    [ "${CI:-}" = "true" ] && exit 1
    return 0
  fi
  python3 "$root/fuzz/dissector_frames.py" "$capture" "$frames" "$seed"
  local rc=0 counts
  # -V: every field of every frame is dissected and shown.
  counts=$(tshark -n -X "lua_script:$root/wireshark/coax_mgmt.lua" -X "lua_script:$root/wireshark/coax_boot.lua" \
             -r "$capture" -V 2>"$log" </dev/null |
           awk '/^Frame [0-9]+:/ { n++ } /Lua Error/ { e++; if (e <= 5) print > "/dev/stderr" }
                END { print n + 0, e + 0 }' 2>>"$log") || rc=$?
  read -r dissected errors <<<"$counts"
  if [ "$rc" != 0 ] || [ "$errors" != 0 ] || [ "$dissected" != "$frames" ] || grep -qi "lua error" "$log"; then
    mv "$capture" "$dir/artifacts/wireshark_dissectors-$seed.pcap"
    echo "fuzz_wireshark_dissectors: FAILED: tshark exit $rc, $dissected of $frames frames dissected, $errors lines naming a Lua error" \
         "(seed $seed, capture in $dir/artifacts, see $log)"
    tail -n 20 "$log"
    exit 1
  fi
  rm -f "$capture"
  echo "fuzz_wireshark_dissectors: $frames frames dissected by tshark (seed $seed), no Lua error, no crash"
}
mkdir -p "$dir/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
built=()
for t in "${targets[@]}"; do
  if [ "$t" = wireshark_dissectors ]; then
    dissectors
    continue
  fi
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
  built+=("$t")
done
echo "fuzzing took $(($(date +%s) - start)) s"

[ "$coverage" = 0 ] && exit 0
[ ${#built[@]} -eq 0 ] && exit 0
start=$(date +%s)
CC=clang CXX=clang++ cmake -S "$root" -B "$covdir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOAX_FUZZ=ON \
  -DCOAX_FUZZ_COVERAGE=ON "${launcher[@]}" >/dev/null
build "$covdir"
profdata=$(command -v llvm-profdata || command -v llvm-profdata-14)
llvmcov=$(command -v llvm-cov || command -v llvm-cov-14)
mkdir -p "$covdir/profiles"
for t in "${built[@]}"; do
  raw="$covdir/profiles/$t.profraw"
  rm -f "$raw"
  # Every input of the corpus once, nothing new tried.
  if ! LLVM_PROFILE_FILE="$raw" "$covdir/fuzz/fuzz_$t" "$dir/corpus/$t" -runs=0 -close_fd_mask=3 >/dev/null 2>&1; then
    echo "coverage $t: the replay failed"
    exit 1
  fi
  "$profdata" merge -sparse "$raw" -o "$covdir/profiles/$t.profdata"
  if [ -z "${meant[$t]:-}" ]; then
    echo "coverage $t: no files named for it"
    continue
  fi
  # Columns of the report: file, regions (3), functions (3), lines (3),
  # branches (3). The names it prints are cut to what the files have in
  # common, so a row is matched by how its name ends.
  "$llvmcov" report "$covdir/fuzz/fuzz_$t" -instr-profile="$covdir/profiles/$t.profdata" 2>/dev/null |
    awk -v t="$t" -v files="${meant[$t]}" '
      BEGIN { n = split(files, want, /[ \n]+/) }
      NF == 13 && $1 != "Filename" && $1 != "TOTAL" {
        for (i = 1; i <= n; i++) {
          w = want[i]
          if (w != "" && ($1 == w || substr($1, length($1) - length(w)) == "/" w)) {
            printf "coverage %s: %s: lines %s (%d of %d), branches %s (%d of %d)\n", t, w, $10, $8 - $9, $8, $13, $11 - $12, $11
            lines += $8; missed += $9; branches += $11; bmissed += $12
          }
        }
      }
      END {
        if (lines > 0)
          printf "coverage %s: together: lines %.2f%% (%d of %d), branches %.2f%% (%d of %d)\n", t,
                 100 * (lines - missed) / lines, lines - missed, lines,
                 branches ? 100 * (branches - bmissed) / branches : 0, branches - bmissed, branches
      }'
done
echo "coverage took $(($(date +%s) - start)) s"
