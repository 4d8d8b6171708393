#!/usr/bin/env python3
"""Draws every picture of the demo series (small pixel art, standard library only).

Backgrounds are 270 x 240 pixels and shown at scale 4 (1080 x 960 canvas units); characters
are 32 x 64 shown at scale 5. Flat bands of colour keep the PNG files small.
Run from anywhere: python3 content/demo/tools/draw_pictures.py
"""
import math
import os
import random
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.dirname(HERE)
SERIES = os.path.join(DEMO, "series", "1")


class Canvas:
    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(fill) for _ in range(w * h)]

    def put(self, x, y, c):
        x, y = int(x), int(y)
        if 0 <= x < self.w and 0 <= y < self.h:
            p = self.px[y * self.w + x]
            a = c[3] / 255 if len(c) > 3 else 1.0
            if a >= 1.0 or p[3] == 0:
                p[:] = [c[0], c[1], c[2], c[3] if len(c) > 3 else 255]
            else:
                for i in range(3):
                    p[i] = round(p[i] * (1 - a) + c[i] * a)
                p[3] = max(p[3], c[3])

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, int(y0)), min(self.h, int(y1))):
            for x in range(max(0, int(x0)), min(self.w, int(x1))):
                self.put(x, y, c)

    def bands(self, y0, y1, top, bottom, steps):
        """Vertical gradient in flat steps."""
        for i in range(steps):
            t = i / max(1, steps - 1)
            c = tuple(round(top[k] + (bottom[k] - top[k]) * t) for k in range(3)) + (255,)
            a = y0 + (y1 - y0) * i // steps
            b = y0 + (y1 - y0) * (i + 1) // steps
            self.rect(0, a, self.w, b, c)

    def circle(self, cx, cy, r, c):
        for y in range(int(cy - r), int(cy + r) + 1):
            for x in range(int(cx - r), int(cx + r) + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def poly(self, pts, c):
        ys = [p[1] for p in pts]
        for y in range(max(0, int(min(ys))), min(self.h, int(max(ys)) + 1)):
            xs = []
            for i in range(len(pts)):
                (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % len(pts)]
                if (y0 <= y < y1) or (y1 <= y < y0):
                    xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for a, b in zip(xs[::2], xs[1::2]):
                for x in range(int(round(a)), int(round(b))):
                    self.put(x, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for i in range(n + 1):
            t = i / n
            self.put(round(x0 + (x1 - x0) * t), round(y0 + (y1 - y0) * t), c)

    def save(self, path):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for x in range(self.w):
                raw.extend(bytes(self.px[y * self.w + x]))
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        png += chunk(b"IEND", b"")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png)


W, H = 270, 240
INK = (28, 30, 46, 255)


def stars(c, n, seed, y1):
    rnd = random.Random(seed)
    for _ in range(n):
        c.put(rnd.randrange(c.w), rnd.randrange(y1), (240, 240, 210, rnd.choice((140, 200, 255))))


def sea(c, y0, top, bottom, seed, crest=(255, 255, 255, 60)):
    c.bands(y0, c.h, top, bottom, 6)
    rnd = random.Random(seed)
    for _ in range(40):
        x, y = rnd.randrange(c.w), rnd.randrange(y0 + 2, c.h)
        c.rect(x, y, x + rnd.randrange(4, 12), y + 1, crest)


def tower(c, x, base, top, width, lit=False):
    c.poly([(x - width, base), (x + width, base), (x + width * 0.7, top), (x - width * 0.7, top)],
           (236, 232, 222, 255))
    for k in range(3):
        y = base - (base - top) * (k * 2 + 1) / 7
        h = (base - top) / 7
        c.rect(x - width, y, x + width + 1, y + h, (178, 52, 48, 255))
    c.rect(x - width * 0.8, top - 8, x + width * 0.8 + 1, top, (60, 60, 70, 255))
    c.rect(x - width * 0.6, top - 7, x + width * 0.6 + 1, top - 1,
           (255, 224, 120, 255) if lit else (70, 84, 96, 255))
    c.poly([(x - width, top - 8), (x + width, top - 8), (x, top - 15)], (50, 50, 60, 255))


def harbour_dusk():
    c = Canvas(W, H)
    c.bands(0, 150, (255, 170, 110), (110, 80, 140), 8)
    c.circle(200, 130, 16, (255, 214, 150, 255))
    sea(c, 150, (70, 70, 120), (30, 34, 70), 1, (255, 190, 140, 90))
    c.poly([(190, 150), (270, 120), (270, 150)], (50, 40, 60, 255))
    tower(c, 245, 124, 92, 5)
    c.rect(0, 168, 120, 176, (90, 60, 44, 255))
    for x in range(6, 120, 22):
        c.rect(x, 176, x + 4, 240, (70, 46, 36, 255))
    c.poly([(40, 158), (110, 158), (102, 168), (48, 168)], (40, 48, 70, 255))
    c.rect(62, 146, 84, 158, (230, 226, 214, 255))
    c.rect(70, 136, 74, 146, (40, 40, 50, 255))
    return c


def ferry_deck():
    c = Canvas(W, H)
    c.bands(0, 120, (150, 170, 190), (200, 204, 206), 6)
    sea(c, 120, (70, 100, 130), (40, 64, 96), 2)
    c.poly([(150, 120), (175, 108), (220, 106), (250, 120)], (60, 70, 80, 255))
    tower(c, 214, 107, 94, 2)
    c.rect(0, 186, 270, 194, (120, 84, 56, 255))
    c.rect(0, 214, 270, 240, (110, 110, 116, 255))
    for x in range(0, 270, 30):
        c.rect(x, 194, x + 4, 214, (100, 70, 48, 255))
    return c


def lighthouse_night():
    c = Canvas(W, H)
    c.bands(0, 200, (14, 18, 44), (44, 52, 96), 7)
    stars(c, 90, 3, 150)
    c.circle(50, 40, 12, (236, 236, 210, 255))
    c.circle(55, 37, 11, (22, 28, 60, 255))
    c.poly([(0, 240), (0, 190), (90, 170), (200, 180), (270, 200), (270, 240)], (30, 36, 40, 255))
    tower(c, 140, 180, 60, 16)
    c.rect(120, 166, 132, 180, (90, 60, 40, 255))
    return c


def lamp_room(lit):
    c = Canvas(W, H)
    wall = (120, 96, 72) if lit else (56, 60, 76)
    c.bands(0, 180, wall, tuple(max(0, v - 30) for v in wall), 5)
    c.rect(0, 180, 270, 240, (92, 64, 44, 255) if lit else (52, 44, 40, 255))
    for x in range(0, 270, 27):
        c.rect(x, 180, x + 1, 240, (40, 30, 24, 255))
    c.circle(60, 70, 34, (200, 170, 110, 255) if lit else (30, 34, 40, 255))
    c.circle(60, 70, 30, (40, 60, 110, 255) if lit else (16, 22, 48, 255))
    stars(c, 0, 4, 0)
    c.rect(26, 69, 94, 71, (30, 30, 30, 255))
    c.rect(59, 36, 61, 104, (30, 30, 30, 255))
    glass = (255, 230, 150, 255) if lit else (120, 150, 160, 255)
    c.poly([(150, 40), (200, 40), (220, 90), (200, 150), (150, 150), (130, 90)], glass)
    for y in range(48, 150, 12):
        c.rect(136, y, 214, y + 2, (90, 110, 110, 255) if not lit else (230, 190, 90, 255))
    c.rect(150, 150, 200, 182, (70, 70, 80, 255))
    c.rect(20, 150, 90, 156, (110, 76, 48, 255))
    c.rect(24, 156, 30, 182, (90, 60, 40, 255))
    c.rect(80, 156, 86, 182, (90, 60, 40, 255))
    c.rect(40, 144, 64, 150, (140, 40, 40, 255))
    if lit:
        for r in range(60, 10, -10):
            c.circle(175, 95, r, (255, 220, 120, 28))
    return c


def stairs():
    c = Canvas(W, H)
    c.bands(0, 240, (150, 140, 126), (80, 74, 70), 6)
    for i in range(12):
        x0 = 20 + i * 20
        y0 = 220 - i * 16
        c.poly([(x0, y0), (x0 + 50, y0 - 6), (x0 + 50, y0 + 4), (x0, y0 + 10)], (110, 100, 90, 255))
        c.line(x0, y0, x0 + 50, y0 - 6, (60, 52, 48, 255))
    c.rect(230, 30, 246, 70, (30, 40, 80, 255))
    c.rect(237, 30, 239, 70, (80, 70, 60, 255))
    return c


def storm_gallery():
    c = Canvas(W, H)
    c.bands(0, 240, (20, 22, 34), (60, 62, 78), 6)
    rnd = random.Random(5)
    for _ in range(120):
        x, y = rnd.randrange(W + 40), rnd.randrange(H)
        c.line(x, y, x - 6, y + 12, (170, 180, 200, 110))
    c.line(200, 0, 186, 40, (240, 240, 255, 255))
    c.line(186, 40, 196, 60, (240, 240, 255, 255))
    c.line(196, 60, 176, 110, (240, 240, 255, 255))
    c.rect(0, 170, 270, 174, (20, 20, 24, 255))
    c.rect(0, 200, 270, 204, (20, 20, 24, 255))
    for x in range(0, 270, 18):
        c.rect(x, 170, x + 3, 240, (20, 20, 24, 255))
    return c


def village_morning():
    c = Canvas(W, H)
    c.bands(0, 140, (170, 210, 236), (236, 226, 200), 6)
    for i, (x, h, col) in enumerate([(10, 70, (230, 220, 200)), (80, 90, (210, 200, 180)),
                                     (160, 80, (236, 230, 214)), (220, 60, (220, 206, 190))]):
        c.rect(x, 190 - h, x + 60, 190, col + (255,))
        c.poly([(x - 6, 190 - h), (x + 66, 190 - h), (x + 30, 190 - h - 26)], (70, 80, 100, 255))
        c.rect(x + 22, 160, x + 38, 190, (90, 60, 40, 255))
        c.rect(x + 8, 200 - h, x + 20, 212 - h, (80, 110, 150, 255))
    c.rect(80, 110, 140, 122, (150, 60, 50, 255))
    c.rect(0, 190, 270, 240, (150, 146, 140, 255))
    for x in range(0, 270, 15):
        c.rect(x, 190, x + 1, 240, (120, 116, 110, 255))
    return c


def bakery():
    c = Canvas(W, H)
    c.bands(0, 170, (230, 200, 160), (200, 160, 120), 4)
    for y in (40, 80, 120):
        c.rect(10, y, 130, y + 5, (120, 80, 50, 255))
        for x in range(16, 124, 18):
            c.circle(x + 6, y - 6, 6, (200, 140, 70, 255))
    c.rect(150, 30, 250, 120, (150, 190, 220, 255))
    c.rect(198, 30, 202, 120, (110, 80, 60, 255))
    c.rect(150, 73, 250, 77, (110, 80, 60, 255))
    c.rect(0, 170, 270, 240, (120, 82, 54, 255))
    c.rect(0, 160, 270, 176, (150, 106, 70, 255))
    return c


def low_tide():
    c = Canvas(W, H)
    c.bands(0, 100, (150, 196, 230), (220, 230, 236), 5)
    c.bands(100, 240, (196, 180, 140), (150, 130, 100), 5)
    rnd = random.Random(7)
    for _ in range(14):
        x, y = rnd.randrange(W), rnd.randrange(120, 236)
        c.circle(x, y, rnd.randrange(4, 12), (110, 150, 170, 255))
    for _ in range(18):
        x, y = rnd.randrange(W), rnd.randrange(110, 236)
        c.circle(x, y, rnd.randrange(3, 8), (80, 76, 72, 255))
    c.poly([(130, 100), (150, 80), (200, 76), (230, 100)], (70, 80, 76, 255))
    c.rect(176, 62, 190, 80, (120, 116, 110, 255))
    c.poly([(172, 62), (194, 62), (183, 52)], (80, 70, 66, 255))
    return c


def sea_cave():
    c = Canvas(W, H)
    c.rect(0, 0, 270, 240, (26, 28, 34, 255))
    c.poly([(40, 240), (60, 90), (135, 40), (210, 90), (230, 240)], (60, 80, 96, 255))
    c.poly([(70, 240), (84, 120), (135, 80), (186, 120), (200, 240)], (100, 130, 150, 255))
    sea(c, 200, (50, 80, 100), (30, 50, 66), 8)
    c.rect(150, 170, 190, 196, (90, 70, 50, 255))
    c.rect(154, 166, 186, 170, (120, 96, 70, 255))
    return c


def dawn_sea():
    c = Canvas(W, H)
    c.bands(0, 150, (90, 110, 170), (255, 196, 150), 8)
    c.circle(135, 150, 26, (255, 230, 170, 255))
    sea(c, 150, (230, 170, 140), (70, 80, 120), 9, (255, 230, 200, 110))
    c.poly([(0, 150), (0, 110), (40, 104), (70, 150)], (40, 40, 56, 255))
    tower(c, 30, 108, 70, 6, lit=True)
    return c


# Characters: 32 x 64, drawn facing the reader.
def person(coat, hair, skin=(236, 196, 166), beard=None, hat=None, scarf=None, alpha=255):
    c = Canvas(32, 64)
    a = lambda col: col[:3] + (alpha,)
    c.poly([(8, 62), (24, 62), (26, 28), (6, 28)], a(coat + (255,)))
    c.rect(6, 28, 26, 34, a(coat + (255,)))
    c.rect(3, 30, 7, 50, a(coat + (255,)))
    c.rect(25, 30, 29, 50, a(coat + (255,)))
    c.circle(16, 16, 9, a(skin + (255,)))
    c.rect(7, 7, 25, 12, a(hair + (255,)))
    c.rect(6, 9, 9, 24, a(hair + (255,)))
    c.rect(23, 9, 26, 18, a(hair + (255,)))
    c.put(12, 16, a(INK))
    c.put(20, 16, a(INK))
    c.rect(14, 21, 19, 22, a((150, 80, 80, 255)))
    if beard:
        c.poly([(9, 18), (23, 18), (20, 28), (12, 28)], a(beard + (255,)))
    if hat:
        c.rect(6, 4, 26, 10, a(hat + (255,)))
        c.rect(4, 9, 28, 11, a(hat + (255,)))
    if scarf:
        c.rect(8, 26, 24, 30, a(scarf + (255,)))
    return c


def gull():
    c = Canvas(16, 10)
    c.poly([(0, 4), (8, 7), (16, 4), (8, 9)], (246, 246, 246, 255))
    c.line(0, 4, 8, 7, (80, 80, 90, 255))
    c.line(8, 7, 15, 4, (80, 80, 90, 255))
    return c


def glow(color, size=48):
    c = Canvas(size, size)
    for r in range(size // 2, 0, -3):
        c.circle(size / 2, size / 2, r, color + (40,))
    c.circle(size / 2, size / 2, size / 8, color + (255,))
    return c


def beam():
    c = Canvas(120, 24)
    c.poly([(0, 10), (120, 0), (120, 24), (0, 14)], (255, 236, 170, 90))
    return c


def lamp(on):
    c = Canvas(24, 32)
    c.rect(6, 26, 18, 30, (50, 50, 56, 255))
    c.rect(4, 8, 20, 26, (255, 220, 110, 255) if on else (90, 100, 110, 255))
    c.rect(4, 8, 20, 10, (50, 50, 56, 255))
    c.poly([(2, 8), (22, 8), (12, 0)], (50, 50, 56, 255))
    if on:
        c.circle(12, 17, 4, (255, 255, 220, 255))
    return c


def compass():
    c = Canvas(24, 24)
    c.circle(12, 12, 11, (180, 140, 60, 255))
    c.circle(12, 12, 9, (240, 232, 210, 255))
    c.poly([(11, 12), (13, 12), (12, 3)], (190, 40, 40, 255))
    c.poly([(11, 12), (13, 12), (12, 21)], (40, 40, 50, 255))
    return c


def letter():
    c = Canvas(28, 20)
    c.rect(0, 0, 28, 20, (236, 226, 200, 255))
    c.line(0, 0, 14, 11, (150, 130, 100, 255))
    c.line(27, 0, 14, 11, (150, 130, 100, 255))
    c.circle(14, 12, 3, (170, 40, 40, 255))
    return c


def boat():
    c = Canvas(48, 28)
    c.poly([(0, 16), (48, 16), (40, 26), (6, 26)], (110, 60, 40, 255))
    c.rect(22, 2, 24, 16, (70, 50, 40, 255))
    c.circle(30, 10, 3, (255, 220, 120, 255))
    return c


def bubble(fill, border, w=48, h=24, radius=6):
    c = Canvas(w, h)
    for y in range(h):
        for x in range(w):
            dx = max(radius - x, 0, x - (w - 1 - radius))
            dy = max(radius - y, 0, y - (h - 1 - radius))
            d = math.hypot(dx, dy)
            if d <= radius - 1.5:
                c.put(x, y, fill)
            elif d <= radius:
                c.put(x, y, border)
    return c


def card(fill, accent):
    c = Canvas(270, 68)
    c.rect(0, 0, 270, 68, (0, 0, 0, 0))
    inner = bubble(fill, accent, 262, 60, 10)
    for y in range(60):
        for x in range(262):
            p = inner.px[y * 262 + x]
            if p[3]:
                c.put(x + 4, y + 4, tuple(p))
    c.rect(14, 14, 18, 54, accent)
    return c


def banner():
    c = lighthouse_night()
    big = Canvas(270, 120)
    for y in range(120):
        for x in range(270):
            big.px[y * 270 + x] = list(c.px[(y + 80) * 270 + x])
    return big


def thumbnail():
    c = Canvas(96, 96)
    c.bands(0, 96, (14, 18, 44), (60, 70, 120), 5)
    stars(c, 20, 11, 60)
    c.poly([(0, 96), (0, 80), (96, 74), (96, 96)], (30, 36, 40, 255))
    tower(c, 48, 78, 26, 8, lit=True)
    return c


def main():
    art = os.path.join(SERIES, "art")
    backgrounds_1 = {
        "harbour_dusk": harbour_dusk(), "ferry_deck": ferry_deck(),
        "lighthouse_night": lighthouse_night(), "lamp_room": lamp_room(False),
        "stairs": stairs(), "storm_gallery": storm_gallery(),
        "village_morning": village_morning(), "bakery": bakery(),
    }
    backgrounds_2 = {
        "low_tide": low_tide(), "sea_cave": sea_cave(), "lamp_room_lit": lamp_room(True),
        "dawn_sea": dawn_sea(),
    }
    common = {
        "maelle": person((178, 52, 48), (50, 34, 30)),
        "yannick": person((230, 190, 60), (200, 200, 200), beard=(210, 210, 210), hat=(40, 60, 110)),
        "soizic": person((70, 120, 80), (236, 236, 236), skin=(226, 186, 160), scarf=(200, 170, 90)),
        "keeper": person((90, 120, 160), (200, 210, 220), beard=(200, 210, 220), hat=(60, 70, 90)),
        "gull": gull(), "light_blink": glow((255, 230, 140)), "beam": beam(),
        "lamp_off": lamp(False), "lamp_on": lamp(True), "compass": compass(),
        "letter": letter(), "boat": boat(),
        # Drawn wide, so that stretched over a slot's width the corners stay small.
        "bubble": bubble((250, 246, 236, 255), (60, 56, 70, 255), 192, 48),
        "bubble_night": bubble((24, 30, 56, 230), (150, 160, 200, 255), 192, 48),
        "note": bubble((240, 228, 196, 255), (140, 110, 70, 255), 192, 48, radius=4),
        "shade": bubble((10, 12, 24, 180), (10, 12, 24, 180), 192, 48),
        "choice_card": card((246, 240, 228, 255), (178, 52, 48, 255)),
        "choice_card_night": card((34, 40, 70, 255), (255, 214, 120, 255)),
    }
    for folder, pictures in (("common", common), ("season1", backgrounds_1),
                             ("season2", backgrounds_2)):
        for name, canvas in pictures.items():
            canvas.save(os.path.join(art, folder, name + ".png"))
    banner().save(os.path.join(SERIES, "pictures", "banner.png"))
    thumbnail().save(os.path.join(SERIES, "pictures", "thumbnail.png"))
    promo = Canvas(270, 90)
    promo.bands(0, 90, (40, 90, 70), (120, 180, 120), 5)
    promo.save(os.path.join(DEMO, "promo", "pellaway_background.png"))
    logo = Canvas(48, 48)
    logo.circle(24, 24, 22, (250, 240, 200, 255))
    logo.poly([(12, 34), (24, 10), (36, 34)], (60, 130, 90, 255))
    logo.save(os.path.join(DEMO, "promo", "pellaway_logo.png"))


if __name__ == "__main__":
    main()
