#!/usr/bin/env bash
# The coaxtools package's postinst and postrm, run against stand-ins for the
# commands they call (each call logged), for the ways a system can stand:
# only the capture helper ever gets CAP_NET_RAW, the three programs lose any
# capability an earlier version gave them, and an administrator's
# registration of the helper is left as it is.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
helper=/usr/libexec/coaxtools/coax-capture-helper
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work/bin" "$work/root/usr/bin" "$work/root/usr/libexec/coaxtools"
for f in usr/bin/coaxctl usr/bin/mld usr/bin/coaxconsole "${helper#/}"; do : >"$work/root/$f"; done
stub() { printf '#!/bin/sh\n%s\n' "$2" >"$work/bin/$1"; chmod +x "$work/bin/$1"; }
log='echo "$(basename "$0") $*" >>"$LOG"'
stub getent "$log; exit 0"
stub addgroup "$log"
stub delgroup "$log"
stub setcap "$log"
stub chown "$log"
stub chmod "$log"
stub dpkg-divert "echo \"\$ROOT\$2\""
# dpkg-statoverride over one registration kept in $STATE, listed as dpkg
# lists it (the mode without its leading zero)
stub dpkg-statoverride "$log
case \"\$1\" in
  --list) [ -s \"\$STATE\" ] && cat \"\$STATE\" ;;
  --update) mode=\$5; echo \"\$3 \$4 \${mode#0} \$6\" >\"\$STATE\" ;;
  --remove) : >\"\$STATE\" ;;
esac"

# name | registration before | action | the script | what the log must hold | what it must not
while IFS='|' read -r name before action script want wantNot; do
  export LOG=$work/log STATE=$work/state ROOT=$work/root
  : >"$LOG"
  before=${before//@R/$ROOT}
  printf '%s' "${before:+$before
}" >"$STATE"
  PATH=$work/bin:$PATH sh "$root/debian/coaxtools.$script" "$action" 1.0 >/dev/null 2>&1 ||
    { fail "$name: the $script failed"; continue; }
  calls=$(sed "s|$ROOT||g" "$LOG")
  IFS=';' read -ra wanted <<<"$want"
  for w in "${wanted[@]}"; do
    [ -z "$w" ] || grep -qxF -- "$w" <<<"$calls" || fail "$name: no '$w' in: $(tr '\n' ';' <<<"$calls")"
  done
  IFS=';' read -ra unwanted <<<"$wantNot"
  for w in "${unwanted[@]}"; do
    [ -z "$w" ] || ! grep -qF -- "$w" <<<"$calls" || fail "$name: '$w' in: $(tr '\n' ';' <<<"$calls")"
  done
  echo "ok: $name"
done <<CASES
fresh install||configure|postinst|dpkg-statoverride --update --add root coax 0750 $helper;setcap cap_net_raw=ep $helper;setcap -r /usr/bin/coaxctl;setcap -r /usr/bin/mld;setcap -r /usr/bin/coaxconsole|cap_net_raw=ep /usr/bin
upgrade, the package's registration|root coax 750 @R$helper|configure|postinst|setcap cap_net_raw=ep $helper;setcap -r /usr/bin/coaxconsole|--add;cap_net_raw=ep /usr/bin
an administrator's registration|root root 700 @R$helper|configure|postinst|setcap -r /usr/bin/coaxconsole|--add;cap_net_raw
purge, the package's registration|root coax 750 $helper|purge|postrm|dpkg-statoverride --remove $helper;delgroup --quiet --system coax|
purge, an administrator's registration|root root 700 $helper|purge|postrm|delgroup --quiet --system coax|--remove
remove|root coax 750 $helper|remove|postrm||--remove;delgroup
CASES
[ "$failures" -eq 0 ]
