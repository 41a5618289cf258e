#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Draws the programs' icon, src/win32/vexmo.ico: a sensor coil (a ring) with a reading's needle
# on a dark blue rounded square, 16x16 and 32x32 in 32-bit colour. Made here so the tree holds
# no art from elsewhere. Usage: make-icon.py <output.ico>
import math
import struct
import sys

BLUE, WHITE, AMBER = (0x1F, 0x3A, 0x5F), (0xF2, 0xF5, 0xF8), (0xF5, 0xA6, 0x23)


def pixel(n, x, y):
    """The colour (r, g, b, a) at the centre of pixel x, y of an n by n icon."""
    u, v = (x + 0.5) / n * 2 - 1, (y + 0.5) / n * 2 - 1  # -1..1, y down
    corner = 0.3
    dx, dy = max(abs(u) - (1 - corner), 0), max(abs(v) - (1 - corner), 0)
    if math.hypot(dx, dy) > corner:
        return (0, 0, 0, 0)
    r = math.hypot(u, v)
    if 0.52 <= r <= 0.72:
        return (*WHITE, 255)
    # The needle from the centre to the upper right, inside the ring.
    t = (u - v) / 2
    if 0 <= t <= 0.42 and abs(u + v) / math.sqrt(2) <= 0.09 + 0.04 * (n == 16):
        return (*AMBER, 255)
    if r <= 0.14:
        return (*AMBER, 255)
    return (*BLUE, 255)


def image(n):
    """A BITMAPINFOHEADER, the BGRA rows bottom up, then the AND mask (all 0: alpha rules)."""
    rows = b"".join(bytes(c for p in (pixel(n, x, y) for x in range(n))
                          for c in (p[2], p[1], p[0], p[3]))
                    for y in reversed(range(n)))
    mask_row = ((n + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, len(rows), 0, 0, 0, 0)
    return header + rows + bytes(mask_row * n)


def main():
    sizes = (16, 32)
    images = [image(n) for n in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
