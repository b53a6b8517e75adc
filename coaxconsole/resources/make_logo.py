#!/usr/bin/env python3
"""Draws Coax Console's logo (logo.png): a cable cross-section in the tree's
red beside three signal waves in the title blue. Standard library only."""
import math
import struct
import zlib

W, H = 472, 240
RED = (219, 33, 36)
BLUE = (48, 53, 137)
WHITE = (255, 255, 255)
GREY = (200, 200, 200)


def pixel(x, y):
    cx, cy = 120, 120
    r = math.hypot(x - cx, y - cy)
    if r <= 26:
        return RED          # centre conductor
    if r <= 60:
        return WHITE        # dielectric
    if r <= 72:
        return GREY         # braid
    if r <= 100:
        return RED          # jacket
    for k in range(3):
        base = 70 + 50 * k
        wave = base + 14 * math.sin((x - 250) / 22.0 + k)
        if 250 <= x <= 450 and abs(y - wave) <= 5:
            return BLUE
    return WHITE


def png(width, height, rows):
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    rows = [[pixel(x, y) for x in range(W)] for y in range(H)]
    with open("logo.png", "wb") as f:
        f.write(png(W, H, rows))
