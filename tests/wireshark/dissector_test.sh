#!/usr/bin/env bash
# The Wireshark dissectors on captures made here against the simulated
# adapter: a status read, a settings change and a firmware download, each
# recorded on the host end of a virtual cable, then decoded by tshark with
# the dissectors loaded. A last capture holds one frame of every kind cut
# at every length; it must decode without a Lua error.
#   dissector_test.sh SOURCE_DIR BUILD_DIR
# Needs root for the cable; exits 77 (skipped) without it, or fails when
# CI=true.
set -euo pipefail
src=$(realpath "$1")
build=$(realpath "$2")
if [ "$(id -u)" -ne 0 ]; then
  echo "needs root for its virtual cable"
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
fi

netns=coaxws$$
cable=ws$$
cable=${cable:0:12}
work=$(mktemp -d)
sim_pid=
cap_pid=
cleanup() {
  [ -n "$cap_pid" ] && kill "$cap_pid" 2>/dev/null && wait "$cap_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  "$src/scripts/vcable.sh" remove "$cable" "$netns"
  if [ "${failed:-1}" = 0 ]; then rm -rf "$work"; else echo "captures kept in $work"; fi
}
trap cleanup EXIT

in_ns() { ip netns exec "$netns" "$@"; }
# Started without a subshell between, so that $! is the program itself.
start_sim() {
  ip netns exec "$netns" "$build/sim/coaxsim" --interface "${cable}a" "$@" 2>>"$work/coaxsim.log" &
  sim_pid=$!
  sleep 0.5
}
stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}
start_capture() {
  ip netns exec "$netns" dumpcap -q -P -i "${cable}h" -w "$work/$1.pcap" 2>"$work/$1.dumpcap" &
  cap_pid=$!
  for _ in $(seq 50); do
    [ -s "$work/$1.pcap" ] && return 0
    sleep 0.1
  done
  echo "dumpcap did not start:"; cat "$work/$1.dumpcap"; return 1
}
stop_capture() {
  sleep 0.3
  kill "$cap_pid"
  wait "$cap_pid" || true
  cap_pid=
}
lua=(-X "lua_script:$src/wireshark/coax_mgmt.lua" -X "lua_script:$src/wireshark/coax_boot.lua")
# tshark with the dissectors; a Lua error anywhere fails the test.
decode() {
  local out
  out=$(tshark "${lua[@]}" "$@" 2>"$work/tshark.err" </dev/null)
  if grep -qi "lua error" <<<"$out" "$work/tshark.err"; then
    echo "tshark $*: Lua error" >&2
    grep -hi -m5 "lua error" <<<"$out" "$work/tshark.err" >&2
    return 1
  fi
  printf '%s\n' "$out"
}
failures=0
expect() {
  local what=$1 want=$2 got=$3
  if [ "$got" = "$want" ]; then
    echo "ok: $what: $got"
  else
    echo "FAIL: $what: expected '$want', got '$got'"
    failures=$((failures + 1))
  fi
}

"$src/scripts/vcable.sh" remove "$cable" "$netns"
"$src/scripts/vcable.sh" create "$cable" "$netns"

# A status read and a settings change.
start_sim --fw-version 0x00050007
start_capture mgmt
in_ns "$build/coaxctl/coaxctl" status -i "${cable}h" >"$work/status.out"
in_ns "$build/coaxctl/coaxctl" config set --channel 1250 -i "${cable}h" >"$work/config.out"
stop_capture
stop_sim

# A firmware download: a raw image of 48 KiB D, 1 KiB I and its words at 0x58000.
image="$work/upgrade.bin"
head -c $((0x6E000)) /dev/zero >"$image"
printf '\x00\xc0\x00\x00\x00\x04\x00\x00\xfe\xca\x0d\xf0\x34\x12\x00\x00\x64\x00\x00\x00' |
  dd of="$image" bs=1 seek=$((0x58000)) conv=notrunc status=none
start_sim --start-in-boot-rom
start_capture boot
in_ns "$build/mld/mld" -v --file "$image" --interface "${cable}h" --target 252 >"$work/mld.out" 2>&1
stop_capture
stop_sim

