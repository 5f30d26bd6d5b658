#!/usr/bin/env python3
"""Draws the updater's icon, a 32 by 32, 32-bit image, and writes it as quorvane.ico.

A rounded square in the theme's primary blue with a white arrow pointing down into a
tray: "download and install". Run it again after changing the drawing; the .ico is
kept in the repository so that a build needs no Python.
"""
import pathlib
import struct

SIZE = 32
BLUE = (94, 124, 226)
WHITE = (255, 255, 255)


def inside_rounded_square(x, y, margin=1, radius=6):
    lo, hi = margin, SIZE - 1 - margin
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def is_arrow(x, y):
    shaft = 14 <= x <= 17 and 6 <= y <= 16
    head = 17 <= y <= 22 and abs(x - 15.5) <= 22 - y + 0.5
    tray = (24 <= y <= 25 and 8 <= x <= 23) or (20 <= y <= 25 and (8 <= x <= 9 or 22 <= x <= 23))
    return shaft or head or tray


def pixel(x, y):
    if not inside_rounded_square(x, y):
        return (0, 0, 0, 0)
    return (*(WHITE if is_arrow(x, y) else BLUE), 255)


def ico_bytes():
    rows = []
    for y in reversed(range(SIZE)):  # a DIB is stored bottom-up
        for x in range(SIZE):
            r, g, b, a = pixel(x, y)
            rows.append(struct.pack("<4B", b, g, r, a))
    xor = b"".join(rows)
    mask = bytes(SIZE * SIZE // 8)  # transparency comes from the alpha channel
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22)
    return directory + image


if __name__ == "__main__":
    (pathlib.Path(__file__).parent / "quorvane.ico").write_bytes(ico_bytes())
