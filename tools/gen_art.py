#!/usr/bin/python3
"""Draws every bitmap of the editor into resources/bitmaps/<id>.png and writes resources/bitmaps/manifest.csv.

The output is generated: edit this script (or resources/layout/controls.csv, which places the section
frames, slider tracks and labels of the backgrounds) and run it again; never edit the PNG files.
Needs Debian's python3-pil and python3-numpy; the text uses the Liberation Sans copies in
resources/fonts. The same inputs always give the same files.

Filmstrips stack their frames vertically. Keyed bitmaps use magenta (255, 0, 255) for "not drawn";
the ribbon marker 198 uses pure green.

    tools/gen_art.py [--preview DIR]   (--preview also writes composed pages with every control drawn)
    tools/gen_art.py --check           (fails when the committed bitmaps are not what the script draws, when
                                        a control leaves its panel or frame or overlaps another, when the
                                        keyboard does not fill its rectangle, or the open cover's lamp is dark)
"""

import argparse
import csv
import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_DIR = os.path.join(REPO, "resources", "bitmaps")
LAYOUT = os.path.join(REPO, "resources", "layout", "controls.csv")
FONT_REGULAR = os.path.join(REPO, "resources", "fonts", "LiberationSans-Regular.ttf")
FONT_BOLD = os.path.join(REPO, "resources", "fonts", "LiberationSans-Bold.ttf")

MAGENTA = (255, 0, 255)
GREEN_KEY = (0, 255, 0)
SS = 4  # supersampling factor of the round shapes

# Palette
PANEL = (52, 56, 62)
PANEL_DARK = (40, 43, 48)
TOOLBAR = (30, 32, 36)
FRAME_LINE = (104, 112, 124)
LABEL = (222, 216, 202)
TITLE = (240, 160, 64)
WELL = (10, 12, 10)
WELL_EDGE = (84, 90, 98)
SLOT = (14, 15, 17)
TICK = (150, 156, 164)
POINTER = (255, 255, 255)  # knob pointers are the only near-white pixels of a knob
ABOUT_FACE = (44, 50, 60)

_fonts = {}


def font(size, bold=False):
    key = (size, bold)
    if key not in _fonts:
        _fonts[key] = ImageFont.truetype(FONT_BOLD if bold else FONT_REGULAR, size)
    return _fonts[key]


# ---------------------------------------------------------------------------------------------------
# Drawing helpers

def supersampled(w, h):
    """A transparent RGBA canvas SS times larger than the bitmap, and its draw object."""
    img = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))
    return img, ImageDraw.Draw(img)


def shrink(img):
    w, h = img.size[0] // SS, img.size[1] // SS
    return img.convert("RGBa").resize((w, h), Image.BOX).convert("RGBA")


def keyed(rgba, matte, key=MAGENTA):
    """Flattens an RGBA picture: covered pixels blend over the matte colour, uncovered ones become the key.
    The key colour never appears blended, so keyed draws leave no fringe."""
    a = np.asarray(rgba).astype(np.float32)
    alpha = a[:, :, 3:4] / 255.0
    rgb = a[:, :, :3] * alpha + np.array(matte, np.float32) * (1.0 - alpha)
    rgb = np.clip(np.rint(rgb), 0, 255).astype(np.uint8)
    out = np.where(alpha >= 0.5, rgb, np.array(key, np.uint8))
    out = avoid_key(out, alpha >= 0.5, key)
    return Image.fromarray(out.astype(np.uint8), "RGB")


def avoid_key(rgb, covered, key):
    """Covered pixels that happen to equal the key colour are nudged off it."""
    k = np.array(key, np.uint8)
    clash = covered[:, :, 0] & np.all(rgb == k, axis=2)
    rgb = rgb.copy()
    rgb[clash, 1] = 1 if key == MAGENTA else 254
    return rgb


def opaque(rgba, matte):
    a = np.asarray(rgba).astype(np.float32)
    alpha = a[:, :, 3:4] / 255.0
    rgb = a[:, :, :3] * alpha + np.array(matte, np.float32) * (1.0 - alpha)
    return Image.fromarray(np.clip(np.rint(rgb), 0, 255).astype(np.uint8), "RGB")


def S(*v):
    return [x * SS for x in v]


def text_size(txt, f):
    l, t, r, b = f.getbbox(txt)
    return r - l, b - t, l, t


def draw_text(d, x, y, txt, f, fill, anchor="lt"):
    d.text((x, y), txt, font=f, fill=fill, anchor=anchor)


def text_centered(d, cx, cy, txt, f, fill):
    d.text((cx, cy), txt, font=f, fill=fill, anchor="mm")


def stack(frames):
    w, h = frames[0].size
    out = Image.new("RGB", (w, h * len(frames)))
    for i, f in enumerate(frames):
        assert f.size == (w, h), "frames of one strip differ in size"
        out.paste(f, (0, i * h))
    return out


def shade(c, k):
    return tuple(max(0, min(255, int(round(v * k)))) for v in c)


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


# ---------------------------------------------------------------------------------------------------
# The bitmap registry

BITMAPS = {}  # id -> (image, frame width, frame height, frame count, key name)


def emit(bid, frames, key):
    img = stack(frames) if isinstance(frames, list) else frames
    count = len(frames) if isinstance(frames, list) else 1
    w = img.size[0]
    h = img.size[1] // count
    BITMAPS[bid] = (img, w, h, count, key)


# ---------------------------------------------------------------------------------------------------
# Knobs

KNOB_START = math.radians(30.0)   # 7 o'clock, measured clockwise from straight down
KNOB_END = math.radians(330.0)    # 5 o'clock


def pointer_angle(frame, frames, reversed_strip):
    f = frames - 1 - frame if reversed_strip else frame
    return KNOB_START + (KNOB_END - KNOB_START) * f / (frames - 1)


def screen_dir(t):
    """Unit vector on screen for an angle measured clockwise from straight down (y grows downwards)."""
    return -math.sin(t), math.cos(t)


def round_knob(w, h, cap, t, rim, matte, key=True, cx=None, cy=None, radius=None, plate=None):
    cx = w / 2.0 if cx is None else cx
    cy = h / 2.0 if cy is None else cy
    r = (min(w, h) / 2.0 - 1.0) if radius is None else radius
    img, d = supersampled(w, h)
    if plate is not None:
        d.rounded_rectangle(S(0.5, 0.5, w - 0.5, h - 0.5), radius=3 * SS, fill=plate + (255,),
                            outline=shade(plate, 0.6) + (255,), width=SS)
    d.ellipse(S(cx - r, cy - r, cx + r, cy + r), fill=rim + (255,))
    inner = r - 1.6
    d.ellipse(S(cx - inner, cy - inner, cx + inner, cy + inner), fill=cap + (255,))
    # a faint highlight on the upper left, kept well below the pointer's brightness
    hl = shade(cap, 1.35)
    hl = tuple(min(170, v) for v in hl)
    d.arc(S(cx - inner + 1.2, cy - inner + 1.2, cx + inner - 1.2, cy + inner - 1.2), 190, 260, fill=hl + (255,),
          width=int(1.2 * SS))
    dx, dy = screen_dir(t)
    r0, r1 = r * 0.28, r - 1.4
    d.line(S(cx + dx * r0, cy + dy * r0, cx + dx * r1, cy + dy * r1), fill=POINTER + (255,), width=int(2.2 * SS))
    small = shrink(img)
    return keyed(small, matte) if key else opaque(small, matte)


def knob_shadow(w, h, t, cx=None, cy=None, radius=None):
    cx = w / 2.0 if cx is None else cx
    cy = h / 2.0 if cy is None else cy
    r = (min(w, h) / 2.0 - 1.0) if radius is None else radius
    img, d = supersampled(w, h)
    sx, sy = cx + 1.5, cy + 2.0
    d.ellipse(S(sx - r + 0.5, sy - r + 0.5, sx + r - 0.5, sy + r - 0.5), fill=(8, 8, 10, 255))
    dx, dy = screen_dir(t)
    d.line(S(sx + dx * r * 0.3, sy + dy * r * 0.3, sx + dx * (r + 0.5), sy + dy * (r + 0.5)), fill=(8, 8, 10, 255),
           width=int(2.5 * SS))
    return keyed(shrink(img), PANEL_DARK)


def make_knobs():
    frames = 64
    # Round knobs of the keyboard section and of the modulation amounts, and the smaller one of the multi
    # strip, whose rows are only 22 pixels apart (not reversed).
    for bid, size, cap in ((300, 26, (62, 66, 74)), (301, 26, (40, 70, 120)), (302, 22, (62, 66, 74))):
        emit(bid, [round_knob(size, size, cap, pointer_angle(f, frames, False), (20, 20, 22), PANEL)
                   for f in range(frames)], "magenta")
    # Small vertical trimmers with their shadows; every descriptor that shows them reverses the frames
    # (or inverts the pointer), so the strips run from 5 o'clock to 7 o'clock.
    trimmers = {220: (70, 74, 82), 222: (150, 52, 44), 226: (44, 84, 150), 228: (52, 120, 70), 230: (176, 112, 36)}
    for bid, cap in trimmers.items():
        emit(bid, [round_knob(21, 30, cap, pointer_angle(f, frames, True), (18, 18, 20), PANEL, cx=10.5, cy=15.5,
                              radius=9.2, plate=(30, 32, 36))
                   for f in range(frames)], "magenta")
        emit(bid + 1, [knob_shadow(21, 30, pointer_angle(f, frames, True), cx=10.5, cy=15.5, radius=9.2)
                       for f in range(frames)], "magenta")
    # Voice tune knobs of the about window, one colour per voice, drawn opaque on the window's face.
    for v in range(8):
        hue = v / 8.0
        cap = hsv(hue, 0.55, 0.62)
        emit(310 + v, [round_knob(24, 24, cap, pointer_angle(f, frames, True), (16, 16, 18), ABOUT_FACE, key=False)
                       for f in range(frames)], "none")


