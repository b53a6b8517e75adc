#!/usr/bin/env bash
# Checks the Debian packages that scripts/package.sh built:
#   check_packages.sh PACKAGE_DIR
# - every package and its -dbgsym package is there and holds what it should
#   (dpkg-deb -c), and nothing of the test tree; the contents are listed;
# - each copyright file carries the text of LICENSE;
# - lintian reports no error and no warning;
# - hardening-check passes on every ELF file;
# - the libraries' symbols files name exactly the exported names, and
#   ldconfig runs by trigger, from no maintainer script;
# - the man pages format without a warning, and mld(8) documents every
#   option of mld --help;
# - the desktop entry and the metainfo validate;
# - bash completion offers coaxctl's commands, option values and interfaces;
# - the tools package, unpacked into a scratch root with the libraries,
#   runs there: coaxctl, mld and coaxconsole print the package's version;
# - piuparts installs and purges the packages in a fresh Debian 12 chroot,
#   when it can (root, and the Debian mirror reachable);
# - then the autopkgtest of debian/tests runs on them in a throwaway Debian 12
#   root (scripts/autopkgtest.sh), under the same conditions.
# COAX_PIUPARTS=0 skips both chroot stages, COAX_PIUPARTS=1 makes it a
# failure for either not to run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
dir=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=usr/lib/$multiarch
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

deb() { ls "$dir/$1"_*.deb 2>/dev/null | head -n1; }
version=$(dpkg-deb -f "$(deb coaxtools)" Version)

# package: path patterns (extended regular expressions over dpkg-deb -c)
# that must be present.
declare -A want=(
  [coaxtools]="usr/bin/coaxctl$ usr/bin/mld$ usr/bin/coaxconsole$ usr/libexec/coaxtools/coax-capture-helper$
    usr/share/coaxconsole/translations/multi_lan_(en_US|da|de|fr|zh_TW)\.qm$
    usr/share/man/man1/coaxctl\.1\.gz$ usr/share/man/man8/mld\.8\.gz$ usr/share/man/man1/coaxconsole\.1\.gz$
    usr/share/applications/org\.coaxtools\.CoaxConsole\.desktop$
    usr/share/metainfo/org\.coaxtools\.CoaxConsole\.metainfo\.xml$
    usr/share/icons/hicolor/scalable/apps/org\.coaxtools\.CoaxConsole\.svg$
    usr/share/icons/hicolor/(16x16|24x24|32x32|48x48|64x64|128x128|256x256)/apps/org\.coaxtools\.CoaxConsole\.png$
    usr/share/bash-completion/completions/coaxctl$
    $lib/wireshark/plugins/coax_mgmt\.lua$ $lib/wireshark/plugins/coax_boot\.lua$"
  [coaxsim]="usr/bin/coaxsim$ usr/share/man/man1/coaxsim\.1\.gz$"
  [libdevlink3]="$lib/libdevlink\.so\.3[[:space:]]->[[:space:]]libdevlink\.so\.3\.[0-9]+\.[0-9]+$ $lib/libdevlink\.so\.3\.[0-9]+\.[0-9]+$"
  [libromloader3]="$lib/libromloader\.so\.3[[:space:]]->[[:space:]]libromloader\.so\.3\.[0-9]+\.[0-9]+$ $lib/libromloader\.so\.3\.[0-9]+\.[0-9]+$"
  [prometheus-coax-exporter]="usr/bin/prometheus-coax-exporter$ usr/share/man/man1/prometheus-coax-exporter\.1\.gz$
    lib/systemd/system/prometheus-coax-exporter\.service$ etc/default/prometheus-coax-exporter$
    usr/share/doc/prometheus-coax-exporter/examples/grafana-coax-dashboard\.json$
    usr/share/doc/prometheus-coax-exporter/examples/coax-alerts\.rules\.yml$"
  [coaxtools-dev]="usr/include/devlink/mdif\.h$ usr/include/romloader/mld\.h$ usr/include/romloader/mm\.h$
    $lib/libdevlink\.so[[:space:]]->[[:space:]]libdevlink\.so\.3$ $lib/libromloader\.so[[:space:]]->[[:space:]]libromloader\.so\.3$
    $lib/pkgconfig/devlink\.pc$ $lib/pkgconfig/romloader\.pc$
    $lib/cmake/devlink/devlinkConfig\.cmake$ $lib/cmake/devlink/devlinkConfigVersion\.cmake$
    $lib/cmake/romloader/romloaderConfig\.cmake$ $lib/cmake/romloader/romloaderConfigVersion\.cmake$"
  # The debugging symbols of every package with ELF files, by build ID.
  [coaxtools-dbgsym]="usr/lib/debug/\.build-id/[0-9a-f]{2}/[0-9a-f]+\.debug$"
  [coaxsim-dbgsym]="usr/lib/debug/\.build-id/[0-9a-f]{2}/[0-9a-f]+\.debug$"
  [libdevlink3-dbgsym]="usr/lib/debug/\.build-id/[0-9a-f]{2}/[0-9a-f]+\.debug$"
  [libromloader3-dbgsym]="usr/lib/debug/\.build-id/[0-9a-f]{2}/[0-9a-f]+\.debug$"
  [prometheus-coax-exporter-dbgsym]="usr/lib/debug/\.build-id/[0-9a-f]{2}/[0-9a-f]+\.debug$"
)
# The programs each package may carry, and no other.
declare -A programs=([coaxtools]="coaxconsole coaxctl mld" [coaxsim]="coaxsim"
  [prometheus-coax-exporter]="prometheus-coax-exporter")
