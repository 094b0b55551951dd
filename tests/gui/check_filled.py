#!/usr/bin/env python3
"""check_filled.py PICTURE.png RRGGBB: every pixel of the picture has that colour; prints how many
do not and the colours found."""
import collections
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_key import read_png  # noqa: E402


def main(path, wanted_hex):
    wanted = tuple(bytes.fromhex(wanted_hex))
    pixel = read_png(path)
    with open(path, "rb") as png:
        width, height = struct.unpack(">II", png.read(24)[16:24])
    colours = collections.Counter(pixel(x, y) for y in range(height) for x in range(width))
    differing = width * height - colours[wanted]
    found = ", ".join("%02x%02x%02x: %d" % (c + (n,)) for c, n in colours.most_common(4))
    print(f"{path}: {differing} of {width * height} pixels are not {wanted_hex} ({found})")
    return differing == 0


sys.exit(0 if main(sys.argv[1], sys.argv[2]) else 1)