m="$work/mgmt.pcap"
b="$work/boot.pcap"
fields() { decode -r "$1" -Y "$2" -T fields -E separator=, -E occurrence=a "${@:3}" | sort -u | paste -sd' '; }

# Status read: the version answer and the MAC-control record, as coaxctl
# showed them.
shown() { awk -F': +' -v key="$1" '$1 == key { print $2 }' "$work/status.out"; }
expect "version request" "GetParam,version" \
  "$(fields "$m" 'coaxmgmt.ctrl == 0x0204 && coaxmgmt.op_id == 12' -e coaxmgmt.ctrl -e coaxmgmt.op_name |
     sed 's/^0x0204/GetParam/')"
expect "version answer" "v2.5.7,Success" \
  "$(fields "$m" 'coaxmgmt.ctrl == 0x0284 && coaxmgmt.op_id == 12' -e coaxmgmt.version.fw -e coaxmgmt.status_name)"
expect "firmware as coaxctl showed it" "$(shown 'Firmware version')" \
  "$(fields "$m" 'coaxmgmt.ctrl == 0x0284 && coaxmgmt.op_id == 12' -e coaxmgmt.version.fw)"
link=0; [ "$(shown Link)" = up ] && link=1
expect "MAC control: link, own node, coordinator, nodes" "$link,$(shown 'Own node'),$(shown Coordinator),$(shown Nodes)" \
  "$(fields "$m" 'coaxmgmt.ctrl == 0x0284 && coaxmgmt.op_id == 2' -e coaxmgmt.mac.link_status \
       -e coaxmgmt.mac.my_node_id -e coaxmgmt.mac.nc_node_id -e coaxmgmt.mac.node_count | cut -d' ' -f1)"
expect "MAC control node addresses" "$(grep -oE '([0-9a-f]{2}:){5}[0-9a-f]{2}' "$work/status.out" | paste -sd,)" \
  "$(decode -r "$m" -Y 'coaxmgmt.ctrl == 0x0284 && coaxmgmt.op_id == 2' -T fields -E occurrence=a \
       -E aggregator=, -e coaxmgmt.node.mac | head -n1)"
# Settings change: disable, the flash block read, the enable with the new
# channel, each answered with success.
expect "DisableOp answer" "Success" "$(fields "$m" 'coaxmgmt.ctrl == 0x0281' -e coaxmgmt.status_name)"
expect "flash block read" "enable parameters on flash" \
  "$(fields "$m" 'coaxmgmt.ctrl == 0x0204 && coaxmgmt.op_id == 28' -e coaxmgmt.op_name)"
expect "EnableOp channel" "1250" "$(fields "$m" 'coaxmgmt.ctrl == 0x0202' -e coaxmgmt.enable.lof_mhz)"
expect "EnableOp answer" "Success" "$(fields "$m" 'coaxmgmt.ctrl == 0x0282' -e coaxmgmt.status_name)"
expect "sequence numbers count up from 0" "0" \
  "$(fields "$m" 'coaxmgmt.ctrl == 0x0204' -e coaxmgmt.seq | cut -d' ' -f1)"

# Download: the boot ROM's Request, the Init, every Program frame in order,
# the image checksum, the final ACK.
# mld -v logs the Request's words ("hardware 2.1, software 2.0.1.7") and
# says how many frames the boot ROM accepted ("accepted the image (89 frames)").
request=$(sed -nE 's/.*hardware ([0-9]+\.[0-9]+), software ([0-9.]+).*/\1,\2/p' "$work/mld.out" | head -n1)
expect "Request from the boot ROM: hardware, software" "$request" \
  "$(fields "$b" 'coaxboot.frame_type == 1' -e coaxboot.hardware_version -e coaxboot.software)"
frames=$(fields "$b" 'coaxboot.frame_type == 2' -e coaxboot.init.fr)
expect "Init frame count as mld counted" \
  "$(sed -nE 's/^mld: the boot ROM accepted the image \(([0-9]+) frames\)$/\1/p' "$work/mld.out")" "$frames"
expect "Init xact" "0x00000000" "$(fields "$b" 'coaxboot.frame_type == 2' -e coaxboot.xact)"
expect "Program frame numbers" "$(seq 0 $((frames - 1)) | paste -sd' ')" \
  "$(decode -r "$b" -Y 'coaxboot.frame_type == 3' -T fields -e coaxboot.send | awk '!seen[$0]++' | paste -sd' ')"