# How many ELF files each package carries; the debug file of each, by its
# build ID, must be in the package's -dbgsym package.
declare -A elf_files=([coaxtools]=4 [coaxsim]=1 [libdevlink3]=1 [libromloader3]=1 [prometheus-coax-exporter]=1)

echo "== contents"
for package in $(printf '%s\n' "${!want[@]}" | sort); do
  file=$(deb "$package")
  if [ -z "$file" ]; then fail "$package: no package"; continue; fi
  listing=$(dpkg-deb -c "$file")
  echo "-- $package: $(basename "$file"), $(stat -c %s "$file") bytes"
  awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print "   " $0 }' <<<"$listing"
  for pattern in ${want[$package]}; do
    count=$(grep -cE "\./$pattern" <<<"$listing" || true)
    [ "$count" -gt 0 ] || fail "$package lacks $pattern"
  done
  got=$( (grep -oE '\./usr/bin/[^ ]+$' <<<"$listing" || true) | sed 's|./usr/bin/||' | sort | paste -sd' ')
  [ "$got" = "${programs[$package]:-}" ] || fail "$package: programs '$got', expected '${programs[$package]:-}'"
  if grep -qiE 'test|bench|fuzz' <<<"$(grep -oE '\./[^ ]+$' <<<"$listing")"; then
    fail "$package carries test files: $(grep -iE 'test|bench|fuzz' <<<"$listing" | head -n3)"
  fi
  dpkg-deb -x "$file" "$work/$package"
  dpkg-deb -e "$file" "$work/$package.control"
  copyright="$work/$package/usr/share/doc/$package/copyright"
  [ -e "$copyright" ] || copyright="$work/$package/usr/share/doc/${package%-dbgsym}/copyright"
  [[ $package == *-dbgsym ]] && continue # the debug files' documentation is the package's own
  # LICENSE's copyright line is the Copyright field; its permission text,
  # from "Permission" on, is the license paragraph (indented by one space,
  # "." for blank lines).
  holder=$(sed -n 's/^Copyright (c) //p' "$root/LICENSE")
  grep -qxF "Copyright: $holder" "$copyright" || fail "$package: copyright does not name '$holder'"
  awk 'n >= 2 { print } /^License: Expat$/ { n++ }' "$copyright" | sed 's/^ //; s/^\.$//' >"$work/license.$package"
  sed -n '/^Permission/,$p' "$root/LICENSE" | diff -q - "$work/license.$package" >/dev/null ||
    fail "$package: copyright differs from LICENSE"
done

