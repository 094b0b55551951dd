#!/usr/bin/env python3
"""Checks one key played on the editor's keyboard.
  check_key.py picture HELD.png UNLIT.png X Y FAR_X FAR_Y: the pixel at (X, Y) differs between the
    two pictures (the key is lit), the pixel at (FAR_X, FAR_Y) does not (another key is not).
  check_key.py audio OUT.wav PRESS RELEASE RATE: silent before the press, sounding while held, below
    -90 dBFS from a second after the release (32-bit float WAV, frames of the press and release)."""
import array
import math
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    position, compressed = 8, b""
    while position < len(data):
        size, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + size]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                sys.exit(path + ": not an 8-bit RGB or RGBA picture")
        elif kind == b"IDAT":
            compressed += body
        position += 12 + size
    step = 4 if colour == 6 else 3
    raw, stride = zlib.decompress(compressed), width * step
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    return lambda x, y: tuple(rows[y][x * step:x * step + 3])


def check_picture(held_path, unlit_path, x, y, far_x, far_y):
    held, unlit = read_png(held_path), read_png(unlit_path)
    print(f"key at ({x}, {y}): {held(x, y)} held, {unlit(x, y)} unlit; "
          f"at ({far_x}, {far_y}): {held(far_x, far_y)} and {unlit(far_x, far_y)}")
    return held(x, y) != unlit(x, y) and held(far_x, far_y) == unlit(far_x, far_y)


def read_float_wav(path):
    data = open(path, "rb").read()
    position, channels, samples = 12, 0, None
    while position + 8 <= len(data):
        kind, size = struct.unpack("<4sI", data[position:position + 8])
        body = data[position + 8:position + 8 + size]
        if kind == b"fmt ":
            channels = struct.unpack("<H", body[2:4])[0]
        elif kind == b"data":
            samples = array.array("f")
            samples.frombytes(body[:len(body) // 4 * 4])
        position += 8 + size + (size & 1)
    if samples is None or channels == 0:
        sys.exit("no float samples in " + path)
    return [samples[c::channels] for c in range(channels)]


def peak_db(channels, begin, end):
    peak = 0.0
    for channel in channels:
        for x in channel[begin:end]:
            if not math.isfinite(x):
                sys.exit("a sample is not finite")
            peak = max(peak, abs(x))
    return 20 * math.log10(peak) if peak > 0 else -math.inf


def check_audio(path, press, release, rate):
    channels = read_float_wav(path)
    block = 512  # the host's block: a note lands in the block after the one that was running
    before = peak_db(channels, 0, max(0, press - block))
    held = peak_db(channels, press + 2 * block, release)
    after = peak_db(channels, release + 2 * block + rate, len(channels[0]))
    print(f"before the press {before:.1f} dBFS, held {held:.1f} dBFS, "
          f"from a second after the release {after:.1f} dBFS")
    return before < -120 and held > -40 and after < -90


if __name__ == "__main__":
    if sys.argv[1] == "picture":
        ok = check_picture(sys.argv[2], sys.argv[3], *map(int, sys.argv[4:8]))
    else:
        ok = check_audio(sys.argv[2], *map(int, sys.argv[3:6]))
    sys.exit(0 if ok else 1)
