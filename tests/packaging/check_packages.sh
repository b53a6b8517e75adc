#!/usr/bin/env bash
# Checks the Debian packages that scripts/package.sh built:
#   check_packages.sh PACKAGE_DIR
# - every package is there and holds what it should (dpkg-deb -c), and
#   nothing of the test tree;
# - each copyright file carries the text of LICENSE;
# - lintian reports no error (its warnings are printed);
# - the desktop entry and the metainfo validate;
# - bash completion offers coaxctl's commands, option values and interfaces;
# - the tools package, unpacked into a scratch root with the libraries,
#   runs there: coaxctl, mld and coaxconsole print the package's version.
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
  [coaxtools]="usr/bin/coaxctl$ usr/bin/mld$ usr/bin/coaxconsole$
    usr/share/coaxconsole/translations/multi_lan_(en_US|da|de|fr|zh_TW)\.qm$
    usr/share/man/man1/coaxctl\.1\.gz$ usr/share/man/man8/mld\.8\.gz$ usr/share/man/man1/coaxconsole\.1\.gz$
    usr/share/applications/org\.coaxtools\.CoaxConsole\.desktop$
    usr/share/metainfo/org\.coaxtools\.CoaxConsole\.metainfo\.xml$
    usr/share/icons/hicolor/scalable/apps/org\.coaxtools\.CoaxConsole\.svg$
    usr/share/icons/hicolor/(16x16|24x24|32x32|48x48|64x64|128x128|256x256)/apps/org\.coaxtools\.CoaxConsole\.png$
    usr/share/bash-completion/completions/coaxctl$
    $lib/wireshark/plugins/coax_mgmt\.lua$ $lib/wireshark/plugins/coax_boot\.lua$"
  [coaxsim]="usr/bin/coaxsim$ usr/share/man/man1/coaxsim\.1\.gz$"
  [libdevlink3]="$lib/libdevlink\.so\.3[[:space:]]->[[:space:]]libdevlink\.so\.3\.0\.0$ $lib/libdevlink\.so\.3\.0\.0$"
  [libromloader3]="$lib/libromloader\.so\.3[[:space:]]->[[:space:]]libromloader\.so\.3\.0\.0$ $lib/libromloader\.so\.3\.0\.0$"
  [coaxtools-dev]="usr/include/devlink/mdif\.h$ usr/include/romloader/mld\.h$ usr/include/romloader/mm\.h$
    $lib/libdevlink\.so[[:space:]]->[[:space:]]libdevlink\.so\.3$ $lib/libromloader\.so[[:space:]]->[[:space:]]libromloader\.so\.3$
    $lib/pkgconfig/devlink\.pc$ $lib/pkgconfig/romloader\.pc$
    $lib/cmake/devlink/devlinkConfig\.cmake$ $lib/cmake/devlink/devlinkConfigVersion\.cmake$
    $lib/cmake/romloader/romloaderConfig\.cmake$ $lib/cmake/romloader/romloaderConfigVersion\.cmake$"
)
# The programs each package may carry, and no other.
declare -A programs=([coaxtools]="coaxconsole coaxctl mld" [coaxsim]="coaxsim")

for package in "${!want[@]}"; do
  file=$(deb "$package")
  if [ -z "$file" ]; then fail "$package: no package"; continue; fi
  echo "$package: $(basename "$file"), $(stat -c %s "$file") bytes"
  listing=$(dpkg-deb -c "$file")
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
  copyright="$work/$package/usr/share/doc/$package/copyright"
  # The stand-alone license paragraph (the second "License: MIT"), indented
  # by one space and with "." for blank lines.
  awk 'n >= 2 { print } /^License: MIT$/ { n++ }' "$copyright" | sed 's/^ //; s/^\.$//' >"$work/license.$package"
  sed -e '$a\' "$root/LICENSE" | diff -q - "$work/license.$package" >/dev/null || fail "$package: copyright differs from LICENSE"
done

echo "== lintian"
lintian --tag-display-limit 0 "$dir"/*.deb >"$work/lintian.out" 2>&1 || true
grep -E '^[EW]:' "$work/lintian.out" || echo "(no errors, no warnings)"
if grep -q '^E:' "$work/lintian.out"; then fail "lintian reports errors"; fi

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
for package in coaxtools libdevlink3 libromloader3; do dpkg-deb -x "$(deb $package)" "$scratch"; done
for program in coaxctl mld coaxconsole; do
  got=$(LD_LIBRARY_PATH="$scratch/$lib" QT_QPA_PLATFORM=offscreen "$scratch/usr/bin/$program" --version) ||
    fail "$program --version failed"
  [ "$got" = "$program $version" ] && echo "$got" || fail "$program --version: '$got', expected '$program $version'"
done
# The libraries it ran with were the scratch root's.
resolved=$(LD_LIBRARY_PATH="$scratch/$lib" ldd "$scratch/usr/bin/coaxctl")
grep -qF "$scratch/$lib/libdevlink.so.3" <<<"$resolved" ||
  fail "coaxctl did not resolve libdevlink.so.3 in the scratch root"
for script in postinst postrm; do
  dpkg-deb --ctrl-tarfile "$(deb coaxtools)" | tar -xO "./$script" | sh -n || fail "$script does not parse"
done

[ "$failures" -eq 0 ] && echo "packages: all checks passed"
[ "$failures" -eq 0 ]