echo "== lintian"
changes=$(ls "$dir"/*.changes | head -n1)
# Errors and warnings fail; the informational tags are shown for reading.
if lintian --fail-on error,warning --display-info --tag-display-limit 0 "$changes" >"$work/lintian.out" 2>&1; then
  cat "$work/lintian.out"
  echo "(no errors, no warnings)"
else
  cat "$work/lintian.out"
  fail "lintian reports errors or warnings"
fi

echo "== hardening-check on every ELF file"
elves=0
while IFS= read -r -d '' file; do
  [ "$(head -c4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  case $file in */usr/lib/debug/*) continue ;; esac
  elves=$((elves + 1))
  package=${file#"$work"/}
  package=${package%%/*}
  id=$(readelf -n "$file" | awk '/Build ID:/ { print $3 }')
  if [ -z "$id" ]; then
    fail "${file#"$work"/} has no build ID"
  elif [ ! -f "$work/$package-dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ]; then
    fail "$package-dbgsym lacks the debug file of ${file#"$work"/} (build ID $id)"
  fi
  # --nocfprotection: the x86 control-flow (IBT/SHSTK) mark of a program
  # needs every object linked into it marked, and Debian 12's C start files
  # (Scrt1.o, crti.o) are not, so no program linked on Debian 12 carries it
  # (Debian's own tshark and dumpcap neither). Everything else is required.
  if ! hardening-check --nocfprotection "$file" >"$work/hardening.out" 2>&1; then
    fail "hardening-check ${file#"$work"/}"
  fi
  sed "s|$work/||" "$work/hardening.out"
done < <(find "$work" -type f -print0 | sort -z)
expected=0
for n in "${elf_files[@]}"; do expected=$((expected + n)); done
[ "$elves" -eq "$expected" ] || fail "hardening-check saw $elves ELF files, the packages hold $expected"

echo "== symbols files and ldconfig"
for pair in libdevlink3:devlink/devlink.exports libromloader3:romloader/exports.txt; do
  package=${pair%%:*}
  symbols=$work/$package.control/symbols
  if [ ! -e "$symbols" ]; then fail "$package has no symbols file"; continue; fi
  diff <(grep -E '^[A-Za-z_]' "$root/${pair#*:}" | awk '{ print $1 }' | sort) \
    <(awk '/^ / && $1 !~ /^[A-Z0-9_.]+@/ { sub(/@.*/, "", $1); print $1 }' "$symbols" | sort) >"$work/symbols.diff" &&
    echo "ok: $package symbols file names the $(grep -c '^ ' "$symbols") exported names and version node" ||
    { cat "$work/symbols.diff"; fail "$package: symbols file and export list differ (< list, > symbols file)"; }
  grep -qx 'activate-noawait ldconfig' "$work/$package.control/triggers" ||
    fail "$package does not trigger ldconfig"
  for script in preinst postinst prerm postrm; do
    if [ -e "$work/$package.control/$script" ] && grep -q ldconfig "$work/$package.control/$script"; then
      fail "$package: $script calls ldconfig"
    fi
  done
done

echo "== man pages"
for page in "$work"/coaxtools/usr/share/man/man*/*.gz "$work"/coaxsim/usr/share/man/man*/*.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] && echo "ok: ${page##*/}" || fail "${page##*/}: $warnings"
done
# Every long option mld's own usage text names is in its manual page.
mld_page=$(zcat "$work/coaxtools/usr/share/man/man8/mld.8.gz" | sed 's/\\-/-/g')
for option in $(LD_LIBRARY_PATH="$work/libromloader3/$lib" "$work/coaxtools/usr/bin/mld" --help |
  grep -oE -- '--[a-z]+' | sort -u); do
  grep -qF -- "$option" <<<"$mld_page" || fail "mld(8) does not document $option"
done
# A page that states the heading of a section twice reads as a generated one.
for page in "$work"/coaxtools/usr/share/man/man*/*.gz; do
  repeated=$(zcat "$page" | grep -E '^\.SH' | sort | uniq -d)
  [ -z "$repeated" ] || fail "${page##*/} repeats $repeated"
  doubled=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep -xE '[A-Z]+\([0-9]\)|NAME|SYNOPSIS' |
    sort | uniq -d)
  [ -z "$doubled" ] || fail "${page##*/} shows twice: $doubled"
done

echo "== desktop entry and metainfo"
share=$work/coaxtools/usr/share
desktop-file-validate "$share/applications/org.coaxtools.CoaxConsole.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$share/metainfo/org.coaxtools.CoaxConsole.metainfo.xml" || fail "metainfo"

