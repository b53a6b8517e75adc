#!/usr/bin/env bash
# The whole test suite, from a fresh Debian 12 machine: installs what is
# missing, runs the fuzzers for a bounded time, then builds and runs the
# suite three times: plain, with AddressSanitizer+UndefinedBehaviorSanitizer,
# and with ThreadSanitizer.
# Then the Debian packages are built with dpkg-buildpackage and checked.
# End-to-end tests need root (they create virtual cables in network
# namespaces of their own); without it they are skipped, and with CI=true
# they fail.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/deps.sh"

# The fuzzers first, each for a bounded time from its seeds (clang).
if [ "${COAX_FUZZ_SECONDS:-30}" != 0 ]; then
  echo "== fuzz: ${COAX_FUZZ_SECONDS:-30}s per target"
  "$root/scripts/fuzz.sh" "${COAX_FUZZ_SECONDS:-30}"
fi

suites=${COAX_SUITES:-"plain asan tsan"}
for suite in $suites; do
  case $suite in
    plain) args=() ;;
    asan) args=(-DCOAX_ASAN=ON -DCOAX_BENCH=OFF) ;;
    tsan) args=(-DCOAX_TSAN=ON -DCOAX_BENCH=OFF) ;;
    *) echo "unknown suite $suite" >&2; exit 2 ;;
  esac
  dir="$root/build-test-$suite"
  echo "== $suite: building"
  "$root/scripts/build.sh" "$dir" "${args[@]}" | tail -n 1
  echo "== $suite: testing"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"
  ctest --test-dir "$dir" --output-on-failure -j2
  if [ "$suite" = plain ]; then
    echo "== plain: valgrind memcheck of a download and a settings cycle"
    if [ "$(id -u)" -eq 0 ]; then
      "$root/scripts/memcheck.sh" "$dir"
    elif [ "${CI:-}" = "true" ]; then
      echo "memcheck needs root for its virtual cable" >&2
      exit 1
    else
      echo "skipped: needs root for its virtual cable"
    fi
  fi
done

# The Debian packages, built by dpkg-buildpackage from debian/ (programs and
# libraries only, with the distribution's hardening flags): their contents,
# lintian, hardening-check, the tools run from a scratch root, and piuparts
# where it can run.
if [[ " $suites " == *" plain "* ]]; then
  echo "== packages: dpkg-buildpackage -us -uc -b"
  "$root/scripts/package.sh" "$root/build-package"
  "$root/tests/packaging/check_packages.sh" "$root/build-package/packages"
fi
