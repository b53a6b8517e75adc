#!/usr/bin/env python3
"""Seeds for fuzz_coaxctl_settings_file and fuzz_coaxctl_frames:
  coaxctl.py CORPUS_ROOT   (writes into CORPUS_ROOT/coaxctl_settings_file and CORPUS_ROOT/coaxctl_frames)"""
import json
import os
import struct
import sys

root = sys.argv[1]
HOST = bytes.fromhex("0200000a08fe")


def node(n):
    return bytes.fromhex("0200000a08") + bytes([n])


def write(target, name, data):
    d = os.path.join(root, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


export = {"mac": "02:5c:0a:10:00:10", "band": "D", "channel_mhz": 1150, "beacon_backoff": 3,
          "scan_whole_band": True, "preferred_coordinator": False, "privacy": True}
write("coaxctl_settings_file", "exported", json.dumps(export, indent=2) + "\n")
write("coaxctl_settings_file", "exported_with_password",
      json.dumps(dict(export, privacy_password="0123456789abcdef"), indent=2))
write("coaxctl_settings_file", "privacy_off", '{"privacy":false,"band":"E","channel_mhz":500}')
write("coaxctl_settings_file", "number_past_32_bits", '{"channel_mhz":4294968446}')
write("coaxctl_settings_file", "unknown_key", '{"beacon_backoff":1,"colour":"red"}')
write("coaxctl_settings_file", "wrong_kinds", '{"scan_whole_band":"yes","beacon_backoff":-1,"channel_mhz":1.5e3}')
write("coaxctl_settings_file", "password_with_nul", '{"privacy":true,"privacy_password":"abc\\u0000defghijklm"}')
write("coaxctl_settings_file", "not_an_object", '["band","D"]')
write("coaxctl_settings_file", "escapes_and_duplicates",
      '{"band":"\\ud83d\\ude00","band":"D","mac":null,"privacy_password":"\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9"}')


def frames(*fs):
    return b"".join(struct.pack(">H", len(f)) + f for f in fs)


def mgmt(ctrl, payload, src=0xfc):
    return HOST + node(src) + struct.pack(">HHIHH", 0x8870, ctrl, 9, 2, len(payload)) + payload


def answer(op, status=0, data=b"", src=0xfc):
    return mgmt(0x0284, struct.pack(">iI", status, op) + data, src)


boot = HOST + node(0xfc) + struct.pack(">HHIHH", 18, 1, 0, 3, 0) + b"\0" * 8 + b"\0" * 26
boot_other_target = HOST + node(0x05) + boot[12:]
boot_ack = HOST + node(0xfc) + struct.pack(">HHIHH", 22, 4, 0, 3, 0) + b"\0" * 34
write("coaxctl_frames", "boot_rom_heard", b"\0" + frames(boot, boot_other_target, boot_ack, answer(12, status=-4)))
write("coaxctl_frames", "boot_rom_cut_and_strangers", b"\0" + frames(boot[:30], node(1) * 2 + boot[12:],
                                                                     HOST + bytes(6) + boot[12:], node(1) * 2))
text = mgmt(0xfffd, b"\0" * 4 + b"adapter up at %d MHz\0" + struct.pack(">I", 1150))
devlog = mgmt(0xfffc, struct.pack(">IIII", 3, 1, 2, 3) + b"%s %x %d %c\0")
notify = mgmt(0x0291, bytes(range(40)))
write("coaxctl_frames", "log_messages", b"\1" + frames(text, devlog, notify, mgmt(0x0001, b""), mgmt(0x0300, b"x")))
write("coaxctl_frames", "log_cut", b"\1" + frames(text[:24], devlog[:30], notify[:20]))


def mac_ctrl(link, nc, nodes):
    rec = struct.pack("<II I BB2s I", 0, link, 0, nodes[0][0] if nodes else 0, nc, b"\0\0", len(nodes))
    for nid, rate in nodes[:16]:
        rec += struct.pack("<BB2sI6s2sIIIHhH2sI", 0, nid, b"\0\0", 0x20000000, node(nid), b"\0\0", rate, 0, 0, 0,
                           -3, 0, b"\0\0", 0)
    return rec + b"\0" * (20 + 16 * 40 - len(rec))  # the 660-byte record


write("coaxctl_frames", "monitor_churn", b"\2" + mac_ctrl(1, 1, [(1, 400_000_000), (2, 350_000_000)]) +
      mac_ctrl(1, 2, [(2, 300_000_000), (3, 500_000_000)]) + mac_ctrl(0, 0, []) +
      mac_ctrl(1, 3, [(3, 520_000_000), (4, 10_000_000)]))
write("coaxctl_frames", "monitor_drift", b"\2" + b"".join(
    mac_ctrl(1, 1, [(1, 400_000_000 + k * 15_000_000)]) for k in range(5)))
