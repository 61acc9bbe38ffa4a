#!/usr/bin/env python3
"""Draws the application icon (resources/orvel-onboard.ico): a rounded tile in the
page's accent colours with a white ring and a link dot, at 16-256 px, PNG entries."""
import math
import struct
import sys
import zlib

SIZES = [16, 24, 32, 48, 64, 128, 256]


def pixel(x, y, n):
    # Sample at pixel centres in a unit square.
    u, v = (x + 0.5) / n, (y + 0.5) / n
    # Rounded square mask (radius 22% of the side), with a soft edge.
    r = 0.22
    dx = max(abs(u - 0.5) - (0.5 - r), 0)
    dy = max(abs(v - 0.5) - (0.5 - r), 0)
    d = math.hypot(dx, dy) - r
    edge = 1.2 / n
    a = min(max(0.5 - d / edge, 0), 1)
    if a <= 0:
        return (0, 0, 0, 0)
    # Diagonal gradient: indigo to teal.
    t = (u + v) / 2
    c0, c1 = (79, 70, 229), (13, 148, 136)
    col = [c0[i] + (c1[i] - c0[i]) * t for i in range(3)]
    # White ring centred slightly up-left, and a dot at the lower right.
    ring = abs(math.hypot(u - 0.46, v - 0.46) - 0.22) - 0.065
    dot = math.hypot(u - 0.72, v - 0.72) - 0.09
    w = max(min(max(0.5 - ring / edge, 0), 1), min(max(0.5 - dot / edge, 0), 1))
    col = [c * (1 - w) + 255 * w for c in col]
    return (int(col[0] + 0.5), int(col[1] + 0.5), int(col[2] + 0.5), int(a * 255 + 0.5))


def png(n):
    rows = b""
    for y in range(n):
        rows += b"\x00" + b"".join(bytes(pixel(x, y, n)) for x in range(n))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def main(out):
    images = [png(n) for n in SIZES]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for n, data in zip(SIZES, images):
        entries += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(header + entries + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/orvel-onboard.ico")
