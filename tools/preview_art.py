"""Composed previews of the editor's artwork: each page's background with every control of
resources/layout/controls.csv drawn from its bitmap at its rectangle, the way the widgets draw them,
for looking at how labels, tracks and frames line up. Called by gen_art.py --preview DIR."""

import os

import numpy as np
from PIL import Image, ImageDraw

MAGENTA = (255, 0, 255)


def frame_of(bitmaps, bid, k):
    img, w, h, n, key = bitmaps[bid]
    k = max(0, min(n - 1, k))
    return img.crop((0, k * h, w, (k + 1) * h)), key


def put(dst, src, key, pos, clip=None):
    a = np.asarray(src)
    if key == "magenta":
        mask = ~np.all(a == np.array(MAGENTA, np.uint8), axis=2)
    elif key == "green":
        mask = ~np.all(a == np.array((0, 255, 0), np.uint8), axis=2)
    else:
        mask = np.ones(a.shape[:2], bool)
    m = Image.fromarray((mask * 255).astype(np.uint8), "L")
    if clip is not None:
        layer = Image.new("RGB", dst.size)
        layer.paste(dst)
        layer.paste(src, pos, m)
        x0, y0, x1, y1 = clip
        dst.paste(layer.crop(clip), (x0, y0))
    else:
        dst.paste(src, pos, m)


def blend_background(dst, background, rect, alpha=0.5):
    x0, y0, x1, y1 = rect
    region = dst.crop(rect)
    bg = background.crop(rect)
    dst.paste(Image.blend(region, bg, alpha), (x0, y0))


def value_for(c, i):
    """A spread of values so that the preview shows different frames."""
    return ((i * 37) % 100) / 99.0


