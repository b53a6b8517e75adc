#!/usr/bin/env bash
# A virtual coax cable: a veth pair with no IP configuration.
#   scripts/vcable.sh create NAME [NETNS]   creates NAMEh (host end) and NAMEa (adapter end)
#   scripts/vcable.sh remove NAME [NETNS]
# With NETNS the pair lives in that network namespace (created if needed,
# removed with the cable), so it never appears among the machine's own
# interfaces.
set -euo pipefail
action=${1:-}
name=${2:-}
netns=${3:-}
if [ -z "$action" ] || [ -z "$name" ]; then
  echo "usage: $0 create|remove NAME [NETNS]" >&2
  exit 2
fi
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
in_ns=("${sudo[@]}")
[ -n "$netns" ] && in_ns+=(ip netns exec "$netns")

case $action in
  create)
    # Asked by name, not read from `ip netns list`: that one prints an error
    # for every entry it cannot resolve (a namespace whose mount is gone),
    # and a list matched by word takes NAME-x for NAME.
    if [ -n "$netns" ] && ! "${sudo[@]}" ip netns exec "$netns" true 2>/dev/null; then
      "${sudo[@]}" ip netns add "$netns"
    fi
    "${in_ns[@]}" ip link add "${name}h" type veth peer name "${name}a"
    for end in "${name}h" "${name}a"; do
      "${in_ns[@]}" sysctl -qw "net.ipv6.conf.${end}.disable_ipv6=1" || true
      "${in_ns[@]}" ip link set "$end" up
    done
    ;;
  remove)
    "${in_ns[@]}" ip link del "${name}h" 2>/dev/null || true
    [ -n "$netns" ] && "${sudo[@]}" ip netns del "$netns" 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 create|remove NAME [NETNS]" >&2
    exit 2
    ;;
esac
