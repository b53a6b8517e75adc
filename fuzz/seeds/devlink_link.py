#!/usr/bin/env python3
"""Seeds for fuzz_devlink_link beyond the hand-made answers in its corpus:
the same answers through the capture path, the control commands' answers,
answers that come after a wrong one, cut and over-long records and result
codes. Reads and writes the corpus directory given."""
import os
import struct
import sys

corpus = sys.argv[1]
HOST = bytes.fromhex("0200000a08fe")
DEVICE = bytes.fromhex("0200000a08fc")


def answer(ctrl, status=0, op=None, data=b"", length=None, src=DEVICE):
    payload = struct.pack(">i", status) + (struct.pack(">I", op) if op is not None else b"") + data
    n = len(payload) if length is None else length
    return HOST + src + struct.pack(">HHIHH", 0x8870, ctrl, 7, 2, n) + payload


def frames(*fs, cut=()):
    out = b""
    for i, f in enumerate(fs):
        out += struct.pack(">H", len(f) | (0x8000 if i in cut else 0)) + f
    return out


def split(seed):
    sel, rest, fs = seed[0], seed[1:], []
    while len(rest) >= 2:
        n = struct.unpack(">H", rest[:2])[0] & 0x7fff
        fs.append(rest[2:2 + n])
        rest = rest[2 + n:]
    return sel, fs


seeds = {}
for name in sorted(os.listdir(corpus)):
    if name.startswith(("capture_", "regression-")) or "_" in name and name.split("_")[0] in (
            "disable", "enable", "span", "contx", "wdg", "codes", "cut", "long", "setters"):
        continue
    data = open(os.path.join(corpus, name), "rb").read()
    if not data:
        continue
    sel, fs = split(data)
    seeds["capture_" + name] = bytes([sel & 0x1f | 0x80]) + frames(*fs)
    # the last frame cut by the capture, then the file ended inside it
    if fs:
        seeds["capture_cut_" + name] = bytes([sel & 0x1f | 0x80]) + frames(*fs, cut=(len(fs) - 1,))
        seeds["capture_short_file_" + name] = bytes([sel & 0x1f | 0xc0]) + frames(*fs)
        # cut answers: the first frame at a few lengths
        first = fs[0]
        for keep in (24, 28, 31, 32, 40, len(first) // 2, len(first) - 1):
            if 0 < keep < len(first):
                seeds[f"cut_{keep}_{name}"] = bytes([sel & 0x1f]) + frames(first[:keep], *fs[1:])
        # a record longer than its length field says, and one with entries past its end
        if len(first) > 32:
            shorter = bytearray(first)
            struct.pack_into(">H", shorter, 22, max(0, struct.unpack_from(">H", first, 22)[0] - 16))
            seeds[f"long_capture_{name}"] = bytes([sel & 0x1f]) + frames(bytes(shorter) + b"\x5a" * 64, *fs[1:])

# the control commands
seeds["disable_ok"] = bytes([12]) + frames(answer(0x0281))
seeds["disable_refused"] = bytes([12]) + frames(answer(0x0281, status=-1))
seeds["disable_after_other_answer"] = bytes([12]) + frames(answer(0x0284, op=12), answer(0x0281))
seeds["disable_cut"] = bytes([12 | 0x80]) + frames(answer(0x0281), cut=(0,))
seeds["enable_ok"] = bytes([13]) + frames(answer(0x0282))
seeds["enable_refused"] = bytes([14]) + frames(answer(0x0282, status=-5))
seeds["wdg_ok"] = bytes([15]) + frames(answer(0x0283, op=0x00030001), answer(0x0288))
seeds["contx_stale_then_right"] = bytes([16]) + frames(answer(0x0283, op=0x00010001), answer(0x0283, op=0x00020001))
seeds["contx_tx_mode"] = bytes([17]) + frames(answer(0x0283, op=0x00020001))
seeds["contx_cust"] = bytes([18]) + frames(answer(0x0283, status=-1, op=0x00020001))
seeds["span_ok"] = bytes([19]) + frames(answer(0x0283, op=0x00010001))
seeds["span_freq"] = bytes([20]) + frames(answer(0x0283, op=0x00010001))
seeds["span_short"] = bytes([20]) + frames(answer(0x0283, op=0x00010001)[:30])
seeds["codes_send_only"] = bytes([21]) + frames(answer(0x0287))
seeds["codes_flash"] = bytes([22]) + frames(answer(0x0284, op=28, data=b"\0" * 400), answer(0x0283, op=28))
words = b"".join(struct.pack(">II", r, c) for r, c in [
    (0x281, 0), (0x281, 0xffffffff), (0x281, 5), (0x282, 0xfffffffb), (0x282, 9), (0x283, 0xfffffffe),
    (0x284, 0xfffffffc), (0x284, 77), (0x290, 1), (0, 0x80000001), (0, 0x80000006), (0, 0x80000007)])
seeds["codes_names"] = bytes([23]) + frames(*[words[i:i + 8] for i in range(0, len(words), 8)])

# each send and each wait takes one frame, so a filler stands where nothing is awaited
filler = HOST + DEVICE + struct.pack(">HH", 0x8870, 0x0300)
# the flash copy of the enable block read and compared, then written with a MAC address
flash = answer(0x0284, op=28, data=bytes.fromhex("025c0a100010") + bytes(74))
seeds["codes_flash_check"] = bytes([10]) + frames(flash, filler, flash, filler)
seeds["codes_flash_check_differs"] = bytes([10]) + frames(flash, filler, answer(0x0284, op=28, data=bytes(80)))
seeds["codes_flash_mac_write"] = bytes([22]) + frames(answer(0x0282), filler, flash, filler, answer(0x0282), filler)
seeds["codes_flash_write"] = bytes([22]) + frames(flash, filler, answer(0x0282), filler, flash, filler, answer(0x0282))

# the enable block's setters: values, then the MAC address and password texts
values = struct.pack(">10i", 3, 1150, 0x15555, 0x2, 1150, 1600, 50, 1, 10, -4)
seeds["setters_band_d"] = bytes([24]) + frames(values, b"02:5c:0a:10:00:10", b"0123456789abcdef",
                                               answer(0x0283, op=0x00010001), answer(0x0282))
seeds["setters_band_e"] = bytes([24]) + frames(struct.pack(">10i", 20, 575, 0, 124, 575, 500, 600, 25, 0, 0),
                                               b"02:5C:0A:10:00:1F", b"", answer(0x0282))
# frequency control: DisableOp, the flash block read, then EnableOp
seeds["setters_frequency_control_d"] = bytes([20]) + frames(answer(0x0281), filler, flash, filler, answer(0x0282), filler)
seeds["setters_frequency_control_e"] = bytes([24]) + frames(
    struct.pack(">10i", 1, 575, 0, 124, 575, 500, 600, 25, 0, 0), b"02:5c:0a:10:00:1e", b"0123456789abcdef", flash,
    answer(0x0282), filler)
seeds["setters_odd_texts"] = bytes([24]) + frames(b"\xff" * 40, b"zz:5c:0a", b"x" * 40)

for name, data in seeds.items():
    with open(os.path.join(corpus, name), "wb") as f:
        f.write(data)
print(len(seeds), "seeds")
