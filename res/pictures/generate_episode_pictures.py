#!/usr/bin/env python3
"""Draws the episode screen's interface pictures into this folder: bubbles, the choice slot's
header, option and share pill, the end panel and its buttons, the tap hint and the icons.

Run it from anywhere: python3 res/pictures/generate_episode_pictures.py (standard library only).
Each picture is drawn at about the size it is shown at, so that stretching keeps corners round.
"""
import math
import os

from generate_pictures import HERE, hex_rgb, mix, rounded, write_png

PAPER = hex_rgb("#fbf6ea")
PAPER_EDGE = hex_rgb("#d8c8a4")
INK = hex_rgb("#2a2233")
GOLD = hex_rgb("#f2c14e")
GOLD_DEEP = hex_rgb("#c9822b")
NIGHT = hex_rgb("#141a36")
NIGHT_LIGHT = hex_rgb("#27305c")
AMBER = hex_rgb("#f4e3b5")
AMBER_EDGE = hex_rgb("#b4894a")


def card(w, h, radius, fill, edge, border, shadow=0, top=None):
    """A rounded card with a border and an optional soft shadow below it."""
    radius = min(radius, (h - shadow) / 2, w / 2)

    def pixel(x, y):
        inner_h = h - shadow
        if rounded(x, y, w, inner_h, radius):
            if not rounded(x - border, y - border, w - 2 * border, inner_h - 2 * border,
                           max(1, radius - border)):
                return edge + (1,)
            colour = fill if top is None else mix(top, fill, y / inner_h)
            return colour + (1,)
        if shadow and rounded(x, y - shadow, w, inner_h, radius):
            return (0, 0, 0, 0.28)
        return (0, 0, 0, 0)
    return pixel


def tap_hint(x, y):
    c = 80
    d = math.hypot(x - c, y - c)
    if 52 <= d <= 62:
        return PAPER + (0.9,)
    if d < 26:
        return GOLD + (1,)
    if d < 36:
        return PAPER + (0.35,)
    return (0, 0, 0, 0)


def chevron(x, y, down=True):
    """A thick chevron pointing down (or up) on a 64 grid."""
    if not down:
        y = 64 - y
    cx, top = 32, 20
    # Two strokes from the tips to the point at (32, 44).
    for sx in (12, 52):
        ax, ay, bx, by = sx, top, cx, 44
        t = max(0, min(1, ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) /
                       ((bx - ax) ** 2 + (by - ay) ** 2)))
        px, py = ax + t * (bx - ax), ay + t * (by - ay)
        if math.hypot(x - px, y - py) < 5.5:
            return PAPER + (1,)
    return (0, 0, 0, 0)


def home(x, y):
    """A house outline on a 96 grid, on a dark round."""
    c = 48
    if math.hypot(x - c, y - c) > 46:
        return (0, 0, 0, 0)
    roof = abs(x - c) * 0.8 + 22 <= y <= abs(x - c) * 0.8 + 30 and abs(x - c) < 30
    walls = (26 <= x <= 70 and 44 <= y <= 72) and not (32 <= x <= 64 and 44 <= y <= 66)
    door = 43 <= x <= 53 and 54 <= y <= 72
    if roof or walls or door:
        return PAPER + (1,)
    return NIGHT + (0.72,)


def bell(x, y):
    """A bell on a 96 grid, on a dark round (the notification prompts)."""
    c = 48
    if math.hypot(x - c, y - c) > 46:
        return (0, 0, 0, 0)
    dome = math.hypot(x - c, y - 44) <= 16 and y <= 44
    body = 44 <= y <= 64 and abs(x - c) <= 16 + (y - 44) * 0.35
    rim = 64 <= y <= 68 and abs(x - c) <= 26
    clapper = math.hypot(x - c, y - 73) <= 5
    knob = math.hypot(x - c, y - 26) <= 4
    if dome or body or rim or clapper or knob:
        return PAPER + (1,)
    return NIGHT + (0.72,)


def close(x, y):
    """A cross on a 96 grid, on a dark round: closes what it stands on."""
    c = 48
    if math.hypot(x - c, y - c) > 46:
        return (0, 0, 0, 0)
    u, v = (x - c + y - c) / math.sqrt(2), (x - c - (y - c)) / math.sqrt(2)
    if (abs(u) <= 5 and abs(v) <= 24) or (abs(v) <= 5 and abs(u) <= 24):
        return PAPER + (1,)
    return NIGHT + (0.72,)


def main():
    pictures = {
        "ep_bubble": (512, 256, card(512, 256, 56, PAPER, PAPER_EDGE, 5)),
        "ep_bubble_info": (512, 256, card(512, 256, 18, AMBER, AMBER_EDGE, 6)),
        "ep_option": (1000, 300, card(1000, 300, 60, PAPER, GOLD_DEEP, 7, shadow=10,
                                      top=hex_rgb("#fffdf6"))),
        "ep_header": (940, 160, card(940, 160, 80, NIGHT, GOLD, 6, top=NIGHT_LIGHT)),
        "ep_percent": (200, 76, card(200, 76, 38, INK, GOLD, 4)),
        "ep_end_panel": (1000, 514, card(1000, 514, 64, NIGHT, GOLD, 6, shadow=12,
                                         top=NIGHT_LIGHT)),
        "ep_button": (760, 140, card(760, 140, 70, GOLD, GOLD_DEEP, 6, shadow=8,
                                     top=hex_rgb("#f8d77e"))),
        "ep_button_alt": (760, 140, card(760, 140, 70, NIGHT_LIGHT, PAPER, 4, shadow=8)),
        "ep_tap": (160, 160, tap_hint),
        "ep_chevron_down": (64, 64, lambda x, y: chevron(x, y, True)),
        "ep_home": (96, 96, home),
        "ep_bell": (96, 96, bell),
        "ep_close": (96, 96, close),
    }
    for name, (w, h, pixel) in pictures.items():
        write_png(os.path.join(HERE, name + ".png"), w, h, pixel, ss=2)


if __name__ == "__main__":
    main()
