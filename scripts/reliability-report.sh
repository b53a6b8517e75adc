#!/usr/bin/env bash
# Writes docs/reliability.md from fresh runs: fuzzing figures per target,
# the faults injected end to end and whether the link survived them, the
# load test's figures and the memcheck runs.
#   scripts/reliability-report.sh [FUZZ_SECONDS]      (root, for the cables)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
build="$root/build"
out="$root/docs/reliability.md"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$build" >/dev/null

"$root/scripts/fuzz.sh" "$seconds" | tee "$work/fuzz.txt"
ctest --test-dir "$build" -R '^(Faults|Load|LinkE2E|DownloadTest)\.' --output-on-failure -V >"$work/faults.txt" 2>&1 || true
"$root/scripts/memcheck.sh" "$build" | tee "$work/memcheck.txt" || true

{
  echo "# Reliability figures"
  echo
  echo "Made by \`scripts/reliability-report.sh $seconds\` on $(date -u +%Y-%m-%d) ($(nproc) cores)."
  echo "Every figure below comes from that run; the commands reproduce each one."
  echo
  echo "## Fuzzing"
  echo
  echo "libFuzzer with ASan+UBSan (clang), ${seconds} s per target from the seeds in \`fuzz/corpus/\`:"
  echo "\`scripts/fuzz.sh $seconds TARGET\`."
  echo
  echo "| target | input | executions | corpus after the run | result |"
  echo "|---|---|---:|---:|---|"
  while read -r line; do
    target=${line%%:*}
    target=${target#fuzz_}
    execs=$(sed -n 's/.*: \([0-9?]*\) executions.*/\1/p' <<<"$line")
    corpus=$(sed -n 's/.*corpus \([0-9]*\) inputs.*/\1/p' <<<"$line")
    if grep -q "no crash" <<<"$line"; then result="no crash"
    elif grep -q "not built" <<<"$line"; then result="not built"
    else result="FAILED"; fi
    case $target in
      devlink_link) what="frames through the receive dispatch into every decoder of the C interface" ;;
      devlink_devlog) what="the adapter's text and log frames and its format text" ;;
      romloader_boot_frames) what="boot ROM frames through the drop rules, checks and state machine" ;;
      romloader_elf_reader) what="ELF files through the reader and section packing" ;;
      romloader_raw_image) what="raw images: length words, frame table, payloads" ;;
      romloader_options) what="the loader's argument vector" ;;
      console_image_check) what="firmware image files of any length through the upgrade page's check, both bands" ;;
      console_text_table) what="text table files through the console's loader and every id the window looks up" ;;
      *) what="" ;;
    esac
    echo "| \`$target\` | $what | $execs | $corpus | $result |"
  done < <(grep '^fuzz_' "$work/fuzz.txt")
  echo
  echo "## Faults injected end to end"
  echo
  echo "Against the simulated adapter on a virtual cable: \`ctest --test-dir build -R '^(Faults|Load|LinkE2E|DownloadTest)\\.'\`."
  echo
  echo "| test | result |"
  echo "|---|---|"
  grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$work/faults.txt" |
    sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*(Passed|Failed|\*\*\*[A-Za-z]+).*/| `\1` | \2 |/' | sort
  echo
  echo "## Load"
  echo
  echo "100 000 device log frames and notifications, 25 000 a second in bursts of 100, while 1 000 exchanges run; the figures include what the kernel dropped from the capture ring (\`ctest --test-dir build -R '^Load\\.' -V\`):"
  echo
  grep -h "resident memory" "$work/faults.txt" | sed 's/^[0-9]*: //; s/^/    /' || echo "    (no figures: the load test did not run)"
  echo
  echo "## valgrind memcheck"
  echo
  echo "The host side of one settings cycle and one firmware download, under valgrind: \`scripts/memcheck.sh build\`."
  echo
  sed 's/^/    /' "$work/memcheck.txt"
} >"$out"
echo "wrote $out"
