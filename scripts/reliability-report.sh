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

# The dissectors get at least 100 000 frames here, whatever the seconds.
COAX_FUZZ_DISSECTOR_FRAMES=${COAX_FUZZ_DISSECTOR_FRAMES:-$((seconds * 1000 > 100000 ? seconds * 1000 : 100000))} \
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
  echo "\`scripts/fuzz.sh $seconds TARGET\`. The stage took $(sed -n 's/^fuzzing took \([0-9]*\) s$/\1/p' "$work/fuzz.txt") s"
  echo "to fuzz and $(sed -n 's/^coverage took \([0-9]*\) s$/\1/p' "$work/fuzz.txt") s to measure the coverage, each with its build."
  echo
  echo "| target | input | executions | corpus after the run | result |"
  echo "|---|---|---:|---:|---|"
  while read -r line; do
    target=${line%%:*}
    target=${target#fuzz_}
    execs=$(sed -n 's/.*: \([0-9?]*\) executions.*/\1/p' <<<"$line")
    corpus=$(sed -n 's/.*corpus \([0-9]*\) inputs.*/\1/p' <<<"$line")
    if [ "$target" = wireshark_dissectors ]; then
      execs=$(sed -n 's/.*: \([0-9]*\) frames.*/\1 frames/p' <<<"$line")
      corpus="seed $(sed -n 's/.*(seed \([0-9]*\)).*/\1/p' <<<"$line")"
    fi
    if grep -q "no crash" <<<"$line"; then result="no crash"
    elif grep -q "not built\|not installed" <<<"$line"; then result="not run"
    else result="FAILED"; fi
    case $target in
      devlink_link) what="frames through the capture layer and the receive dispatch into every decoder of the C interface, the control commands, the enable block's setters, the sinks and queues a program reads" ;;
      devlink_devlog) what="the adapter's text and log frames and its format text" ;;
      romloader_boot_frames) what="whole downloads: boot ROM frames through the link's port, drop rules, checks and state machine, with time-outs and failed sends" ;;
      romloader_elf_reader) what="ELF files through the reader and section packing, up to 32 sections and 512 frames" ;;
      romloader_raw_image) what="raw images: length words, frame table, every frame's payload" ;;
      romloader_options) what="the loader's argument vector" ;;
      console_image_check) what="firmware image files of any length through the upgrade page's check, both bands, the I-length word" ;;
      console_text_table) what="text table files through the console's loader and every id the window looks up" ;;
      coaxctl_settings_file) what="any bytes as the settings file of \`coaxctl config import\`" ;;
      coaxctl_frames) what="what \`coaxctl discover\`, \`log\` and \`monitor\` make of captured frames and records" ;;
      sim_frames) what="a host's frames into the simulated adapter and its boot ROM" ;;
      wireshark_dissectors) what="tshark with the Lua dissectors on random and mutated frames of both protocols" ;;
      *) what="" ;;
    esac
    echo "| \`$target\` | $what | $execs | $corpus | $result |"
  done < <(grep '^fuzz_' "$work/fuzz.txt")
  echo
  echo "### Coverage"
  echo
  echo "Each target's corpus after the run (its seeds and what the run found) replayed once through a build with"
  echo "clang's source-based coverage (\`build-fuzz-cov\`); the files each target is meant for. The README's"
  echo "fuzzing section says which regions no outside input reaches."
  echo
  echo "| target | file | lines | branches |"
  echo "|---|---|---:|---:|"
  sed -n 's/^coverage \([^:]*\): \([^:]*\): lines \([^ ]*\) (\([0-9]*\) of \([0-9]*\)), branches \([^ ]*\) (\([0-9]*\) of \([0-9]*\))$/| `\1` | `\2` | \3 (\4 of \5) | \6 (\7 of \8) |/p' \
    "$work/fuzz.txt" | sed 's/| `together` |/| together |/'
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