def compose(page, controls, bitmaps, multi_mode=True, cover_position=6, outline=False, about=False):
    """page 'full' or 'compact'; returns the composed window image."""
    bg_id = 1004 if page == "compact" else (1003 if multi_mode else 1001)
    background = bitmaps[bg_id][0].copy()
    out = background.copy()
    toolbar_bg = bitmaps[1003][0]
    out.paste(toolbar_bg.crop((0, 0, 1008, 21)), (0, 0))
    dy = 21 if page == "full" else 21 - 279
    shown = []
    for c in controls:
        if c.panel == "toolbar":
            shown.append((c, c.y + 21))
        elif page == "compact":
            if c.panel == "keyboard":
                shown.append((c, c.y + dy))
        elif c.panel in ("voice", "modulation", "keyboard") or (c.panel == "multi" and (multi_mode or c.tag == 8)):
            shown.append((c, c.y + dy))
    d = ImageDraw.Draw(out)
    lit_keys = {0, 4, 7, 13, 18, 24, 30, 31, 37, 42, 46, 60}
    for i, (c, y) in enumerate(shown):
        x = c.x
        v = value_for(c, i)
        if c.kind == "knob":
            n = 64
            f = min(n - 1, int(n * v))
            if c.descriptor in (3, 4, 5, 6, 7) or (c.descriptor is not None and c.descriptor >= 10):
                f = n - 1 - f
            if c.bitmap2:
                fr2, _ = frame_of(bitmaps, c.bitmap2, f)
                put(out, fr2, "magenta", (x, y))
                blend_background(out, background, (x, y, x + c.w, y + c.h))
            fr, key = frame_of(bitmaps, c.bitmap, f)
            put(out, fr, key, (x, y))
        elif c.kind == "slider":
            positions = {6: 3, 7: 5, 8: 6, 9: 4}.get(c.descriptor, 0)
            if positions:
                step = min(positions - 1, int(positions * v))
                off = int((1 - step / (positions - 1)) * 36)
            else:
                off = int((1 - v) * 36)
            hr = (x, y + off, x + 20, y + off + 15)
            fr2, _ = frame_of(bitmaps, c.bitmap2, 0)
            put(out, fr2, "magenta", hr[:2])
            blend_background(out, background, hr)
            fr, _ = frame_of(bitmaps, c.bitmap, 0)
            put(out, fr, "magenta", hr[:2])
        elif c.kind in ("switch", "lamp"):
            if c.bitmap is None:
                continue
            n = bitmaps[c.bitmap][3]
            if c.bitmap == 349:
                n = 2
            p = min(n - 1, int(n * v))
            if c.bitmap2:
                fr2, _ = frame_of(bitmaps, c.bitmap2, p)
                put(out, fr2, "magenta", (x, y))
                blend_background(out, background, (x, y, x + c.w, y + c.h))
            fr, _ = frame_of(bitmaps, c.bitmap, p)
            put(out, fr, "magenta", (x, y))
        elif c.kind == "button" and c.bitmap:
            state = 1 if ("state1" in c.flags or (c.tag is not None and c.tag < 8 and c.panel == "multi" and c.tag == 2)) else 0
            fr, _ = frame_of(bitmaps, c.bitmap, state)
            put(out, fr, "magenta", (x, y))
        elif c.kind in ("choice", "rangechoice"):
            txt = {"2": "Z 1", "3": "Ch 1", "5": "Rotate", "0": "LFO 1", "1": "LP 1 cut"}.get(str(c.descriptor), "1")
            if c.kind == "rangechoice":
                txt = "C0-C8"
            d.text((x + c.w / 2.0, y + c.h / 2.0), txt, fill=(0, 230, 0), anchor="mm")
        elif c.kind == "anim":
            fr, _ = frame_of(bitmaps, 1005, i % 12)
            put(out, fr, "magenta", (x, y))
        elif c.kind == "keyboard":
            draw_keyboard(out, bitmaps, x, y, lit_keys)
        elif c.kind == "ribbon":
            fr, _ = frame_of(bitmaps, 198, 0)
            put(out, fr, "green", (x + 120, y))
        elif c.panel == "toolbar":
            fr, _ = frame_of(bitmaps, c.bitmap, 0)
            put(out, fr.crop((0, 0, c.w, c.h)), "none", (x, y), clip=(0, 0, 1008, 21))
    if page == "full":
        fr, _ = frame_of(bitmaps, 1006, cover_position)
        if 2 <= cover_position <= 5:
            rows = {2: (143, 166), 3: (95, 125), 4: (50, 67), 5: (29, 39)}[cover_position]
            sh = bitmaps[1007][0]
            x0, y0 = 22 + 6, 134 + 21 + rows[0]
            region = (x0, y0, x0 + 254, y0 + rows[1] - rows[0] + 1)
            src = sh.crop((0, 0, 254, rows[1] - rows[0] + 1))
            out.paste(Image.blend(out.crop(region), src, 0.5), region[:2])
        put(out, fr, "magenta", (22, 134 + 21))
    if about:
        ab = [c for c in controls if c.panel == "root" and c.bitmap == 2000][0]
        ax, ay = ab.x, ab.y + 21
        put(out, bitmaps[2000][0], "magenta", (ax, ay))
        for i, c in enumerate(x for x in controls if x.panel == "about"):
            y = c.y + 21
            if c.kind == "knob":
                f = min(63, int(64 * value_for(c, i)))
                if c.descriptor >= 10:
                    f = 63 - f
                fr, key = frame_of(bitmaps, c.bitmap, f)
                put(out, fr, key, (c.x, y))
            elif c.kind in ("switch", "lamp", "button") and c.bitmap:
                fr, _ = frame_of(bitmaps, c.bitmap, i % 2)
                put(out, fr, "magenta", (c.x, y))
            elif c.kind == "display":
                d.text((c.x, y), {"version line": "2.7.0 76", "build line": "\"51801f3\" (Oct 23 2015 / 01:44:32)",
                                  "architecture line": "64-bit"}[c.name], fill=(255, 255, 255))
    if outline:
        for c, y in shown:
            d.rectangle((c.x, y, c.x + c.w - 1, y + c.h - 1), outline=(255, 0, 0))
    return out


