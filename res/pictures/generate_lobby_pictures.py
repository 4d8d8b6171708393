#!/usr/bin/env python3
"""Draws the lobby's own interface pictures (cover, character, tabs, cards, icons, panels).

Run it from anywhere: python3 res/pictures/generate_lobby_pictures.py. Standard library only;
it shares the PNG writer and palette of generate_pictures.py.
"""
import math
import os

from generate_pictures import (GOLD, GOLD_DEEP, HERE, NIGHT_BOTTOM, NIGHT_TOP, PAPER, hex_rgb,
                               mix, rounded, write_png)

SEA = hex_rgb("#1d3557")
SEA_LIGHT = hex_rgb("#457b9d")
DUSK = hex_rgb("#e07a5f")
ROCK = hex_rgb("#14182b")
INK = hex_rgb("#1b1f3b")


def clear():
    return (0, 0, 0, 0)


def cover(x, y):
    """540 x 240: dusk over the sea, an island with a dark lighthouse and a far light."""
    w, h = 540, 240
    horizon = 150
    if y < horizon:
        t = y / horizon
        r, g, b = mix(NIGHT_TOP, mix(NIGHT_BOTTOM, DUSK, 0.55), t ** 1.6)
        # A few stars high up.
        for sx, sy in ((60, 20), (130, 45), (250, 18), (330, 60), (470, 30), (505, 80)):
            d = math.hypot(x - sx, y - sy)
            if d < 2.2:
                r, g, b = mix((r, g, b), (1, 1, 0.9), 1 - d / 2.2)
    else:
        t = (y - horizon) / (h - horizon)
        r, g, b = mix(SEA_LIGHT, SEA, t ** 0.7)
        # The last light of the sky on the water.
        glint = max(0, 1 - abs(x - 380) / 90) * max(0, 1 - t * 1.6)
        if int(y) % 6 < 2:
            r, g, b = mix((r, g, b), DUSK, glint * 0.6)
    # The island and its lighthouse.
    island = horizon + 8 - 30 * math.exp(-((x - 150) / 110) ** 2)
    if y > island and y < horizon + 30:
        return ROCK + (1,)
    if 138 < x < 162 and 62 < y < island:
        band = int((y - 62) / 14) % 2
        return (mix(PAPER, ROCK, 0.55) if band else mix(DUSK, ROCK, 0.4)) + (1,)
    if 132 < x < 168 and 52 < y <= 62:
        return ROCK + (1,)
    # The light that answers from the sea.
    d = math.hypot(x - 430, y - 142)
    if d < 10:
        return mix((r, g, b), GOLD, (1 - d / 10) ** 1.2) + (1,)
    return (r, g, b, 1)


def shade(x, y):
    """8 x 256: the cover fades into the page below it."""
    t = y / 256
    return NIGHT_TOP + (max(0, (t - 0.35) / 0.65) ** 1.4,)


def character(x, y):
    """190 x 310: Maëlle in a long coat, holding up a lantern."""
    cx = 95
    # Head and hair.
    if math.hypot(x - cx, y - 58) < 26:
        return hex_rgb("#f1c6a4") + (1,)
    if math.hypot(x - cx + 2, y - 50) < 31 and y < 62:
        return hex_rgb("#5b3a29") + (1,)
    if abs(x - cx - 8) < 22 and 50 < y < 120 and x > cx + 12:
        return hex_rgb("#5b3a29") + (1,)
    # Scarf.
    if 84 < y < 100 and abs(x - cx) < 28:
        return hex_rgb("#c1121f") + (1,)
    # Coat: widening towards the hem.
    if 96 < y < 290:
        half = 30 + (y - 96) * 0.22
        if abs(x - cx) < half:
            fold = 0.9 + 0.1 * math.cos((x - cx) / 7)
            base = hex_rgb("#2a9d8f")
            return (base[0] * fold, base[1] * fold, base[2] * fold, 1)
    # Boots.
    if 288 <= y < 306 and (abs(x - cx + 16) < 12 or abs(x - cx - 16) < 12):
        return ROCK + (1,)
    # Raised arm and lantern.
    ax0, ay0, ax1, ay1 = cx + 26, 112, cx + 62, 70
    t = max(0, min(1, ((x - ax0) * (ax1 - ax0) + (y - ay0) * (ay1 - ay0)) /
                   ((ax1 - ax0) ** 2 + (ay1 - ay0) ** 2)))
    if math.hypot(x - (ax0 + t * (ax1 - ax0)), y - (ay0 + t * (ay1 - ay0))) < 9:
        return hex_rgb("#238377") + (1,)
    d = math.hypot(x - (cx + 68), y - 50)
    if d < 14:
        return mix(GOLD, (1, 1, 0.9), 1 - d / 14) + (1,)
    if d < 34:
        return GOLD + (0.35 * (1 - (d - 14) / 20),)
    return clear()


def tab_full(x, y):
    w, h = 150, 110
    return (1, 1, 1, 1) if rounded(x, y, w, h, 26) else clear()


def tab_empty(x, y):
    w, h = 150, 110
    if not rounded(x, y, w, h, 26):
        return clear()
    if not rounded(x - 5, y - 5, w - 10, h - 10, 21):
        return (1, 1, 1, 1)
    return (1, 1, 1, 0.18)