echo "== bash completion for coaxctl"
# words typed (the last one being completed) | the completions offered
while IFS='|' read -r typed offered; do
  got=$(bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _coaxctl; echo "${COMPREPLY[*]}"' _ "$share/bash-completion/completions/coaxctl" $typed "")
  [ "$got" = "$offered" ] && echo "ok: $typed -> $got" || fail "completion of '$typed': '$got', expected '$offered'"
done <<'CASES'
coaxctl|status nodes mesh config privacy reset-defaults discover upgrade doctor log monitor
coaxctl config|show set export import
coaxctl privacy|on off
coaxctl --json config set --scan-whole-band|on off
coaxctl -i lo status --beacon-backoff|0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15
CASES
got=$(bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"
  COMP_WORDS=(coaxctl status -i ""); COMP_CWORD=3; _coaxctl; echo "${COMPREPLY[*]}"' _ \
  "$share/bash-completion/completions/coaxctl")
[ "$got" = "$(ls /sys/class/net | paste -sd' ')" ] && echo "ok: coaxctl status -i -> $got" ||
  fail "completion of interface names: '$got'"

echo "== the tools package in a scratch root"
scratch=$work/scratch
for package in coaxtools libdevlink3 libromloader3 prometheus-coax-exporter; do
  dpkg-deb -x "$(deb $package)" "$scratch"
done
for program in coaxctl mld coaxconsole prometheus-coax-exporter; do
  got=$(LD_LIBRARY_PATH="$scratch/$lib" QT_QPA_PLATFORM=offscreen "$scratch/usr/bin/$program" --version) ||
    fail "$program --version failed"
  [ "$got" = "$program $version" ] && echo "$got" || fail "$program --version: '$got', expected '$program $version'"
done
# The libraries it ran with were the scratch root's.
resolved=$(LD_LIBRARY_PATH="$scratch/$lib" ldd "$scratch/usr/bin/coaxctl")
grep -qF "$scratch/$lib/libdevlink.so.3" <<<"$resolved" ||
  fail "coaxctl did not resolve libdevlink.so.3 in the scratch root"
for script in postinst postrm; do
  sh -n "$work/coaxtools.control/$script" || fail "$script does not parse"
done

mirror=$(cat /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null |
  sed -n 's/^URIs: *//p; s/^deb \(\[[^]]*\] \)\?\(http[^ ]*\) bookworm .*/\2/p' | head -n1 || true)
mirror=${mirror:-http://deb.debian.org/debian}
mirror_reached=
# Sets why_not to why a stage that makes a Debian 12 chroot cannot run here
# (empty when it can): chroot_blocker PROGRAM...
chroot_blocker() {
  local program
  why_not=
  if [ "${COAX_PIUPARTS:-}" = 0 ]; then
    why_not="COAX_PIUPARTS=0"
    return
  elif [ "$(id -u)" -ne 0 ]; then
    why_not="it needs root"
    return
  fi
  for program; do
    command -v "$program" >/dev/null || { why_not="$program is not installed"; return; }
  done
  # The mirror is asked once for both stages.
  if [ -z "$mirror_reached" ]; then
    timeout 30 /usr/lib/apt/apt-helper download-file "$mirror/dists/bookworm/Release" "$work/Release" \
      >/dev/null 2>&1 && mirror_reached=yes || mirror_reached=no
  fi
  [ "$mirror_reached" = yes ] || why_not="the Debian mirror $mirror cannot be reached"
}
# skipped WHY STAGE: says why, and fails when the stage had to run.
skipped() {
  echo "skipped: $1 (see the README to run it by hand)"
  [ "${COAX_PIUPARTS:-}" != 1 ] || fail "$2 could not run: $1"
}
debs=()
for file in "$dir"/*.deb; do
  [[ -e $file && $file != *-dbgsym_* ]] && debs+=("$file")
done

echo "== piuparts: install and purge in a fresh Debian 12 chroot"
chroot_blocker piuparts
if [ -n "$why_not" ]; then
  skipped "$why_not" piuparts
else
  started=$(date +%s)
  if piuparts --distribution=bookworm --mirror="$mirror main" --no-upgrade-test \
    --tmpdir="${TMPDIR:-/tmp}" "${debs[@]}" >"$work/piuparts.log" 2>&1; then
    echo "ok: $(grep -oE 'PASS: Installation and purging test' "$work/piuparts.log") ($(($(date +%s) - started)) s)"
  else
    tail -n 60 "$work/piuparts.log"
    fail "piuparts"
  fi
fi

echo "== autopkgtest: debian/tests in a throwaway Debian 12 root"
chroot_blocker autopkgtest debootstrap unshare findmnt
if [ -n "$why_not" ]; then
  skipped "$why_not" autopkgtest
else
  started=$(date +%s)
  if COAX_DEBIAN_MIRROR=$mirror "$root/scripts/autopkgtest.sh" "$dir" >"$work/autopkgtest.log" 2>&1; then
    summary=$(sed -n '/^== autopkgtest summary$/,$p' "$work/autopkgtest.log" | sed 1d | paste -sd',' | sed 's/  */ /g')
    echo "ok: autopkgtest $summary ($(($(date +%s) - started)) s)"
  else
    tail -n 80 "$work/autopkgtest.log"
    fail "autopkgtest"
  fi
fi

[ "$failures" -eq 0 ] && echo "packages: all checks passed"
[ "$failures" -eq 0 ]