def hsv(h, s, v):
    i = int(h * 6.0) % 6
    f = h * 6.0 - int(h * 6.0)
    p, q, t = v * (1 - s), v * (1 - s * f), v * (1 - s * (1 - f))
    r, g, b = [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][i]
    return int(r * 255), int(g * 255), int(b * 255)


# ---------------------------------------------------------------------------------------------------
# Slider handles (20 x 15; the handle rectangle of every slider descriptor)

HANDLE_COLOURS = {200: (70, 74, 82), 202: (44, 84, 150), 204: (52, 120, 70), 206: (160, 50, 44),
                  208: (190, 120, 40), 210: (214, 210, 196)}


def make_handles():
    for bid, cap in HANDLE_COLOURS.items():
        img, d = supersampled(20, 15)
        d.rounded_rectangle(S(1, 1, 18, 12.5), radius=2 * SS, fill=shade(cap, 0.55) + (255,))
        d.rounded_rectangle(S(1.5, 1.5, 17.5, 11.5), radius=2 * SS, fill=cap + (255,))
        d.rectangle(S(1.5, 1.5, 17.5, 4), fill=shade(cap, 1.18) + (255,))
        line = (20, 20, 20) if sum(cap) > 450 else (245, 245, 240)
        d.rectangle(S(2, 6.2, 17, 7.4), fill=line + (255,))
        emit(bid, keyed(shrink(img), PANEL), "magenta")
        img, d = supersampled(20, 15)
        d.rounded_rectangle(S(3, 3, 20, 15), radius=2 * SS, fill=(6, 6, 8, 255))
        emit(bid + 1, keyed(shrink(img), PANEL_DARK), "magenta")


# ---------------------------------------------------------------------------------------------------
# Switches, lamps and buttons

def lever(w, h, positions, pos, colour=(200, 200, 196)):
    """Vertical lever in a slot; position 0 at the bottom, the last at the top."""
    img, d = supersampled(w, h)
    d.rounded_rectangle(S(1, 1, w - 1, h - 1), radius=3 * SS, fill=(24, 25, 28, 255), outline=(90, 94, 100, 255),
                        width=SS)
    cx = w / 2.0
    d.rounded_rectangle(S(cx - 1.5, 5, cx + 1.5, h - 5), radius=SS, fill=(4, 4, 5, 255))
    top, bottom = 9.0, h - 9.0
    y = bottom - (bottom - top) * (pos / (positions - 1) if positions > 1 else 0)
    d.rounded_rectangle(S(2.5, y - 4, w - 2.5, y + 4), radius=2 * SS, fill=colour + (255,),
                        outline=shade(colour, 0.5) + (255,), width=SS)
    d.line(S(3.5, y, w - 3.5, y), fill=shade(colour, 0.45) + (255,), width=SS)
    return keyed(shrink(img), PANEL)


def shadow_of(w, h, inset=1, dx=2, dy=2, radius=3):
    img, d = supersampled(w, h)
    d.rounded_rectangle(S(inset + dx, inset + dy, w, h), radius=radius * SS, fill=(6, 6, 8, 255))
    return keyed(shrink(img), PANEL_DARK)


