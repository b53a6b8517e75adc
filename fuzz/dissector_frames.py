#!/usr/bin/env python3
"""Writes a capture of frames for the Wireshark dissectors of wireshark/:
well-formed frames of every kind of both protocols (the management protocol
on EtherType 0x8870, the boot protocol on 802.3 lengths), each then mutated
(bytes flipped or set to edge values, length fields rewritten, cut short on
the wire or by the capture, lengthened), and frames of random bytes behind a
header of either protocol.
  dissector_frames.py OUT.pcap COUNT [SEED]
The same seed writes the same capture."""
import random
import struct
import sys

out, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
HOST = bytes.fromhex("0200000a08fe")


def mac(n):
    return bytes.fromhex("0200000a08") + bytes([n])


def rand(n):
    return bytes(rng.getrandbits(8) for _ in range(n))


# --- management frames -------------------------------------------------------
GET_OPS = [2, 3, 4, 7, 10, 12, 20, 26, 28, 31, 0x00020001]
SET_OPS = [0x00010001, 0x00020001]
# result data the adapter sends for each GetParam operation
RESULT_SIZE = {2: 660, 3: 36, 4: 292, 7: 4 + 16 * 20, 10: 992, 12: 60, 20: 4 + 4 * 16, 26: 80, 28: 80, 31: 4,
               0x00020001: 4}


def mgmt(ctrl, payload, to_host=True, node=0xfc):
    dst, src = (HOST, mac(node)) if to_host else (mac(node), HOST)
    seq = rng.getrandbits(32)
    return dst + src + struct.pack(">HHIHH", 0x8870, ctrl, seq, 2, len(payload)) + payload


def words(n):
    return b"".join(struct.pack(">I", rng.choice([0, 1, 2, 0x7fffffff, 0xffffffff, rng.getrandbits(32)]))
                    for _ in range(n))


def devlog_text():
    parts = [b"%d", b"%x", b"%s", b"%c", b"%u", b"%08x", b"%-4d", b"%%", b"%", b"%.3s", b"%lld", b"%p", b"%n", b"up",
             b" \xff\xfe ", b"\n"]
    return b"".join(rng.choice(parts) for _ in range(rng.randint(0, 12)))