def card(top, bottom, edge):
    def draw(x, y):
        w, h = 490, 120
        if not rounded(x, y, w, h, 18):
            return clear()
        if not rounded(x - 2, y - 2, w - 4, h - 4, 16):
            return edge
        return mix(top, bottom, y / h) + (0.94,)
    return draw


def icon_disc(inner):
    def draw(x, y):
        c = 64
        d = math.hypot(x - c, y - c)
        if d > 60:
            return clear()
        if d > 54:
            return GOLD + (1,)
        return inner(x - c, y - c)
    return draw


def play(x, y):
    # A triangle pointing right.
    if -18 < x < 28 and abs(y) < (28 - x) * 0.62:
        return GOLD + (1,)
    return INK + (0.9,)


def reset(x, y):
    d = math.hypot(x, y)
    angle = math.atan2(y, x)
    if 22 < d < 32 and not (-0.9 < angle < 0.2):
        return GOLD + (1,)
    # Arrow head at the gap.
    if 8 < x < 40 and -2 < y < 16 and y - 2 > (x - 24) * -0.9 and y - 2 > (x - 24) * 0.9 - 30:
        return GOLD + (1,) if abs(x - 27) < 14 - (y - 2) * 0.8 else INK + (0.9,)
    return INK + (0.9,)


def padlock(x, y):
    grey = hex_rgb("#9aa0b8")
    if -24 < x < 24 and -4 < y < 32 and rounded(x + 24, y + 4, 48, 36, 6):
        if math.hypot(x, y - 10) < 6 or (abs(x) < 2.5 and 10 < y < 22):
            return INK + (1,)
        return grey + (1,)
    d = math.hypot(x, y + 4)
    if 12 < d < 20 and y < -4:
        return grey + (1,)
    return INK + (0.9,)


def bar(colour):
    def draw(x, y):
        w, h = 400, 16
        return colour if rounded(x, y, w, h, 8) else clear()
    return draw


def pill(colour_top, colour_bottom, w, h):
    def draw(x, y):
        if not rounded(x, y, w, h, h / 2):
            return clear()
        return mix(colour_top, colour_bottom, y / h) + (1,)
    return draw


def panel(x, y):
    # Opaque: notices and panels stand over the cards and the cover, which must not show through.
    w, h = 450, 300
    if not rounded(x, y, w, h, 24):
        return clear()
    if not rounded(x - 3, y - 3, w - 6, h - 6, 21):
        return GOLD + (1,)
    return mix(INK, NIGHT_BOTTOM, y / h) + (1,)


def header(x, y):
    return mix(NIGHT_TOP, INK, y / 170) + (0.96,)


def segment_distance(px, py, ax, ay, bx, by):
    t = max(0, min(1, ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) /
                   ((bx - ax) ** 2 + (by - ay) ** 2)))
    return math.hypot(px - (ax + t * (bx - ax)), py - (ay + t * (by - ay)))


def arrow_up(x, y):
    """A chevron pointing up on a light disc: back to the top of the page."""
    c = 48
    if math.hypot(x - c, y - c) > 44:
        return clear()
    u, v = x - c, y - c
    d = min(segment_distance(u, v, -18, 10, 0, -10), segment_distance(u, v, 0, -10, 18, 10))
    if d < 5.5:
        return INK + (1,)
    return PAPER + (0.92,)


def gear(x, y):
    c = 48
    u, v = x - c, y - c
    d = math.hypot(u, v)
    angle = math.atan2(v, u)
    teeth = 36 + 6 * (1 if math.cos(angle * 8) > 0.3 else 0)
    if d < 14 or d > teeth:
        return clear()
    return PAPER + (1,)


def main():
    out = lambda name: os.path.join(HERE, name + ".png")  # noqa: E731
    write_png(out("lobby_cover"), 540, 240, cover, ss=2)
    write_png(out("cover_shade"), 8, 256, shade, ss=1)
    write_png(out("lobby_chara"), 190, 310, character, ss=3)
    write_png(out("tab_full"), 150, 110, tab_full, ss=3)
    write_png(out("tab_empty"), 150, 110, tab_empty, ss=3)
    write_png(out("card_background"), 490, 120,
              card(hex_rgb("#2b3a67"), hex_rgb("#1f2a4d"), GOLD + (0.85,)), ss=2)
    write_png(out("card_locked"), 490, 120,
              card(hex_rgb("#3a3d4f"), hex_rgb("#2a2c3a"), (0.6, 0.62, 0.7, 0.6)), ss=2)
    write_png(out("icon_continue"), 128, 128, icon_disc(play), ss=3)
    write_png(out("icon_reset"), 128, 128, icon_disc(reset), ss=3)
    write_png(out("icon_locked"), 128, 128, icon_disc(padlock), ss=3)
    write_png(out("progress_fill"), 400, 16, bar(GOLD + (1,)), ss=2)
    write_png(out("progress_track"), 400, 16, bar((1, 1, 1, 0.16)), ss=2)
    write_png(out("button_main"), 380, 66, pill(GOLD, GOLD_DEEP, 380, 66), ss=3)
    write_png(out("button_plain"), 380, 66, pill(hex_rgb("#3d4a7a"), INK, 380, 66), ss=3)
    write_png(out("panel"), 450, 300, panel, ss=2)
    write_png(out("header_bar"), 8, 170, header, ss=1)
    write_png(out("icon_top"), 96, 96, arrow_up, ss=3)
    write_png(out("icon_options"), 96, 96, gear, ss=3)


if __name__ == "__main__":
    main()
