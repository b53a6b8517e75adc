#!/usr/bin/env python3
"""Seeds for fuzz_romloader_elf_reader at the reader's limits: 32 loadable
sections, images that pack into 512 frames and one frame more, both classes.
The sections share the bytes they load, so a file of a few KiB describes an
image of half a megabyte. Writes into the directory given."""
import os
import struct
import sys

out = sys.argv[1]


def elf(machine, sections, is64=False, data=None, verbose=False):
    """sections: (name, addr, size, offset, flags) of PROGBITS sections."""
    data = data if data is not None else bytes(range(256)) * 16
    names = b"\0.shstrtab\0" + b"".join(s[0].encode() + b"\0" for s in sections)
    hsize, shsize = (64, 64) if is64 else (52, 40)
    data_at = hsize
    names_at = data_at + len(data)
    shoff = (names_at + len(names) + 7) & ~7
    shnum = len(sections) + 2
    ident = b"\x7fELF" + bytes([2 if is64 else 1, 1, 1]) + bytes(8) + bytes([1 if verbose else 0])
    if is64:
        head = ident + struct.pack("<HHIQQQIHHHHHH", 2, machine, 1, 0, 0, shoff, 0, hsize, 56, 4, shsize, shnum, 1)
    else:
        head = ident + struct.pack("<HHIIIIIHHHHHH", 2, machine, 1, 0, 0, shoff, 0, hsize, 32, 4, shsize, shnum, 1)

    def sh(name, typ, flags, addr, off, size):
        if is64:
            return struct.pack("<IIQQQQIIQQ", name, typ, flags, addr, off, size, 0, 0, 4, 0)
        return struct.pack("<IIIIIIIIII", name, typ, flags, addr, off, size, 0, 0, 4, 0)

    table = sh(0, 0, 0, 0, 0, 0) + sh(1, 3, 0, 0, names_at, len(names))
    at = 11
    for name, addr, size, off, flags in sections:
        table += sh(at, 1, flags, addr, data_at + off, size)
        at += len(name) + 1
    body = head + data + names
    body += bytes(shoff - len(body))
    return body + table


ALLOC_EXEC = 2 | 4
seeds = {}
# 32 sections of 16 KiB each over the same bytes: 512 frames, all of them sent
big = [(".startup" if i == 0 else f".s{i}", 0x10000 + i * 0x4000, 0x4000 - 12, 0, ALLOC_EXEC) for i in range(32)]
seeds["sections_32_frames_512"] = elf(166, big, data=bytes(range(256)) * 64)
seeds["sections_32_frames_512_64"] = elf(166, big, is64=True, data=bytes(range(256)) * 64)
# one section more than the reader takes; one frame more than it packs
seeds["sections_33"] = elf(60, [(f".s{i}", 0x1000 * i, 16, 0, ALLOC_EXEC) for i in range(33)])
seeds["frames_513"] = elf(166, big[:31] + [(".last", 0x900000, 0x4000 + 1024, 0, ALLOC_EXEC)],
                          data=bytes(range(256)) * 84)
seeds["frames_513_lx4"] = elf(94, big[:31] + [(".ResetVector.text", 0x900000, 0x4000 + 1024, 0, ALLOC_EXEC)],
                              data=bytes(range(256)) * 84)
# small sections that end in the middle of frames, unsorted, with the log at its most verbose
# (the reader wants 7 section headers at least: the null one, the names and five more)
seeds["sections_unsorted_logged"] = elf(166, [(".b", 0x80000000, 1000, 16, 2), (".startup", 0x400, 3, 0, 6),
                                              (".a", 0x7fffff00, 2049, 0, 3), (".w", 0x20, 1, 5, 1),
                                              (".c", 0x1000, 1024, 7, 6)], verbose=True)
seeds["sections_64_above_limit_logged"] = elf(166, [(".startup", 0x4ff000, 4000, 0, 6), (".hi", 0x500000, 64, 0, 6),
                                                    (".x", 0x100, 5, 0, 6), (".y", 0x4fffff, 1, 0, 6),
                                                    (".z", 0x200, 1030, 9, 6)], is64=True, verbose=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