expect "first Program xact" "0x80000001" \
  "$(decode -r "$b" -Y 'coaxboot.frame_type == 3' -T fields -e coaxboot.xact | head -n1)"
expect "last Program frame: next, checksum status" "65535,good" \
  "$(fields "$b" 'coaxboot.frame_type == 3 && coaxboot.next == 0xffff' -e coaxboot.next -e coaxboot.cs_status)"
expect "last final ACK" "65535,2" \
  "$(decode -r "$b" -Y 'coaxboot.frame_type == 4 && coaxboot.ack.req == 0xffff' -T fields -E separator=, \
       -e coaxboot.ack.req -e coaxboot.ack.status | tail -n1)"
expect "ACK names" "download complete" \
  "$(decode -r "$b" -Y 'coaxboot.ack.status == 2' -V | grep -o 'download complete' | sort -u)"

# Frames the simulated adapter does not send on these paths, built here:
# header to the host from the adapter, control code, then the payload.
hex() { printf '%s' "$1" | od -An -tx1 -v | tr -s ' \n' ' '; }
frame() {
  local ctrl=$1 payload=$2
  local length=$(( $(wc -w <<<"$payload") ))
  printf '0000 02 00 00 0a 08 fe 02 00 00 0a 08 fc 88 70 %s %s 00 00 00 00 00 02 %02x %02x %s\n' \
    "${ctrl:0:2}" "${ctrl:2:2}" $((length >> 8)) $((length & 255)) "$payload"
}
zeros() { printf '00 %.0s' $(seq "$1"); }
log_format=$(hex 'count %d')
{
  # Device log: code 7, format "count %d", category 8, argument 5, uptime 3725 s.
  frame fffc "00 00 00 07 $log_format $(zeros $((79 - 8))) 08 05 00 00 00 $(zeros 12) 00 00 0e 8d"
  frame fffd "00 00 00 01 $(hex up) 00"
  frame 0291 "$(zeros 532)"
  frame 0300 ""
  frame 0284 "ff ff ff fe 00 00 00 0c"
  frame 0282 "ff ff ff fb"
  frame 0281 "ff ff ff fe"
} >"$work/device.txt"
text2pcap -q "$work/device.txt" "$work/device.pcap" >"$work/text2pcap.log" 2>&1 || { cat "$work/text2pcap.log"; exit 1; }
d="$work/device.pcap"
while IFS='|' read -r what filter field want; do
  expect "$what" "$want" "$(fields "$d" "$filter" -e "$field")"
done <<'ROWS'
device log line|coaxmgmt.ctrl == 0xfffc|coaxmgmt.log.line|01:02:05: 0x00000007: Retrans_Debug: count 5
device log category|coaxmgmt.ctrl == 0xfffc|coaxmgmt.log.category|8
device text|coaxmgmt.ctrl == 0xfffd|coaxmgmt.dev.text|up
notification|coaxmgmt.ctrl == 0x0291|_ws.col.Info|Notify 1
unknown control field noted|coaxmgmt.unknown_ctrl|coaxmgmt.ctrl|0x0300
GetParam status -2|coaxmgmt.ctrl == 0x0284|coaxmgmt.status_name|Unsupported
EnableOp status -5|coaxmgmt.ctrl == 0x0282|coaxmgmt.status_name|AlreadyEnabled
DisableOp status -2 has no name|coaxmgmt.ctrl == 0x0281|coaxmgmt.status_name|unknown (0xfffffffe)
ROWS

# Every kind of frame seen, cut at every length.
"$build/tests/wireshark/coax_cut_frames" "$work/cut.pcap" "$m" "$b" "$d"
decode -r "$work/cut.pcap" -V >"$work/cut.txt"
total=$(grep -c '^Frame [0-9]' "$work/cut.txt")
cut_noted=$(grep -c 'Expert Info (Error/Malformed): Frame cut short' "$work/cut.txt")
echo "cut frames: $total decoded, $cut_noted noted as cut short"
[ "$cut_noted" -gt 0 ] || { echo "FAIL: no cut frame was noted as cut short"; failures=$((failures + 1)); }

failed=$failures
[ "$failures" -eq 0 ]