def management_frame():
    kind = rng.randrange(12)
    node = rng.choice([0xfc, 0xff, 0x01, rng.getrandbits(8)])
    if kind == 0:
        op = rng.choice(GET_OPS)
        return mgmt(0x0204, struct.pack(">I", op) + words(rng.randint(0, 3)), False, node)
    if kind in (1, 2):
        op = rng.choice(GET_OPS)
        status = rng.choice([0, 0, 0, -1, -2, -3, -4, 7])
        data = rand(RESULT_SIZE[op]) if rng.random() < 0.5 else words(RESULT_SIZE[op] // 4)
        return mgmt(0x0284, struct.pack(">iI", status, op) + data, True, node)
    if kind == 3:
        return mgmt(0x0203, struct.pack(">I", rng.choice(SET_OPS)) + words(6), False, node)
    if kind == 4:
        return mgmt(0x0283, struct.pack(">iI", rng.choice([0, -1, 3]), rng.choice(SET_OPS)), True, node)
    if kind == 5:
        return mgmt(0x0202, rand(80), False, node)
    if kind == 6:
        return mgmt(rng.choice([0x0281, 0x0282]), struct.pack(">i", rng.choice([0, -1, -2, -5, 9])), True, node)
    if kind == 7:
        return mgmt(rng.choice([0x0201, 0x0207, 0x0208, 0x0209, 0x020a, 0x0001]), words(rng.randint(0, 2)), False,
                    node)
    if kind == 8:
        return mgmt(0xfffd, struct.pack(">I", rng.getrandbits(32)) + devlog_text() + b"\0" + words(4), True, node)
    if kind == 9:
        return mgmt(0xfffc, words(4) + devlog_text() + rng.choice([b"\0", b""]), True, node)
    if kind == 10:
        return mgmt(rng.randrange(0x0290, 0x02a0), rand(rng.choice([0, 4, 532, 600])), True, node)
    return mgmt(rng.getrandbits(16), rand(rng.randint(0, 64)), rng.random() < 0.5, node)


# --- boot frames -------------------------------------------------------------
def boot(ftype, body, from_loader, target=0xfc, length=None):
    dst, src = (mac(target), HOST) if from_loader else (HOST, mac(target))
    head = struct.pack(">HIHH", ftype, rng.getrandbits(32), 3, len(body))
    n = len(head) + len(body) if length is None else length
    return dst + src + struct.pack(">H", n) + head + body


def boot_frame():
    kind = rng.randrange(6)
    target = rng.choice([0xfc, 1, 2, rng.getrandbits(8)])
    if kind == 0:
        return boot(1, struct.pack("<I", rng.getrandbits(32)) + rand(4), False, target)
    if kind == 1:
        return boot(2, struct.pack("<8I", *[rng.getrandbits(32) for _ in range(8)]), True, target)
    if kind == 2:
        k = rng.randrange(512)
        nxt = rng.choice([k + 1, 0xffff])
        return boot(3, struct.pack("<HHI", k, nxt, rng.getrandbits(32)) + rand(1024) + words(1), True, target)
    if kind == 3:
        final = rng.random() < 0.4
        req = 0xffff if final else rng.randrange(512)
        status = rng.choice([1, 2, 3, 0, 9]) if final else 0
        return boot(4, struct.pack("<HH", rng.randrange(512), req) + bytes(4) + struct.pack(">I", status), False,
                    target)
    if kind == 4:
        stype = rng.choice([1, 2, 3, 0])
        counters = {1: 23, 2: 21}.get(stype, rng.randint(0, 4))
        return boot(5, struct.pack("<HHI", 0, rng.choice([1, 0xffff]), stype) + rand(8 * counters), False, target)
    return boot(rng.randrange(1, 6), rand(rng.randint(0, 40)), rng.random() < 0.5, target)


# --- mutations ---------------------------------------------------------------
EDGES = [0x00, 0xff, 0x7f, 0x80, 0x01, 0x25]


def mutate(frame):
    """Returns (bytes, wire length)."""
    f = bytearray(frame)
    for _ in range(rng.choice([0, 0, 1, 1, 2, 4, 8])):
        op = rng.randrange(6)
        if not f:
            break
        at = rng.randrange(len(f))
        if op == 0:
            f[at] ^= 1 << rng.randrange(8)
        elif op == 1:
            f[at] = rng.choice(EDGES)
        elif op == 2 and len(f) >= 24:
            # the management length field, or the boot frame's 802.3 length
            where = rng.choice([12, 22, 22])
            f[where:where + 2] = struct.pack(">H", rng.choice([0, 1, 4, 8, len(f) - 24, len(f), 0xffff,
                                                               rng.getrandbits(16)]) & 0xffff)
        elif op == 3:
            # mostly past the Ethernet header, where the dissectors take over
            del f[rng.randrange(14 if len(f) > 14 and rng.random() < 0.9 else 0, len(f)):]
        elif op == 4:
            f += rand(rng.choice([1, 4, 16, 100]))
        else:
            f[at:at + 4] = words(1)
    wire = len(f)
    if rng.random() < 0.15 and len(f) > 14:
        del f[rng.randrange(14, len(f)):]  # the capture cut it, the wire carried it whole
    return bytes(f), wire


with open(out, "wb") as pcap:
    pcap.write(struct.pack("<IHHiIII", 0xa1b2c3d4, 2, 4, 0, 0, 65535, 1))
    for i in range(count):
        r = rng.random()
        if r < 0.45:
            frame = management_frame()
        elif r < 0.9:
            frame = boot_frame()
        else:
            head = management_frame()[:24] if rng.random() < 0.5 else boot_frame()[:24]
            frame = head + rand(rng.randint(0, 200))
        data, wire = mutate(frame)
        pcap.write(struct.pack("<IIII", 1700000000 + i // 1000, (i % 1000) * 1000, len(data), wire))
        pcap.write(data)