def draw_keyboard(out, bitmaps, x, y, lit):
    def s(k):
        return 1 if k in lit else 0
    for i in range(5):
        x0 = x + 140 * i
        K = 12 * i
        c_index = s(0) if i == 0 else s(K) + 2 * s(0) + 4 * s(K - 1)
        segs = [(5000 if i == 0 else 5001, 0, c_index),
                (5003, 12, s(K + 2) + 2 * s(K + 1) + 4 * s(K)),
                (5004, 36, s(K + 4) + 2 * s(K + 3) + 4 * s(K + 2)),
                (5005, 60, s(K + 5) + 2 * s(0) + 4 * s(K + 4)),
                (5006, 72, s(K + 7) + 2 * s(K + 6) + 4 * s(K + 5)),
                (5007, 94, s(K + 9) + 2 * s(K + 8) + 4 * s(K + 7)),
                (5008, 116, s(K + 11) + 2 * s(K + 10) + 4 * s(K + 9))]
        for bid, dx, idx in segs:
            fr, _ = frame_of(bitmaps, bid, idx)
            put(out, fr, "magenta", (x0 + dx, y))
    fr, _ = frame_of(bitmaps, 5002, s(60) + 2 * s(0) + 4 * s(59))
    put(out, fr, "magenta", (x + 700, y))


def write_previews(directory, controls, bitmaps):
    os.makedirs(directory, exist_ok=True)
    compose("full", controls, bitmaps).save(os.path.join(directory, "full-1003.png"))
    compose("full", controls, bitmaps, outline=True).save(os.path.join(directory, "full-1003-outlines.png"))
    compose("full", controls, bitmaps, multi_mode=False, cover_position=0).save(os.path.join(directory, "full-1001.png"))
    compose("full", controls, bitmaps, multi_mode=False, cover_position=3, outline=True).save(
        os.path.join(directory, "full-1001-outlines.png"))
    compose("full", controls, bitmaps, about=True).save(os.path.join(directory, "full-about.png"))
    compose("compact", controls, bitmaps).save(os.path.join(directory, "compact-1004.png"))
    compose_learn_window(bitmaps).save(os.path.join(directory, "learn-window.png"))
    print("wrote previews to %s" % directory)


def compose_learn_window(bitmaps):
    """The MIDI-learn window at 3x: background, close button, state well, remove button, NRPN button,
    CC menu and the two range sliders, at the places the window gives them."""
    out = Image.new("RGB", (300, 130), (52, 56, 62))
    put(out, bitmaps[99005][0], "magenta", (10, 8))
    ox, oy = 10 + 4, 8 + 16   # the panel inside the window
    d = ImageDraw.Draw(out)
    d.text((10 + 66, 8 + 8), "MIDI Control Setup", fill=(255, 255, 255), anchor="mm")
    fr, _ = frame_of(bitmaps, 99004, 0)
    put(out, fr.crop((0, 0, 12, 12)), "magenta", (10 + 280 - 16, 8 + 2))
    d.text((ox + 8, ox + 8), "", fill=(255, 255, 255))
    d.text((ox + 8, oy + 12), "Learning:   Lfo1 Speed", fill=(255, 255, 255))
    d.text((ox + 12, oy + 32), "ASSIGNED", fill=(255, 255, 255))
    fr, _ = frame_of(bitmaps, 99002, 0)
    put(out, fr, "magenta", (ox + 133, oy + 28))
    fr, _ = frame_of(bitmaps, 99003, 1)
    put(out, fr, "magenta", (ox + 8, oy + 50))
    d.text((ox + 26, oy + 52), "Use NRPN", fill=(255, 255, 255))
    put(out, bitmaps[99006][0], "none", (ox + 8, oy + 68))
    put(out, bitmaps[99006][0], "none", (ox + 108, oy + 68))
    d.text((ox + 12, oy + 72), "MSB #2", fill=(255, 255, 255))
    d.text((ox + 112, oy + 72), "LSB #5", fill=(255, 255, 255))
    for sx, v, label in ((208, 0.1, "Min"), (238, 0.9, "Max")):
        put(out, bitmaps[99001][0], "none", (ox + sx, oy + 28))
        off = int((1 - v) * 52)
        put(out, bitmaps[99000][0], "magenta", (ox + sx + 5, oy + 28 + off + 1))
        d.text((ox + sx + 4, oy + 12), label, fill=(255, 255, 255))
    return out.resize((900, 390), Image.NEAREST)