def led_button(w, h, lit, led_on=(255, 70, 50)):
    img, d = supersampled(w, h)
    d.rounded_rectangle(S(1, 1, w - 2, h - 2), radius=3 * SS, fill=(78, 82, 90, 255), outline=(20, 20, 22, 255),
                        width=SS)
    d.rounded_rectangle(S(2, 2, w - 3, h - 3.5), radius=2 * SS, fill=(98, 102, 110, 255))
    c = led_on if lit else (70, 22, 18)
    cx, cy, r = w / 2.0 - 0.5, h / 2.0 - 1, 3.2
    if lit:
        d.ellipse(S(cx - r - 1.6, cy - r - 1.6, cx + r + 1.6, cy + r + 1.6), fill=mix(led_on, (98, 102, 110), 0.5) + (255,))
    d.ellipse(S(cx - r, cy - r, cx + r, cy + r), fill=c + (255,), outline=(20, 10, 10, 255), width=SS // 2)
    if lit:
        d.ellipse(S(cx - 1.3, cy - 1.6, cx + 0.3, cy), fill=(255, 210, 190, 255))
    return keyed(shrink(img), PANEL)


def square_button(w, h, lit, lit_colour=(255, 176, 50), label=None, f=None):
    img, d = supersampled(w, h)
    d.rectangle(S(0, 0, w, h), fill=(14, 14, 16, 255))
    face = lit_colour if lit else (84, 88, 96)
    d.rectangle(S(1, 1, w - 1, h - 1), fill=shade(face, 0.7) + (255,))
    d.rectangle(S(1.5, 1.5, w - 1.5, h - 2), fill=face + (255,))
    if lit:
        d.rectangle(S(3, 3, w - 3, h - 4), fill=mix(face, (255, 240, 200), 0.35) + (255,))
    out = keyed(shrink(img), PANEL)
    if label:
        dd = ImageDraw.Draw(out)
        ink = (30, 20, 10) if lit else (230, 226, 214)
        text_centered(dd, w / 2.0, h / 2.0 - 0.5, label, f, ink)
    return out


def lamp_led(w, h, level):
    """LED of the voice-activity lamps: level 1 is brightest, 0 is off; the glow grows with the level."""
    img, d = supersampled(w, h)
    cx, cy, r = w / 2.0, h / 2.0, 4.2
    off, on = (60, 24, 20), (255, 72, 40)
    c = mix(off, on, 0.35 + 0.65 * level) if level > 0 else off
    if level > 0:
        g = mix(PANEL, on, 0.2 + 0.35 * level)
        gr = r + 0.8 + 3.2 * level
        d.ellipse(S(cx - gr, cy - gr, cx + gr, cy + gr), fill=g + (255,))
    d.ellipse(S(cx - r - 0.8, cy - r - 0.8, cx + r + 0.8, cy + r + 0.8), fill=(18, 18, 20, 255))
    d.ellipse(S(cx - r, cy - r, cx + r, cy + r), fill=c + (255,))
    if level > 0:
        d.ellipse(S(cx - 2, cy - 2.4, cx, cy - 0.6), fill=mix(c, (255, 230, 220), 0.3 + 0.4 * level) + (255,))
    return keyed(shrink(img), PANEL)


def slide(w, h, pos, colour):
    """Small horizontal slide switch: position 0 left, 1 right."""
    img, d = supersampled(w, h)
    d.rounded_rectangle(S(0, 0, w, h), radius=2 * SS, fill=(14, 14, 16, 255))
    d.rounded_rectangle(S(1, 1, w - 1, h - 1), radius=2 * SS, fill=(30, 31, 34, 255))
    kw = w * 0.45
    x = 1.5 if pos == 0 else w - 1.5 - kw
    d.rounded_rectangle(S(x, 1.5, x + kw, h - 1.5), radius=1.5 * SS, fill=colour + (255,),
                        outline=shade(colour, 0.5) + (255,), width=SS // 2)
    for gx in (x + kw * 0.35, x + kw * 0.5, x + kw * 0.65):
        d.line(S(gx, 2.5, gx, h - 2.5), fill=shade(colour, 0.55) + (255,), width=SS // 2)
    out = keyed(shrink(img), PANEL)
    return out


def rocker(w, h, on, colour, label):
    img, d = supersampled(w, h)
    d.rounded_rectangle(S(1, 1, w - 1, h - 1), radius=4 * SS, fill=(16, 16, 18, 255))
    face = colour if on else shade(colour, 0.45)
    mid = h / 2.0
    if on:   # the upper half pressed in
        d.rounded_rectangle(S(3, 3, w - 3, mid + 1), radius=3 * SS, fill=shade(face, 0.8) + (255,))
        d.rounded_rectangle(S(3, mid - 1, w - 3, h - 3), radius=3 * SS, fill=shade(face, 1.05) + (255,))
    else:
        d.rounded_rectangle(S(3, 3, w - 3, mid + 1), radius=3 * SS, fill=shade(face, 1.05) + (255,))
        d.rounded_rectangle(S(3, mid - 1, w - 3, h - 3), radius=3 * SS, fill=shade(face, 0.8) + (255,))
    led = (120, 255, 120) if on else (30, 60, 30)
    d.ellipse(S(w / 2 - 2.5, 7, w / 2 + 2.5, 12), fill=led + (255,))
    out = keyed(shrink(img), PANEL)
    dd = ImageDraw.Draw(out)
    text_centered(dd, w / 2.0, h * 0.72, label, font(8, True), (240, 236, 226) if on else (150, 150, 146))
    return out


def make_switches():
    emit(357, [lever(17, 37, 2, p) for p in range(2)], "magenta")
    emit(358, [shadow_of(17, 37)] * 2, "magenta")
    emit(368, [lever(17, 37, 2, p, (196, 170, 110)) for p in range(2)], "magenta")
    emit(369, [shadow_of(17, 37)] * 2, "magenta")
    emit(359, [lever(17, 37, 3, p) for p in range(3)], "magenta")
    emit(360, [shadow_of(17, 37)] * 3, "magenta")
    emit(350, [led_button(18, 18, p == 1) for p in range(2)], "magenta")
    emit(351, [shadow_of(18, 18)] * 2, "magenta")
    emit(362, [led_button(19, 19, p == 1, (80, 200, 255)) for p in range(2)], "magenta")
    emit(363, [shadow_of(19, 19)] * 2, "magenta")
    # Lamp of the multi strip: frame 0 brightest (four sounding copies) ... frame 4 off.
    emit(364, [lamp_led(17, 18, (4 - f) / 4.0) for f in range(5)], "magenta")
    emit(365, [shadow_of(17, 18, inset=3, radius=6)] * 5, "magenta")
    emit(366, [square_button(18, 18, p == 1) for p in range(2)], "magenta")
    emit(367, [shadow_of(18, 18, radius=1)] * 2, "magenta")
    emit(503, [slide(23, 9, p, (190, 190, 186)) for p in range(2)], "magenta")
    emit(504, [slide(23, 9, p, (210, 180, 110)) for p in range(2)], "magenta")
    emit(505, [slide(19, 9, p, (150, 190, 220)) for p in range(2)], "magenta")
    emit(507, [slide(19, 9, p, (230, 120, 90)) for p in range(2)], "magenta")
    emit(506, [slide(42, 17, p, (200, 200, 196)) for p in range(2)], "magenta")
    emit(353, [rocker(26, 58, p == 1, (60, 160, 90), "CHO") for p in range(2)], "magenta")
    emit(354, [rocker(26, 58, p == 1, (60, 120, 190), "DLY") for p in range(2)], "magenta")
    emit(356, [shadow_of(26, 58, radius=4)] * 2, "magenta")
    emit(355, [lever(22, 58, 2, p, (220, 200, 150)) for p in range(2)], "magenta")
    emit(370, [shadow_of(22, 58)] * 2, "magenta")
    emit(349, [toggle_wide(69, 27, p) for p in range(3)], "magenta")


def toggle_wide(w, h, state):
    """About-window switch: 0 off, 1 on, 2 disabled."""
    img, d = supersampled(w, h)
    d.rounded_rectangle(S(0.5, 0.5, w - 0.5, h - 0.5), radius=5 * SS, fill=(14, 14, 16, 255))
    body = (70, 74, 82) if state != 2 else (56, 58, 62)
    d.rounded_rectangle(S(2, 2, w - 2, h - 2), radius=4 * SS, fill=body + (255,))
    half = (w - 4) / 2.0
    if state == 1:
        d.rounded_rectangle(S(2 + half, 3, w - 3, h - 3), radius=3 * SS, fill=(60, 170, 90, 255))
    elif state == 0:
        d.rounded_rectangle(S(3, 3, 2 + half, h - 3), radius=3 * SS, fill=(120, 124, 132, 255))
    out = keyed(shrink(img), ABOUT_FACE)
    dd = ImageDraw.Draw(out)
    f = font(10, True)
    if state == 2:
        text_centered(dd, w / 2.0, h / 2.0, "- - -", f, (110, 110, 110))
    else:
        text_centered(dd, 2 + half / 2.0, h / 2.0, "OFF", f, (30, 30, 30) if state == 0 else (150, 150, 150))
        text_centered(dd, 2 + half * 1.5, h / 2.0, "ON", f, (255, 255, 255) if state == 1 else (150, 150, 150))
    return out


ROW1 = ["S1", "S3", "B1", "FL", "EP", "C1", "H1", "O1", "G1", "F1", "F3"]
ROW2 = ["S2", "S4", "B2", "B3", "BS", "C2", "H2", "O2", "G2", "F2", "F4"]


def make_buttons():
    f = font(8, True)
    for i, lab in enumerate(ROW1):
        emit(170 + i, [square_button(18, 18, s == 1, label=lab, f=f) for s in range(2)], "magenta")
    emit(181, [square_button(21, 18, s == 1, (120, 220, 120), label="PNL", f=f) for s in range(2)], "magenta")
    for i, lab in enumerate(ROW2):
        emit(184 + i, [square_button(18, 21, s == 1, label=lab, f=f) for s in range(2)], "magenta")
    emit(195, [square_button(21, 21, s == 1, (120, 220, 120), label="PNL", f=f) for s in range(2)], "magenta")
    emit(380, [push_button(37, 22, s == 1, "RESET") for s in range(2)], "magenta")
    emit(381, [close_button(13, 11, s == 1) for s in range(2)], "magenta")


def push_button(w, h, pressed, label, matte=ABOUT_FACE):
    img, d = supersampled(w, h)
    d.rounded_rectangle(S(0, 0, w, h), radius=3 * SS, fill=(12, 12, 14, 255))
    face = (96, 100, 110) if not pressed else (70, 74, 82)
    off = 1 if pressed else 0
    d.rounded_rectangle(S(1 + off, 1 + off, w - 1, h - 1), radius=3 * SS, fill=face + (255,))
    out = keyed(shrink(img), matte)
    dd = ImageDraw.Draw(out)
    text_centered(dd, w / 2.0 + off, h / 2.0 + off, label, font(9, True), (240, 236, 226))
    return out


def close_button(w, h, pressed):
    img = Image.new("RGB", (w, h), (150, 40, 34) if not pressed else (110, 28, 24))
    d = ImageDraw.Draw(img)
    d.rectangle((0, 0, w - 1, h - 1), outline=(20, 10, 10))
    o = 1 if pressed else 0
    d.line((3 + o, 2 + o, w - 4 + o, h - 3 + o), fill=(255, 230, 220), width=1)
    d.line((3 + o, h - 3 + o, w - 4 + o, 2 + o), fill=(255, 230, 220), width=1)
    return img


# ---------------------------------------------------------------------------------------------------
# Keyboard segments (5000-5008) and the ribbon marker (198)

KEY_H, BLACK_H, WHITE_W = 127, 83, 20
BLACK_KEYS = {1: (12, 24), 3: (36, 48), 6: (72, 84), 8: (94, 106), 10: (116, 128)}   # x within an octave
WHITE_KEYS = {0: 0, 2: 20, 4: 40, 5: 60, 7: 80, 9: 100, 11: 120}


def key_owner(x, y):
    """Semitone (0-11) of the key under (x, y) of an octave, or None outside."""
    if y < BLACK_H:
        for s, (a, b) in BLACK_KEYS.items():
            if a <= x < b:
                return s
    return {v: k for k, v in WHITE_KEYS.items()}[(x // WHITE_W) * WHITE_W]


def key_pixel(x, y, semitone, lit):
    """Colour of one pixel of a key in octave coordinates."""
    if semitone in BLACK_KEYS:
        a, b = BLACK_KEYS[semitone]
        lx = x - a
        base = (226, 130, 40) if lit else (22, 22, 24)
        if lx == 0 or lx == b - a - 1 or y == BLACK_H - 1:
            return (8, 8, 8)
        if y > BLACK_H - 10:
            return shade(base, 1.4) if not lit else shade(base, 0.8)
        if 2 <= lx <= 3:
            return shade(base, 1.8) if not lit else shade(base, 1.15)
        return base
    left = WHITE_KEYS[semitone]
    lx = x - left
    base = (255, 178, 72) if lit else (236, 232, 222)
    if lx == WHITE_W - 1:
        return (60, 60, 64)
    if y >= KEY_H - 6:
        return shade(base, 0.8)
    if y == 0:
        return (40, 40, 44)
    return base


def segment(x0, x1, keys, bits, frame, full_top_c=False):
    """One keyboard segment covering octave x range [x0, x1): only the pixels of `keys` are drawn.
    bits maps each key (semitone) to the frame bit (4 left white, 2 black, 1 right white) that lights it."""
    w = x1 - x0
    img = np.zeros((KEY_H, w, 3), np.uint8)
    img[:, :] = MAGENTA
    for yy in range(KEY_H):
        for xx in range(w):
            x = x0 + xx
            if full_top_c:
                s = 0
            else:
                s = key_owner(x % 140, yy) if 0 <= x < 140 else None
            if s in keys:
                img[yy, xx] = key_pixel(x, yy, s, bool(frame & bits[s])) if not full_top_c else \
                    key_pixel(x, yy, 0, bool(frame & 1))
    return Image.fromarray(img, "RGB")


def make_keyboard():
    segs = {5000: (0, 20, {0: 1}), 5001: (0, 20, {0: 1}), 5005: (60, 80, {5: 1}),
            5003: (12, 40, {1: 2, 2: 1}), 5004: (36, 60, {3: 2, 4: 1}), 5006: (72, 100, {6: 2, 7: 1}),
            5007: (94, 120, {8: 2, 9: 1}), 5008: (116, 140, {10: 2, 11: 1})}
    for bid, (x0, x1, bits) in segs.items():
        emit(bid, [segment(x0, x1, set(bits), bits, f) for f in range(8)], "magenta")
    # the top C has no black key above it: a full white key
    emit(5002, [segment(0, 20, {0}, {0: 1}, f, full_top_c=True) for f in range(8)], "magenta")
    img, d = supersampled(13, 14)
    d.polygon(S(0.5, 0.5, 12.5, 0.5, 6.5, 8), fill=(255, 190, 60, 255), outline=(40, 20, 0, 255))
    d.rectangle(S(5.5, 7, 7.5, 14), fill=(255, 190, 60, 255))
    emit(198, keyed(shrink(img), PANEL_DARK, GREEN_KEY), "green")


# ---------------------------------------------------------------------------------------------------
# Fans, cover and its shadow

def make_fans():
    frames = []
    for k in range(12):
        img, d = supersampled(63, 63)
        c = 31.5
        d.ellipse(S(0.5, 0.5, 62.5, 62.5), fill=(20, 21, 24, 255))
        d.ellipse(S(3, 3, 60, 60), fill=(34, 36, 40, 255))
        for blade in range(3):
            a = math.radians(30 * k + 120 * blade)
            pts = []
            for t in np.linspace(-0.38, 0.38, 9):
                pts.append((c + 27 * math.cos(a + t), c + 27 * math.sin(a + t)))
            pts.append((c + 6 * math.cos(a + 0.6), c + 6 * math.sin(a + 0.6)))
            pts.append((c + 6 * math.cos(a - 0.6), c + 6 * math.sin(a - 0.6)))
            d.polygon([(px * SS, py * SS) for px, py in pts], fill=(120, 126, 136, 255))
        d.ellipse(S(c - 7, c - 7, c + 7, c + 7), fill=(70, 74, 82, 255))
        d.ellipse(S(c - 3, c - 3, c + 3, c + 3), fill=(180, 80, 40, 255))
        for rr in (14, 22, 29):   # grille rings over the blades
            d.ellipse(S(c - rr, c - rr, c + rr, c + rr), outline=(16, 16, 18, 255), width=SS)
        frames.append(keyed(shrink(img), PANEL))
    emit(1005, frames, "magenta")


COVER_W, COVER_H = 272, 178
COVER_EDGE = [178, 162, 143, 95, 50, 29, 8]     # bottom edge of the slats per position (0 shut ... 6 open)
COVER_BUTTON = (9, 151, 24, 170)                 # the cover button's rectangle, always left visible


LAMP_LIT, LAMP_DARK = (255, 80, 50), (70, 26, 20)


def small_button(d, rect, lit):
    """The small square buttons painted into the art (MULTI, COVER), with their lamp."""
    x0, y0, x1, y1 = rect
    d.rectangle((x0, y0, x1 - 1, y1 - 1), fill=(14, 14, 16))
    d.rectangle((x0 + 1, y0 + 1, x1 - 2, y1 - 2), fill=(92, 96, 104))
    d.rectangle((x0 + 2, y0 + 2, x1 - 3, y1 - 4), fill=(110, 114, 122))
    cx, cy = (x0 + x1 - 1) / 2.0, (y0 + y1 - 2) / 2.0
    d.ellipse((cx - 2.5, cy - 2.5, cx + 2.5, cy + 2.5), fill=LAMP_LIT if lit else LAMP_DARK, outline=(20, 10, 10))


def make_cover():
    frames = []
    for pos, edge in enumerate(COVER_EDGE):
        img = Image.new("RGB", (COVER_W, COVER_H), MAGENTA)
        d = ImageDraw.Draw(img)
        top_slat = edge - COVER_H   # the slats slide up: slat rows move with the edge
        for y in range(COVER_H):
            if y >= edge:
                continue
            sy = (y - top_slat) % 12
            c = (66, 70, 78) if sy < 10 else (36, 38, 42)
            if sy == 0:
                c = (96, 100, 110)
            d.line((0, y, COVER_W - 1, y), fill=c)
        if edge > 4:
            d.rectangle((0, 0, 1, edge - 1), fill=(28, 30, 34))
            d.rectangle((COVER_W - 2, 0, COVER_W - 1, edge - 1), fill=(28, 30, 34))
            d.rectangle((0, edge - 4, COVER_W - 1, edge - 1), fill=(150, 154, 160))
            d.line((0, edge - 1, COVER_W - 1, edge - 1), fill=(20, 20, 22))
        if pos == 0:
            t = font(15, True)
            plate = (60, 60, 212, 100)
            d.rounded_rectangle(plate, radius=4, fill=(30, 32, 36), outline=(110, 116, 126))
            text_centered(d, 136, 80, "MODULATION MATRIX", t, TITLE)
            text_centered(d, 136, 120, "press COVER to open", font(10), LABEL)
        bx0, by0, bx1, by1 = COVER_BUTTON
        if by0 < edge:
            d.rectangle((bx0 - 2, by0 - 2, bx1 + 1, min(by1 + 1, edge - 1)), fill=(20, 20, 22))
            d.rectangle((bx0, by0, bx1 - 1, min(by1 - 1, edge - 1)), fill=MAGENTA)
        if pos == len(COVER_EDGE) - 1:
            # the open matrix: the button under the cover's hole shows its lamp lit (the background's is dark)
            small_button(d, COVER_BUTTON, True)
        frames.append(img)
    emit(1006, frames, "magenta")
    shadow = Image.new("RGB", (254, 30))
    px = shadow.load()
    for y in range(30):
        c = mix((0, 0, 0), PANEL, (y / 29.0) ** 0.7)
        for x in range(254):
            edge_fade = min(1.0, min(x, 253 - x) / 12.0)
            px[x, y] = mix(PANEL, c, edge_fade)
    emit(1007, shadow, "none")


# ---------------------------------------------------------------------------------------------------
# Toolbar views (drawn opaque on the toolbar colour, so any draw mode shows the same)

def tb_button(w, h, label, pressed, lit_colour=None, f=None):
    img, d = supersampled(w, h)
    f = f or font(8, True)
    d.rounded_rectangle(S(0.5, 0.5, w - 0.5, h - 0.5), radius=3 * SS, fill=(10, 10, 12, 255))
    if lit_colour is not None and pressed:
        face = lit_colour
    else:
        face = (62, 66, 74) if not pressed else (44, 47, 53)
    d.rounded_rectangle(S(1.5, 1.5, w - 1.5, h - 1.5), radius=3 * SS, fill=face + (255,))
    if not pressed:
        d.line(S(3, 2, w - 3, 2), fill=shade(face, 1.4) + (255,), width=SS)
    out = opaque(shrink(img), TOOLBAR)
    dd = ImageDraw.Draw(out)
    o = 1 if pressed and lit_colour is None else 0
    ink = (20, 20, 20) if (lit_colour is not None and pressed) else (226, 222, 210)
    text_centered(dd, w / 2.0 + o, h / 2.0 + o, label, f, ink)
    return out


def tb_arrow(w, h, pressed, up=False):
    img = Image.new("RGB", (w, h), (44, 47, 53) if pressed else (62, 66, 74))
    d = ImageDraw.Draw(img)
    d.rectangle((0, 0, w - 1, h - 1), outline=(10, 10, 12))
    cx, cy = w // 2, h // 2
    if up:
        d.polygon([(cx - 3, cy + 1), (cx + 3, cy + 1), (cx, cy - 2)], fill=(230, 226, 214))
    else:
        d.polygon([(cx - 3, cy - 1), (cx + 3, cy - 1), (cx, cy + 2)], fill=(230, 226, 214))
    return img


def make_toolbar():
    emit(129, [tb_button(31, 22, "SAVE", p == 1) for p in range(2)], "none")
    emit(130, tb_button(31, 22, "AS..", False), "none")
    emit(131, tb_button(31, 22, "AS..", True), "none")
    for bid in (132, 135, 137):
        emit(bid, tb_arrow(7, 17, False), "none")
        emit(bid + 1, tb_arrow(7, 17, True), "none")
    field = Image.new("RGB", (99, 17), (8, 16, 8))
    d = ImageDraw.Draw(field)
    d.rectangle((0, 0, 98, 16), outline=(70, 76, 84))
    d.line((1, 1, 97, 1), fill=(2, 4, 2))
    d.line((1, 1, 1, 15), fill=(2, 4, 2))
    emit(134, field, "none")
    emit(139, [tb_button(29, 22, "IMP", p == 1) for p in range(2)], "none")
    emit(140, tb_button(29, 22, "EXP", False), "none")
    emit(141, tb_button(29, 22, "EXP", True), "none")
    emit(142, [tb_button(37, 22, "FULL", p == 1) for p in range(2)], "none")
    emit(143, [tb_button(37, 22, "KEYS", p == 1) for p in range(2)], "none")
    emit(144, [tb_button(37, 22, "DELAY", p == 1, (110, 170, 240)) for p in range(2)], "none")
    emit(145, [tb_button(37, 22, "CHOR", p == 1, (110, 220, 140)) for p in range(2)], "none")
    emit(150, [tb_button(37, 22, "MAP", p == 1, (240, 180, 80)) for p in range(2)], "none")
    nxt, prv = [], []
    for p in range(2):
        nxt.append(tb_arrow(15, 7, p == 1))
        prv.append(tb_arrow(15, 9, p == 1, up=True))
    emit(146, nxt, "none")
    emit(147, prv, "none")
    emit(148, [toolbar_led(10, 10, p == 1) for p in range(2)], "none")
    emit(149, [poly_led(24, 11, p == 1) for p in range(2)], "none")
    emit(99100, tb_arrow(12, 24, False), "none")
    emit(99101, tb_arrow(12, 24, True), "none")
    emit(99102, [tb_button(34, 24, "LEARN", p == 1, (240, 90, 70)) for p in range(2)], "none")


def toolbar_led(w, h, lit):
    img, d = supersampled(w, h)
    c = (80, 255, 90) if lit else (20, 60, 24)
    d.ellipse(S(0.5, 0.5, w - 0.5, h - 0.5), fill=(8, 8, 8, 255))
    d.ellipse(S(1.5, 1.5, w - 1.5, h - 1.5), fill=c + (255,))
    return opaque(shrink(img), TOOLBAR)


def poly_led(w, h, lit):
    img = Image.new("RGB", (w, h), TOOLBAR)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((0, 0, w - 1, h - 1), radius=2, fill=(8, 8, 8))
    d.rounded_rectangle((1, 1, w - 2, h - 2), radius=2, fill=(250, 170, 60) if lit else (60, 40, 20))
    text_centered(d, w / 2.0, h / 2.0, "POLY", font(7, True), (20, 10, 0) if lit else (120, 90, 60))
    return img


# ---------------------------------------------------------------------------------------------------
# MIDI-learn window (99000-99006)

LEARN_FACE = (46, 52, 64)


def make_learn_window():
    img, d = supersampled(11, 7)   # handle: the rectangle between the corners x 5-16, y 1-8 of the slider
    d.rounded_rectangle(S(0, 0, 11, 7), radius=SS, fill=(214, 210, 196, 255), outline=(40, 40, 40, 255), width=SS)
    d.line(S(1, 3.5, 10, 3.5), fill=(30, 30, 30, 255), width=SS)
    handle = keyed(shrink(img), LEARN_FACE)
    emit(99000, handle, "magenta")
    track = Image.new("RGB", (22, 61), LEARN_FACE)
    d = ImageDraw.Draw(track)
    d.rectangle((9, 3, 12, 58), fill=SLOT)
    for i in range(5):
        y = 5 + i * 13
        d.line((3, y, 6, y), fill=TICK)
        d.line((15, y, 18, y), fill=TICK)
    emit(99001, track, "none")
    emit(99002, [push_button(64, 20, s == 1, "REMOVE", LEARN_FACE) for s in range(2)], "magenta")
    nrpn = []
    for s in range(2):
        im = Image.new("RGB", (13, 13), (12, 12, 14))
        dd = ImageDraw.Draw(im)
        dd.rectangle((1, 1, 11, 11), fill=(80, 220, 110) if s else (70, 74, 82))
        if s:
            dd.line((3, 6, 5, 9), fill=(10, 40, 10), width=2)
            dd.line((5, 9, 10, 3), fill=(10, 40, 10), width=2)
        nrpn.append(im)
    emit(99003, nrpn, "magenta")
    emit(99004, [close_button(13, 13, s == 1) for s in range(2)], "magenta")
    bg = Image.new("RGB", (280, 114), MAGENTA)
    d = ImageDraw.Draw(bg)
    d.rounded_rectangle((0, 0, 279, 113), radius=6, fill=LEARN_FACE, outline=(120, 128, 140))
    d.rectangle((1, 1, 278, 15), fill=(30, 34, 42))
    d.line((1, 16, 278, 16), fill=(120, 128, 140))
    d.rectangle((4 + 8, 16 + 28, 4 + 108, 16 + 48), fill=(24, 28, 34))     # state text well
    emit(99005, bg, "magenta")
    menu = Image.new("RGB", (91, 21), (16, 18, 22))
    d = ImageDraw.Draw(menu)
    d.rectangle((0, 0, 90, 20), outline=(110, 116, 126))
    d.polygon([(80, 8), (87, 8), (83, 13)], fill=(200, 200, 200))
    emit(99006, menu, "none")


# ---------------------------------------------------------------------------------------------------
# Layout data

class Control:
    def __init__(self, row):
        self.panel = row["panel"]
        self.kind = row["kind"]
        self.id = int(row["id"]) if row["id"] else None
        self.tag = int(row["tag"]) if row["tag"] else None
        self.descriptor = int(row["descriptor"]) if row["descriptor"] else None
        self.bitmap = int(row["bitmap"]) if row["bitmap"] else None
        self.bitmap2 = int(row["bitmap2"]) if row["bitmap2"] else None
        self.x, self.y = int(row["x"]), int(row["y"])
        self.w, self.h = int(row["width"]), int(row["height"])
        self.group = row["group"]
        self.label = row["label"]
        self.labelpos = row["labelpos"]
        self.name = row["name"]
        self.flags = set(f for f in row["flags"].split(";") if f)

    @property
    def rect(self):
        return (self.x, self.y, self.x + self.w, self.y + self.h)


def load_layout():
    with open(LAYOUT, newline="") as fh:
        return [Control(r) for r in csv.DictReader(fh)]


SLIDER_POSITIONS = {6: 3, 7: 5, 8: 6, 9: 4}
SLIDER_TRAVEL, HANDLE_H = 36, 15

LABEL_FONT_SIZE = 7

# Voice panel sections, left to right: separated by rules and titled in the band between the lines.
VOICE_SECTIONS = ["LFO", "OSCILLATOR", "FILTERS", "FILTER ENVELOPE", "MIX", "AMPLIFIER", "TOUCH"]
VOICE_TITLES = {"OSCILLATOR": "OSC", "FILTER ENVELOPE": "FILTER ENV", "AMPLIFIER": "AMPLIFIER ENV"}

# Keyboard panel sections: group -> (frame in panel coordinates, title, title on the top or bottom edge)
KEYBOARD_SECTIONS = {
    "WHEEL": ((10, 3, 94, 61), "WHEEL", "top"),
    "RING MOD": ((97, 3, 206, 61), "RING MOD", "top"),
    "SUB OSC": ((208, 3, 353, 61), "SUB OSC", "top"),
    "RANGE": ((356, 3, 420, 70), "RANGE", "top"),
    "PRESET VOICES": ((434, 3, 663, 55), "PRESET VOICES", "top"),
    "TONE": ((674, 3, 745, 61), "TONE", "top"),
    "AFTERTOUCH": ((750, 3, 841, 61), "AFTERTOUCH", "top"),
    "KEY SCALING": ((847, 3, 938, 61), "KEY SCALING", "top"),
    "VOLUME": ((942, 3, 979, 61), "VOL", "top"),   # the knob's own label spells it out
    "ARPEGGIATOR": ((27, 66, 249, 128), "ARPEGGIATOR", "top"),
    "PITCH BEND": ((766, 72, 830, 123), "BEND", "top"),
    # the chorus and delay knobs sit only a few rows under the arpeggiator: their frames start right
    # below it and share one edge, and the delay frame reaches the keyboard's case
    "PEDALS": ((8, 131, 115, 262), "PEDALS", "bottom"),
    "CHORUS": ((117, 131, 171, 262), "CHORUS", "bottom"),
    "DELAY": ((171, 131, 285, 262), "DELAY", "bottom"),
}


# Multi strip frames: group -> [(frame in root coordinates, title)]. They end on the strip's last row (127),
# which the sections below never paint over.
MULTI_FRAMES = {
    "VOICES": [((84, 19, 410, 127), "VOICES 1-4"), ((413, 19, 740, 127), "VOICES 5-8")],
    "ZONES": [((744, 19, 923, 127), "ZONES")],
}
MULTI_HEAD_Y = 29   # the column heads, between the frame's title and the first row


def multi_row_top(row):
    """Top of a voice (and zone) row of the multi strip, as ObelPanelMulti places it."""
    return 35 + 22 * row


def union(rects):
    xs0, ys0, xs1, ys1 = zip(*rects)
    return min(xs0), min(ys0), max(xs1), max(ys1)


def label_box(c):
    """Where a control's label goes (root coordinates), as (x0, y0, x1, y1)."""
    if not c.label or c.labelpos in ("", "-"):
        return None
    tw = text_size(c.label, font(LABEL_FONT_SIZE, True))[0]
    th = 6
    cx = c.x + c.w / 2.0
    if c.labelpos == "a":
        return (cx - tw / 2.0, c.y - th - 2, cx + tw / 2.0, c.y - 2)
    if c.labelpos == "b":
        return (cx - tw / 2.0, c.y + c.h + 2, cx + tw / 2.0, c.y + c.h + th + 2)
    cy = c.y + c.h / 2.0
    if c.labelpos == "l":
        return (c.x - 3 - tw, cy - th / 2.0, c.x - 3, cy + th / 2.0)
    if c.labelpos == "r":
        return (c.x + c.w + 3, cy - th / 2.0, c.x + c.w + 3 + tw, cy + th / 2.0)
    raise ValueError("unknown label position %r" % c.labelpos)


def overlaps(a, b, margin=0):
    return a[0] < b[2] + margin and b[0] < a[2] + margin and a[1] < b[3] + margin and b[1] < a[3] + margin


def check_labels(controls):
    """Warns about labels that cover a control or touch another label of the same panel."""
    problems = 0
    by_panel = {}
    for c in controls:
        if c.kind not in ("panel", "cover", "hitzone", "keyboard"):
            by_panel.setdefault(c.panel, []).append(c)
    for cs in by_panel.values():
        boxes = [(i, c, label_box(c)) for i, c in enumerate(cs)]
        for i, c, lb in boxes:
            if lb is None:
                continue
            for j, o, olb in boxes:
                if j == i:
                    continue
                if overlaps(lb, o.rect, -1):
                    print("warning: label %r of %s %s covers %s %s" % (c.label, c.kind, c.id, o.kind, o.id),
                          file=sys.stderr)
                    problems += 1
                if olb is not None and j < i and overlaps(lb, olb, 1):
                    print("warning: labels %r (%s) and %r (%s) touch" % (c.label, c.id, o.label, o.id),
                          file=sys.stderr)
                    problems += 1
    return problems


def check_sections(controls):
    """Warns about keyboard-panel controls, labels or knob scales that leave their section's frame."""
    problems = 0
    for group, ((fx0, _, fx1, _), title, _) in KEYBOARD_SECTIONS.items():
        if text_size(title, font(9, True))[0] + 10 > fx1 - fx0:
            print("warning: the title %r is wider than its frame" % title, file=sys.stderr)
            problems += 1
    for c in controls:
        if c.panel != "keyboard" or c.group not in KEYBOARD_SECTIONS:
            continue
        (fx0, fy0, fx1, fy1), title, _ = KEYBOARD_SECTIONS[c.group]
        frame = (fx0, fy0 + 312, fx1, fy1 + 312)
        parts = [("control", c.rect), ("label", label_box(c))]
        if has_room_for_scale(c, controls):
            parts.append(("scale", scale_box(c)))
        for what, box in parts:
            if box is None:
                continue
            if not (frame[0] < box[0] and frame[1] < box[1] and box[2] <= frame[2] and box[3] <= frame[3]):
                print("warning: %s of %s %s (%s) is not inside the %s frame" % (what, c.kind, c.id, c.label, c.group),
                      file=sys.stderr)
                problems += 1
    return problems


KEYS_WIDTH = 5 * 140 + 20   # five octaves of 140 pixels and the top C (AOBKeyboard)
CONTAINED_PANELS = ("multi", "modulation", "voice", "keyboard", "about")   # the toolbar's views run past its strip


def check_layout(controls):
    """Warns about controls outside their panel or their multi-strip frame, and about control rectangles
    that overlap each other (a press there would reach one of them only, and their pictures collide)."""
    problems = 0
    panels = {c.group: c.rect for c in controls if c.panel == "root" and c.kind == "panel"}
    placed = [c for c in controls if c.panel != "root"]
    for c in placed:
        if c.panel in CONTAINED_PANELS:
            px0, py0, px1, py1 = panels[c.panel]
            if not (px0 <= c.x and py0 <= c.y and c.rect[2] <= px1 and c.rect[3] <= py1):
                print("warning: %s %s (%s) leaves the %s panel" % (c.kind, c.id, c.name, c.panel), file=sys.stderr)
                problems += 1
    for group, frames in MULTI_FRAMES.items():
        for (fx0, fy0, fx1, fy1), title in frames:
            px0, py0, px1, py1 = panels["multi"]
            # the frame's lines are drawn on its edges: the bottom one must be a row of the strip
            if not (px0 <= fx0 and py0 <= fy0 and fx1 < px1 and fy1 < py1):
                print("warning: the %s frame leaves the multi strip" % title, file=sys.stderr)
                problems += 1
        for c in placed:
            if c.panel == "multi" and c.group == group:
                if not any(fx0 < c.x and fy0 < c.y and c.rect[2] <= fx1 and c.rect[3] <= fy1
                           for (fx0, fy0, fx1, fy1), _ in frames):
                    print("warning: %s %s (%s) is not inside a %s frame" % (c.kind, c.id, c.name, group),
                          file=sys.stderr)
                    problems += 1
    for i, a in enumerate(placed):
        for b in placed[i + 1:]:
            if a.panel == b.panel and overlaps(a.rect, b.rect):
                print("warning: %s %s (%s) and %s %s (%s) overlap" % (a.kind, a.id, a.name, b.kind, b.id, b.name),
                      file=sys.stderr)
                problems += 1
    for kb in (c for c in controls if c.kind == "keyboard"):
        if kb.w != KEYS_WIDTH:
            print("warning: the keyboard is %d pixels wide, its keys %d" % (kb.w, KEYS_WIDTH), file=sys.stderr)
            problems += 1
    return problems


def check_pictures(directory=None):
    """Warns about drawn states the editor relies on that the bitmaps do not show (the committed ones in
    `directory`, else the ones just drawn)."""
    problems = 0
    cover = Image.open(os.path.join(directory, "1006.png")).convert("RGB") if directory else BITMAPS[1006][0]
    open_cover = cover.crop((0, 6 * COVER_H, COVER_W, 7 * COVER_H))
    bx0, by0, bx1, by1 = COVER_BUTTON
    lamp = open_cover.getpixel(((bx0 + bx1 - 1) // 2, (by0 + by1 - 2) // 2))
    if lamp != LAMP_LIT:
        print("warning: the COVER button's lamp is not lit on the open cover (%s)" % (lamp,), file=sys.stderr)
        problems += 1
    return problems


# ---------------------------------------------------------------------------------------------------
# Backgrounds

class Page:
    """A background under construction; `dy` turns root coordinates into bitmap rows."""

    def __init__(self, img, dy):
        self.img = img
        self.d = ImageDraw.Draw(img)
        self.dy = dy

    def r(self, rect):
        x0, y0, x1, y1 = rect
        return (x0, y0 + self.dy, x1, y1 + self.dy)


def draw_toolbar_strip(d, controls):
    d.rectangle((0, 0, 1007, 20), fill=TOOLBAR)
    d.line((0, 20, 1007, 20), fill=(10, 10, 12))
    # a dark well around every view, so that the views sit in the strip rather than on it
    for c in controls:
        if c.panel == "toolbar":
            x0, y0, x1, y1 = c.x, c.y + 21, c.x + c.w, min(c.y + 21 + c.h, 21)
            d.rounded_rectangle((x0 - 1, max(0, y0 - 1), x1, y1), radius=2, fill=(12, 12, 14))
    f = font(LABEL_FONT_SIZE, True)
    d.text((97, 11), "BANK", font=f, fill=(150, 146, 136), anchor="rm")
    d.text((609, 12), "MIDI", font=f, fill=(150, 146, 136), anchor="rm")


def draw_frame(p, rect, title, f, title_at="top", ground=PANEL):
    x0, y0, x1, y1 = p.r(rect)
    p.d.rounded_rectangle((x0, y0, x1, y1), radius=4, outline=FRAME_LINE, width=1)
    if title:
        ty = y0 if title_at == "top" else y1
        tw = text_size(title, f)[0]
        cx = (x0 + x1) / 2.0
        p.d.rectangle((cx - tw / 2.0 - 3, ty - 1, cx + tw / 2.0 + 2, ty + 1), fill=ground)
        p.d.text((cx, ty), title, font=f, fill=TITLE, anchor="mm")


def draw_slider_track(p, c):
    x0, y0, x1, y1 = p.r(c.rect)
    cx = x0 + 10
    d = p.d
    positions = SLIDER_POSITIONS.get(c.descriptor, 0)
    if positions:
        ys = [int((1 - k / (positions - 1)) * SLIDER_TRAVEL) for k in range(positions)]
    else:
        ys = [int(round(SLIDER_TRAVEL * k / 8.0)) for k in range(9)]
    for i, off in enumerate(ys):
        y = y0 + off + 7
        long_tick = positions or i % 2 == 0
        d.line((x0 + (1 if long_tick else 3), y, x0 + 5, y), fill=TICK)
        d.line((x1 - 6, y, x1 - (2 if long_tick else 4), y), fill=TICK)
    d.rectangle((cx - 2, y0 + 4, cx + 1, y1 - 5), fill=SLOT, outline=(24, 26, 30))


def draw_well(p, c):
    x0, y0, x1, y1 = p.r(c.rect)
    p.d.rectangle((x0 - 1, y0 - 1, x1, y1), fill=WELL, outline=WELL_EDGE)


KNOB_SCALE_RADIUS = 15.5


def scale_box(c):
    """The square a knob's scale needs (root coordinates), or None for knobs drawn without one."""
    if c.kind != "knob" or c.w != 26 or c.panel == "multi":
        return None
    cx, cy = c.x + c.w / 2.0, c.y + c.h / 2.0
    r = KNOB_SCALE_RADIUS
    return (cx - r, cy - r, cx + r, cy + r)


def has_room_for_scale(c, controls):
    """A scale is drawn only where no other control would cover part of it (packed knobs go without)."""
    box = scale_box(c)
    if box is None:
        return False
    return not any(o is not c and o.panel == c.panel and o.kind not in ("panel", "hitzone")
                   and overlaps(box, o.rect) for o in controls)


def draw_knob_scale(p, c):
    x0, y0, x1, y1 = p.r(c.rect)
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    for k in range(11):
        t = KNOB_START + (KNOB_END - KNOB_START) * k / 10.0
        dx, dy = screen_dir(t)
        r0, r1 = 13.5, KNOB_SCALE_RADIUS if k in (0, 5, 10) else 14.5
        p.d.line((cx + dx * r0, cy + dy * r0, cx + dx * r1, cy + dy * r1), fill=TICK)


def draw_small_button(p, rect, lit):
    small_button(p.d, p.r(rect), lit)


def draw_controls_art(p, controls, panel):
    """Tracks, wells, knob scales and labels of one panel's controls."""
    lf = font(LABEL_FONT_SIZE, True)
    for c in controls:
        if c.panel != panel:
            continue
        if c.kind == "slider":
            draw_slider_track(p, c)
        elif c.kind in ("choice", "rangechoice"):
            draw_well(p, c)
        elif c.kind == "knob" and has_room_for_scale(c, controls):
            draw_knob_scale(p, c)
        lb = label_box(c)
        if lb:
            x0, y0, x1, y1 = p.r(lb)
            p.d.text(((x0 + x1) / 2.0, (y0 + y1) / 2.0), c.label, font=lf, fill=LABEL, anchor="mm")


def draw_keyboard_section(p, controls):
    d = p.d
    x0, y0, x1, y1 = p.r((0, 312, 1008, 587))
    d.rectangle((x0, y0, x1 - 1, y1 - 1), fill=PANEL)
    d.line((x0, y0, x1, y0), fill=(16, 16, 18))
    d.line((x0, y0 + 1, x1, y0 + 1), fill=(84, 90, 98))
    tf = font(9, True)
    for group, (rect, title, where) in KEYBOARD_SECTIONS.items():
        fx0, fy0, fx1, fy1 = rect
        draw_frame(p, (fx0, fy0 + 312, fx1, fy1 + 312), title, tf, where)
    kb = [c for c in controls if c.kind == "keyboard"][0]
    kx0, ky0, _, ky1 = p.r(kb.rect)
    # the keys reach the window's right edge: the case shows on the other three sides
    d.rectangle((kx0 - 2, ky0 - 3, kx0 + kb.w - 1, ky1 + 3), fill=(16, 16, 18))
    rib = [c for c in controls if c.kind == "ribbon"][0]
    rx0, ry0, rx1, ry1 = p.r(rib.rect)
    d.rectangle((rx0 - 2, ry0 - 2, rx1 + 1, ry1 + 1), fill=(12, 12, 14), outline=(84, 90, 98))
    d.rectangle((rx0, ry0 + 5, rx1 - 1, ry0 + 8), fill=(60, 64, 72))
    mid = rx0 + 6 + (rib.w - 26) // 2
    d.line((mid, ry0, mid, ry1 - 1), fill=(200, 150, 60))
    d.text((rx0, ry0 - 4), "RIBBON", font=font(LABEL_FONT_SIZE, True), fill=LABEL, anchor="lb")
    draw_controls_art(p, controls, "keyboard")
    logo = [c for c in controls if c.kind == "hitzone"][0]
    lx0, ly0, lx1, ly1 = p.r(logo.rect)
    d.rounded_rectangle((lx0, ly0, lx1 - 1, ly1 - 1), radius=5, fill=(24, 26, 30), outline=(120, 126, 136))
    d.text(((lx0 + lx1) / 2.0, ly0 + 16), "OBEL V2", font=font(22, True), fill=TITLE, anchor="mm")
    d.text(((lx0 + lx1) / 2.0, ly0 + 32), "POLYPHONIC SYNTHESIZER", font=font(7, True), fill=LABEL, anchor="mm")


def draw_modulation_section(p, controls):
    d = p.d
    x0, y0, x1, y1 = p.r((0, 128, 290, 312))
    d.rectangle((x0, y0, x1 - 1, y1 - 1), fill=PANEL_DARK)
    d.text(((x0 + x1) / 2.0, y0 + 19), "MODULATION MATRIX", font=font(9, True), fill=TITLE, anchor="mm")
    lf = font(LABEL_FONT_SIZE, True)
    for col, (sx, kx, dx) in enumerate(((35, 80, 106), (162, 208, 233))):
        for txt, cx in (("SOURCE", sx + 21), ("AMOUNT", kx + 13), ("DEST", dx + 21)):
            d.text((cx, y0 + 30), txt, font=lf, fill=LABEL, anchor="mm")
        for k in range(5):
            slot = col * 5 + k + 1
            d.text((sx - 3, y0 + 38 + 26 * k + 7), str(slot), font=font(8, True), fill=LABEL, anchor="rm")
    draw_controls_art(p, controls, "modulation")
    btn = [c for c in controls if c.panel == "modulation" and c.kind == "button"][0]
    draw_small_button(p, btn.rect, False)   # its label comes from the layout


def draw_voice_section(p, controls):
    d = p.d
    x0, y0, x1, y1 = p.r((290, 128, 1008, 312))
    d.rectangle((x0, y0, x1 - 1, y1 - 1), fill=PANEL)
    d.line((x0, y0, x0, y1), fill=(16, 16, 18))
    voice = [c for c in controls if c.panel == "voice"]
    spans = {}
    for c in voice:
        lb = label_box(c)
        boxes = [c.rect] + ([lb] if lb else []) + ([spans[c.group]] if c.group in spans else [])
        spans[c.group] = union(boxes)
    # rules between neighbouring sections, half-way between their outermost controls and labels
    # (broken where a label or control comes within two pixels, so that neighbouring labels stay apart)
    clutter = [c.rect for c in voice] + [label_box(c) for c in voice if label_box(c)]
    for a, b in zip(VOICE_SECTIONS, VOICE_SECTIONS[1:]):
        x = int((spans[a][2] + spans[b][0]) / 2.0)
        gaps = sorted((int(o[1]) - 2 + p.dy, int(math.ceil(o[3])) + 2 + p.dy) for o in clutter
                      if o[0] - 2 <= x < o[2] + 2)
        top = y0 + 4
        for g0, g1 in gaps + [(y1 - 4, y1 - 4)]:
            if g0 > top:
                d.line((x, top, x, g0), fill=FRAME_LINE)
            top = max(top, g1)
    d.line((x0 + 4, y0 + 1, x1 - 4, y0 + 1), fill=FRAME_LINE)
    d.line((x0 + 4, y1 - 2, x1 - 4, y1 - 2), fill=FRAME_LINE)
    # titles in the band between line I and line II, clear of the controls that sit there
    tf = font(9, True)
    band_top, band_bottom = 128 + 69, 128 + 118
    obstacles = [c.rect for c in voice] + [label_box(c) for c in voice if label_box(c)]
    for group in VOICE_SECTIONS:
        title = VOICE_TITLES.get(group, group)
        tw, th = text_size(title, tf)[:2]
        gx0, _, gx1, _ = spans[group]
        centre = (gx0 + gx1) / 2.0
        best = None
        for cy in (band_top + 24, band_top + 17, band_top + 31):
            for shift in sorted(range(-60, 61, 2), key=abs):
                box = (centre + shift - tw / 2.0 - 2, cy - th / 2.0 - 2, centre + shift + tw / 2.0 + 2, cy + th / 2.0 + 2)
                if box[0] < gx0 - 2 or box[2] > gx1 + 2:
                    continue
                if not any(overlaps(box, o) for o in obstacles):
                    best = (centre + shift, cy)
                    break
            if best:
                break
        if best is None:
            best = (centre, band_top + 24)
        tx, ty = best
        d.text((tx, ty + p.dy), title, font=tf, fill=TITLE, anchor="mm")
    lf = font(8, True)
    d.text((x0 + 7, y0 + 7), "I", font=lf, fill=TITLE, anchor="lm")
    d.text((x0 + 7, y1 - 9), "II", font=lf, fill=TITLE, anchor="lm")
    draw_controls_art(p, controls, "voice")


def draw_multi_section(p, controls, multi_mode):
    d = p.d
    x0, y0, x1, y1 = p.r((0, 0, 1008, 128))
    d.rectangle((x0, y0, x1 - 1, y1 - 1), fill=PANEL)
    d.line((x0, y1 - 1, x1, y1 - 1), fill=(16, 16, 18))
    lf = font(8, True)
    tf = font(10, True)
    if multi_mode:
        chosen = [c for c in controls if c.panel == "multi"]
        for c in chosen:
            if c.kind in ("choice", "rangechoice"):
                draw_well(p, c)
        heads = [("ZONE", 95, 27), ("PATCH", 129, 27), ("ON", 164, 17), ("EDIT", 188, 18), ("TRANS", 210, 26),
                 ("DETUNE", 241, 26), ("LEVEL", 271, 26), ("PAN", 301, 26), ("PORT", 332, 18), ("RING", 359, 18),
                 ("FX", 386, 18)]
        for col, dx in ((0, 0), (1, 331)):
            for txt, hx, hw in heads:
                d.text((hx + dx + hw / 2.0, y0 + MULTI_HEAD_Y), txt, font=font(7, True), fill=LABEL, anchor="mm")
            for r in range(4):
                v = col * 4 + r + 1
                d.text((95 + dx - 3, y0 + multi_row_top(r) + 15), str(v), font=tf, fill=TITLE, anchor="rm")
        for txt, hx, hw in (("CHAN", 765, 24), ("RANGE", 799, 42), ("MODE", 851, 42), ("ARP", 904, 18)):
            d.text((hx + hw / 2.0, y0 + MULTI_HEAD_Y), txt, font=font(7, True), fill=LABEL, anchor="mm")
        for z in range(4):
            d.text((761, y0 + multi_row_top(z) + 15), "Z%d" % (z + 1), font=lf, fill=TITLE, anchor="rm")
        # the voice numbers stand inside the frames, between the fan and the zone wells
        for frames in MULTI_FRAMES.values():
            for rect, title in frames:
                draw_frame(p, rect, title, tf)
    else:
        d.rounded_rectangle((x0 + 100, y0 + 30, x0 + 900, y0 + 110), radius=8, fill=PANEL_DARK, outline=FRAME_LINE)
        d.text(((x0 + 500), y0 + 58), "SINGLE PATCH", font=font(22, True), fill=TITLE, anchor="mm")
        d.text(((x0 + 500), y0 + 86), "press MULTI to show the eight voices and the keyboard zones", font=font(11),
               fill=LABEL, anchor="mm")
        fan = BITMAPS[1005][0].crop((0, 0, 63, 63))
        for c in controls:
            if c.kind == "anim":
                paste_keyed(p.img, fan, (c.x, c.y + p.dy))
    btn = [c for c in controls if c.panel == "multi" and c.kind == "button" and c.tag == 8][0]
    draw_small_button(p, btn.rect, multi_mode)
    lx0, ly0, lx1, ly1 = p.r(label_box(btn))
    d.text(((lx0 + lx1) / 2.0, (ly0 + ly1) / 2.0), btn.label, font=font(LABEL_FONT_SIZE, True), fill=LABEL, anchor="mm")
    d.text((x0 + 12, y0 + 12), "OBEL V2", font=font(12, True), fill=TITLE, anchor="lm")


def paste_keyed(dst, src, pos, key=MAGENTA):
    a = np.asarray(src)
    mask = ~np.all(a == np.array(key, np.uint8), axis=2)
    dst.paste(src, pos, Image.fromarray((mask * 255).astype(np.uint8), "L"))


def make_backgrounds(controls):
    for bid, multi_mode in ((1001, False), (1003, True)):
        img = Image.new("RGB", (1008, 608), PANEL)
        p = Page(img, 21)
        draw_toolbar_strip(p.d, controls)
        draw_multi_section(p, controls, multi_mode)
        draw_modulation_section(p, controls)
        draw_voice_section(p, controls)
        draw_keyboard_section(p, controls)
        emit(bid, img, "none")
    # compact page: the toolbar, a top strip, then the keyboard section 279 rows higher
    img = Image.new("RGB", (1008, 329), PANEL)
    p = Page(img, 21 - 279)
    draw_keyboard_section(p, controls)
    d = ImageDraw.Draw(img)
    draw_toolbar_strip(d, controls)
    d.rectangle((0, 21, 1007, 53), fill=PANEL_DARK)
    d.line((0, 53, 1007, 53), fill=(16, 16, 18))
    d.text((12, 37), "OBEL V2", font=font(14, True), fill=TITLE, anchor="lm")
    d.text((100, 37), "keyboard page: press FULL in the toolbar for the whole instrument", font=font(10),
           fill=LABEL, anchor="lm")
    emit(1004, img, "none")


def make_about(controls):
    img = Image.new("RGB", (621, 399), MAGENTA)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((0, 0, 620, 398), radius=10, fill=ABOUT_FACE, outline=(140, 146, 156), width=2)
    d.rectangle((2, 2, 618, 18), fill=(30, 34, 42))
    d.text((310, 10), "ABOUT AND TUNING", font=font(10, True), fill=LABEL, anchor="mm")
    d.text((30, 62), "OBEL V2", font=font(40, True), fill=TITLE, anchor="lm")
    d.text((32, 96), "EIGHT-VOICE POLYPHONIC SYNTHESIZER", font=font(11, True), fill=LABEL, anchor="lm")
    d.rounded_rectangle((308, 116, 614, 162), radius=4, fill=(16, 18, 22), outline=(90, 96, 106))
    d.text((312, 108), "VERSION", font=font(8, True), fill=LABEL, anchor="ls")
    ox, oy = 193, 100
    lf = font(9, True)
    for c in controls:
        if c.panel != "about":
            continue
        x, y = c.x - ox, c.y - oy
        if c.kind == "switch":
            d.text((x - 8, y + c.h / 2.0), c.label, font=lf, fill=LABEL, anchor="rm")
        elif c.kind == "knob":
            d.text((x + c.w / 2.0, y - 4), c.label, font=lf, fill=LABEL, anchor="ms")
            d.ellipse((x - 3, y - 3, x + c.w + 2, y + c.h + 2), outline=(90, 96, 106))
        elif c.kind == "button" and c.label:
            d.text((x + c.w + 8, y + c.h / 2.0), c.label, font=lf, fill=LABEL, anchor="lm")
        elif c.kind == "lamp":
            d.ellipse((x - 1, y - 1, x + c.w, y + c.h), outline=(90, 96, 106))
    d.rounded_rectangle((80, 206, 600, 290), radius=6, outline=(104, 112, 124))
    tw = text_size("TUNING", font(10, True))[0]
    d.rectangle((340 - tw / 2.0 - 4, 204, 340 + tw / 2.0 + 3, 208), fill=ABOUT_FACE)   # the title breaks the frame
    d.text((340, 206), "TUNING", font=font(10, True), fill=TITLE, anchor="mm")
    first_lamp = min(c.x for c in controls if c.panel == "about" and c.kind == "lamp") - ox
    d.text((first_lamp - 8, 374), "VOICE ACTIVITY", font=lf, fill=LABEL, anchor="rm")
    emit(2000, img, "magenta")


# ---------------------------------------------------------------------------------------------------
# Output

def write_all(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for name in os.listdir(out_dir):
        if name.endswith(".png"):
            os.remove(os.path.join(out_dir, name))
    with open(os.path.join(out_dir, "manifest.csv"), "w", newline="") as fh:
        fh.write("# generated by tools/gen_art.py: do not edit\n")
        fh.write("id,frame_width,frame_height,frames,key\n")
        for bid in sorted(BITMAPS):
            img, w, h, n, key = BITMAPS[bid]
            assert img.size == (w, h * n)
            img.save(os.path.join(out_dir, "%d.png" % bid), optimize=True)
            fh.write("%d,%d,%d,%d,%s\n" % (bid, w, h, n, key))


def compare_with(directory):
    """Answers the ids whose committed picture or manifest line differs from what this script draws."""
    stale = []
    with open(os.path.join(directory, "manifest.csv")) as fh:
        committed = set(line.strip() for line in fh if line[:1].isdigit())
    drawn = set("%d,%d,%d,%d,%s" % (bid, w, h, n, key) for bid, (img, w, h, n, key) in BITMAPS.items())
    stale += sorted(committed ^ drawn)
    for bid, (img, w, h, n, key) in sorted(BITMAPS.items()):
        path = os.path.join(directory, "%d.png" % bid)
        if not os.path.exists(path):
            stale.append("%d (missing)" % bid)
            continue
        old = Image.open(path).convert("RGB")
        if old.size != img.size or not np.array_equal(np.asarray(old), np.asarray(img)):
            stale.append(str(bid))
    return stale


def build_all():
    controls = load_layout()
    make_knobs()
    make_handles()
    make_switches()
    make_buttons()
    make_keyboard()
    make_fans()
    make_cover()
    make_toolbar()
    make_learn_window()
    make_backgrounds(controls)
    make_about(controls)
    return controls


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--out", metavar="DIR", default=OUT_DIR, help="where to write (default resources/bitmaps)")
    ap.add_argument("--check", action="store_true",
                    help="write nothing; fail when resources/bitmaps differs from what the script draws")
    ap.add_argument("--preview", metavar="DIR", help="also write composed preview pages into DIR")
    args = ap.parse_args()
    controls = build_all()
    label_problems = check_labels(controls) + check_sections(controls)
    layout_problems = check_layout(controls) + check_pictures(OUT_DIR if args.check else None)
    if args.check:
        if label_problems:
            print("%d labels or frames of resources/layout/controls.csv collide (see the warnings)" % label_problems)
            return 1
        if layout_problems:
            print("%d controls of resources/layout/controls.csv or drawn states are wrong (see the warnings)"
                  % layout_problems)
            return 1
        stale = compare_with(OUT_DIR)
        if stale:
            print("resources/bitmaps is not what tools/gen_art.py draws; run it again. Differs: %s"
                  % ", ".join(stale))
            return 1
        print("resources/bitmaps matches tools/gen_art.py (%d bitmaps)" % len(BITMAPS))
        return 0
    write_all(args.out)
    print("wrote %d bitmaps to %s" % (len(BITMAPS), args.out))
    if args.preview:
        import preview_art
        preview_art.write_previews(args.preview, controls, BITMAPS)
    return 0


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    sys.exit(main())
