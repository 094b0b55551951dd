#!/usr/bin/env python3
"""check_box_lines.py SCREEN.png X Y WIDTH HEIGHT: reads the lines of the message box at that place on
the screen (runs of pixel rows that hold letters, from its text's left edge to its right edge, above its
button: its title, then the lines of its text) and prints how far right each line's letters reach and how
wide its first word is. Fails when a line of the text other than its last ends where the next line's first
word would still have fitted beside it, within the widest line: there the box broke again a line that was
fitted to it."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_key import read_png  # noqa: E402

# The box draws its text 90 pixels right of its left edge; its button stands above its last twentieth,
# 28 pixels high. Letters are light (the look's text colour, green 224); the background (43) and the
# warning icon (57) are not. A blank between two words leaves at least this many columns without a letter.
TEXT_LEFT, BUTTON_HEIGHT, LIGHT, BLANK = 90, 28, 120, 4


def lines_of(path, left, top, width, height):
    pixel = read_png(path)
    bottom = top + int(height * 0.95) - BUTTON_HEIGHT - 4
    columns = range(left + TEXT_LEFT, left + width - 10)
    lines, current = [], None
    for y in range(top + 8, bottom):
        ink = {x - left - TEXT_LEFT for x in columns if pixel(x, y)[1] > LIGHT}
        if ink:
            current = current or set()
            current |= ink
        elif current is not None:
            lines.append(current)
            current = None
    if current is not None:
        lines.append(current)
    return lines


def first_word(ink):
    """Where the line's first word ends: before its first run of BLANK columns without a letter."""
    x, end = min(ink), max(ink)
    while x <= end:
        if all(column not in ink for column in range(x, x + BLANK)):
            return x
        x += 1
    return end + 1


def main(path, left, top, width, height):
    lines = lines_of(path, int(left), int(top), int(width), int(height))
    for ink in lines:
        print(f"{path}: a line from {min(ink)} to {max(ink)} pixels, its first word to {first_word(ink)}")
    text = lines[1:]
    if not text:
        print(f"{path}: no text below the title")
        return False
    widest = max(max(ink) for ink in text)
    again = 0
    for ink, following in zip(text, text[1:]):
        room = widest - max(ink)
        word = first_word(following) - min(following)
        # A margin of two blanks more for the measure by pixels.
        if word + 3 * BLANK < room:
            print(f"{path}: a line ends at {max(ink)} of {widest} pixels, where the next one's first word "
                  f"({word} pixels) would fit: broken again")
            again += 1
    return again == 0


sys.exit(0 if main(*sys.argv[1:6]) else 1)
