#!/usr/bin/env python3
"""Seeds for fuzz_sim_frames: a host's requests to the simulated adapter and
a download to its boot ROM (see sim_frames_fuzz.cpp). Writes into the
directory given."""
import os
import struct
import sys

out = sys.argv[1]
HOST = bytes.fromhex("0200000a08fe")


def mac(n):
    return bytes.fromhex("0200000a08") + bytes([n])


def step(frame, wait=0):
    return bytes([wait]) + struct.pack(">H", len(frame)) + frame


def mgmt(ctrl, payload, node=0xfc, seq=1):
    return mac(node) + HOST + struct.pack(">HHIHH", 0x8870, ctrl, seq, 2, len(payload)) + payload


def get(op, *args, node=0xfc):
    return mgmt(0x0204, struct.pack(">I", op) + b"".join(struct.pack(">I", a) for a in args), node)


def setp(op, args):
    return mgmt(0x0203, struct.pack(">I", op) + args)


block = bytes.fromhex("025c0a100010") + bytes([0, 3]) + struct.pack(">I", 46) + bytes(68)
seeds = {
    "adapter_every_query": b"\x06" + b"".join(step(get(op)) for op in (2, 3, 7, 10, 12, 20, 26, 28, 31)) +
    step(get(4, 1, 0, 141)) + step(get(0x00020001, 1)) + step(get(7, 0xffff)),
    "adapter_changes": b"\x20" + step(mgmt(0x0201, b"")) + step(mgmt(0x0202, block)) +
    step(setp(0x00010001, bytes(20))) + step(setp(0x00020001, bytes(24))) + step(setp(28, block)),
    "adapter_send_only_and_strays": b"\xe0" + step(mgmt(0x0207, b"")) + step(mgmt(0x0208, struct.pack("<I", 30))) +
    step(mgmt(0x0209, b"")) + step(mgmt(0x020a, b"")) + step(get(12, node=0xff)) + step(get(12, node=3)) +
    step(mgmt(0x0284, bytes(8))) + step(get(99)) + step(get(12)[:20]) + step(mgmt(0x0204, b"\0\0")),
    "adapter_lengths": b"\x1e" + step(get(12)[:-2] + b"\0" * 40) +
    step(mac(0xfc) + HOST + struct.pack(">HHIHH", 0x8870, 0x0204, 1, 2, 400) + struct.pack(">I", 12)),
}


def boot(ftype, body, length, target=0xfc):
    return mac(target) + HOST + struct.pack(">HHIHH", length, ftype, 0x80000001, 3, 0) + body


def init(frames):
    return boot(2, struct.pack("<8I", 0, 0x5ff00640, frames, 0, 0x400, 0xc000, 0x1234, 0x5678), 42)


def program(k, frames, cs=0):
    payload = bytes([k]) * 1024
    nxt = 0xffff if k + 1 == frames else k + 1
    return boot(3, struct.pack("<HHI", k, nxt, 0x5fe00000 + 1024 * k) + payload + struct.pack(">I", cs), 1046)


def download(frames):
    return step(init(frames), 3) + b"".join(step(program(k, frames)) for k in range(frames))


seeds["boot_rom_download"] = b"\x01" + download(3) + step(b"", 15) + step(b"", 15)
seeds["boot_rom_host_start"] = b"\x03" + download(2)
seeds["boot_rom_faults"] = b"\x3d" + download(4) + step(program(1, 4), 15)
seeds["boot_rom_refused_start"] = b"\x43" + download(2)
seeds["boot_rom_early_end"] = b"\x85" + download(3)
seeds["boot_rom_strays"] = b"\x01" + step(boot(1, bytes(8), 18)) + step(boot(4, bytes(12), 22)) + \
    step(init(2)[:30]) + step(boot(2, bytes(32), 42, target=0x05)) + step(program(5, 2)) + step(get(12))
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
