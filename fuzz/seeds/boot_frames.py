#!/usr/bin/env python3
"""Seeds for fuzz_romloader_boot_frames: whole downloads and their ways of
ending, in the harness's input language (see romloader_boot_frames_fuzz.cpp).
Writes into the directory given."""
import os
import struct
import sys

out = sys.argv[1]


def setup(frames, target=1, force=True, update=False, verbose=False):
    return bytes([(target - 1) | (frames - 1) << 1 | (0x10 if update else 0) | (0x20 if force else 0)
                  | (0x40 if verbose else 0)])


def body(rest):
    # transaction word, header format, parameter length, then the kind's fields
    return struct.pack(">IHH", 0x80000001, 3, 0) + rest


def ack(req, status=0, recv=0, cut=False):
    b = body(struct.pack("<HH", recv, req) + b"\0" * 4 + struct.pack(">I", status))
    return bytes([1 | 1 << 2 | (0x10 if cut else 0), len(b)]) + b


def request(hw=0x00010002, sw=b"\x01\x02\x03\x04"):
    b = body(b"")[:4] + b"\0\0" + struct.pack("<I", hw) + sw
    return bytes([1, len(b)]) + b


def stats(nxt, tx=False, counters=4):
    b = body(struct.pack("<HH", 0, nxt) + struct.pack("<I", 2 if tx else 1) +
             b"".join(struct.pack("<II", 0, i * 1000) for i in range(counters)))
    return bytes([1 | 2 << 2 | (0x20 if tx else 0), len(b)]) + b


TIMEOUT = b"\x02"
FAIL_SENDS = b"\x07"
SENDS_OK = b"\x03"


def raw(frame):
    return b"\x00" + struct.pack(">H", len(frame)) + frame


def whole(frames, **kw):
    s = setup(frames, **kw)
    for k in range(frames):
        s += ack(k, recv=k - 1 if k else 0)
    s += ack(0xFFFF, status=2)
    s += stats(1) + stats(0xFFFF, tx=True)
    return s


seeds = {
    "forced_whole_run": whole(3),
    "forced_whole_run_logged": whole(2, verbose=True, update=True),
    "requested_whole_run": setup(4, force=False, target=2) + request() + b"".join(
        ack(k) for k in range(4)) + ack(0xFFFF, status=2) + stats(0xFFFF),
    "checksum_failed": setup(2) + ack(0) + ack(1) + ack(0xFFFF, status=3),
    "stop_then_resume": setup(3) + ack(0) + ack(0xFFFF, status=1) + ack(1) + ack(2) + ack(0xFFFF, status=2),
    "ended_early": setup(8) + ack(0) + ack(1) + ack(0xFFFF, status=2) + stats(0xFFFF),
    "silent_boot_rom": setup(3) + TIMEOUT * 5,
    "silent_while_loading": setup(3) + ack(0) + ack(1) + TIMEOUT * 5,
    "silent_while_reporting": setup(1) + ack(0) + ack(0xFFFF, status=2) + stats(1) + TIMEOUT * 2,
    "cable_pulled": setup(3) + ack(0) + FAIL_SENDS + ack(1) + TIMEOUT * 4 + SENDS_OK,
    "request_mid_download": setup(5) + ack(0) + ack(1) + request() + ack(0) + ack(1),
    "cut_ack": setup(2) + ack(0, cut=True) + ack(0),
    "other_target_answers": setup(2, target=2) + ack(0) + raw(bytes.fromhex("0200000a08fe0200000a0803") +
                                                            struct.pack(">HH", 22, 4) + b"\0" * 22),
    "dropped_frames": setup(2) + raw(b"\xff" * 6 + b"\0" * 54) + raw(b"\x01" + b"\0" * 59) +
    raw(bytes.fromhex("0200000a08fe") + b"\0" * 6 + b"\x08\x00" + b"\0" * 46) + raw(b"\0" * 10) + ack(0),
    # A management frame (EtherType 0x8870) to the host passes the link's
    # drop rules as a long frame; the state machine finds no boot frame in it.
    "management_frame_to_host": setup(2) + raw(bytes.fromhex("0200000a08fe0200000a08fc8870") + b"\0" * 46) + ack(0),
}
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
