#!/usr/bin/env python3
"""Draws the reader's own interface pictures (splash, loading bar, spinner) into this folder.

Run it from anywhere: python3 res/pictures/generate_pictures.py. Only the standard library is
used; each picture is supersampled 4x4 for smooth edges. The ambiance clip is written to
res/audio/ambiance.wav the same way.
"""
import math
import os
import struct
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 4  # samples per pixel side


def write_png(path, width, height, pixel, ss=SS):
    """pixel(x, y) -> (r, g, b, a) floats 0..1, sampled ss x ss times a pixel, y from the top."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(ss):
                for sx in range(ss):
                    r, g, b, a = pixel(x + (sx + 0.5) / ss, y + (sy + 0.5) / ss)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = ss * ss
            a = acc[3] / n
            if a > 0:
                rgb = [acc[i] / acc[3] for i in range(3)]
            else:
                rgb = [0, 0, 0]
            rows.extend(int(round(max(0, min(1, v)) * 255)) for v in rgb + [a])

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def hex_rgb(h):
    return tuple(int(h[i:i + 2], 16) / 255 for i in (1, 3, 5))


NIGHT_TOP = hex_rgb("#101634")
NIGHT_BOTTOM = hex_rgb("#3b1f4f")
GOLD = hex_rgb("#f2c14e")
GOLD_DEEP = hex_rgb("#d9902f")
PAPER = hex_rgb("#f6efe0")


STARS = ((70, 100, 4.5), (400, 60, 5.5), (475, 230, 3.5), (150, 300, 4), (300, 170, 3),
         (40, 440, 3), (500, 400, 4.5), (235, 40, 3.5), (520, 620, 3), (25, 700, 3.5))


def background(x, y):
    """540 x 960: a night sky from deep blue to violet with a few soft stars."""
    r, g, b = mix(NIGHT_TOP, NIGHT_BOTTOM, y / 960)
    for sx, sy, s in STARS:
        d = math.hypot(x - sx, y - sy)
        if d < s:
            r, g, b = mix((r, g, b), (1, 1, 0.9), (1 - d / s) ** 1.5)
    return (r, g, b, 1)


def rounded(x, y, w, h, radius):
    """Signed inside test of a rounded rectangle; True when inside."""
    cx = min(max(x, radius), w - radius)
    cy = min(max(y, radius), h - radius)
    return math.hypot(x - cx, y - cy) <= radius


BAR_W, BAR_H = 760, 48  # the bar's size in canvas units, so its round ends stay round


def bar_frame(x, y):
    if not rounded(x, y, BAR_W, BAR_H, BAR_H / 2):
        return (0, 0, 0, 0)
    if not rounded(x - 4, y - 4, BAR_W - 8, BAR_H - 8, BAR_H / 2 - 4):
        return PAPER + (0.9,)
    return (0.05, 0.05, 0.12, 0.75)


def bar_fill(x, y):
    w, h = BAR_W - 12, BAR_H - 12
    if not rounded(x, y, w, h, h / 2):
        return (0, 0, 0, 0)
    return mix(GOLD, GOLD_DEEP, y / h) + (1,)


def spinner(x, y):
    c = 64
    d = math.hypot(x - c, y - c)
    if d < 44 or d > 60:
        return (0, 0, 0, 0)
    # Head at the top, tail fading anticlockwise behind it (it turns clockwise).
    angle = math.atan2(x - c, c - y) % (2 * math.pi)  # 0 at the top, growing clockwise
    tail = 1 - angle / (2 * math.pi)
    return PAPER + (0.45 + 0.55 * (1 - tail),)


def logo(x, y):
    x, y = x * 256 / 520, y * 256 / 520  # drawn on a 256 grid, written at 520
    c = 128
    d = math.hypot(x - c, y - c)
    if d > 120:
        return (0, 0, 0, 0)
    # A crescent moon over an open book.
    moon = d < 96 and math.hypot(x - c - 34, y - c + 26) > 80
    bx, by = x - c, y - c - 40
    book = abs(bx) < 84 and 0 < by < 52 - abs(bx) * 0.18 and abs(bx) > 3
    if book:
        page = 0.92 + 0.08 * math.cos(bx / 9)
        return (PAPER[0] * page, PAPER[1] * page, PAPER[2] * page, 1)
    if moon:
        return GOLD + (1,)
    return (1, 1, 1, 0.08)


def ambiance(path, seconds=6.0, rate=22050):
    """A soft looping pad: partials that fit the loop exactly so it joins without a click."""
    partials = [(110.0, 0.30), (164.8333, 0.18), (220.0, 0.14), (277.1667, 0.08), (329.6667, 0.06)]
    frames = bytearray()
    n = int(seconds * rate)
    for i in range(n):
        t = i / rate
        v = 0.0
        for k, (hz, amp) in enumerate(partials):
            hz = round(hz * seconds) / seconds
            swell = 0.75 + 0.25 * math.sin(2 * math.pi * (k + 1) * t / seconds)
            v += amp * swell * math.sin(2 * math.pi * hz * t)
        frames += struct.pack("<h", int(max(-1, min(1, v * 0.5)) * 32767))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def main():
    write_png(os.path.join(HERE, "splash_background.png"), 540, 960, background, ss=1)
    write_png(os.path.join(HERE, "bar_frame.png"), BAR_W, BAR_H, bar_frame, ss=2)
    write_png(os.path.join(HERE, "bar_fill.png"), BAR_W - 12, BAR_H - 12, bar_fill, ss=2)
    write_png(os.path.join(HERE, "spinner.png"), 128, 128, spinner)
    write_png(os.path.join(HERE, "logo.png"), 520, 520, logo, ss=2)
    audio = os.path.join(HERE, "..", "audio")
    os.makedirs(audio, exist_ok=True)
    ambiance(os.path.join(audio, "ambiance.wav"))


if __name__ == "__main__":
    main()
