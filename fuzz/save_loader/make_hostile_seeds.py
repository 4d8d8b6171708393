#!/usr/bin/env python3
"""Writes the hostile seeds of the save loader's fuzz target from the plain profile seed.

Each seed starts with the entry byte (0 profile file, 2 profile stream; see the target), then
a profile rewritten into a form that once cost the loader gigabytes or was read wrongly: a
list capacity of 2^31 - 1 filled by one run of nulls, with two or all entries counted, a null
inside a list, a map key twice, a map declaring 2^31 - 1 pairs, DEFLATE bombs and random bytes.
Run from anywhere: python3 fuzz/save_loader/make_hostile_seeds.py
"""
import os
import random
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
PROFILE = open(os.path.join(HERE, "user_stream"), "rb").read()[1:]


def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def write(name, entry, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(bytes([entry]) + data)


def string_record(ident, text):
    return b"\x06" + struct.pack("<i", ident) + bytes([len(text)]) + text


def with_tags(capacity, items, size):
    """The first list of tags ("x", "y", a run of two nulls) replaced."""
    s = PROFILE
    x = s.index(b"\x01x")
    array = x - 5 - 9
    assert s[array] == 17
    end = s.index(b"\x0d\x02", x) + 2
    return (s[:array + 5] + struct.pack("<i", capacity) + items + struct.pack("<i", size) +
            s[end + 4:])


def ident_of(text):
    at = PROFILE.index(bytes([len(text)]) + text)
    assert PROFILE[at - 5] == 6
    return struct.unpack("<i", PROFILE[at - 4:at])[0]


def key_twice():
    """The second episode's key refers to the first one's string."""
    z, a = ident_of(b"z"), ident_of(b"a")
    s = bytearray(PROFILE)
    ref = b"\x09" + struct.pack("<i", a)
    at = -1
    while True:
        at = PROFILE.index(ref, at + 1)
        if PROFILE[at - 9] == 1:  # a pair object pointing back to its class, then its key
            break
    s[at + 1:at + 5] = struct.pack("<i", z)
    return bytes(s)


def huge_map():
    s = PROFILE
    single = b"\x00\x01\x00\x00\x00\x01\x00\x00\x00"  # Single, rank 1, length 1
    at = s.index(single)
    return s[:at + 5] + struct.pack("<i", 0x7FFFFFFF) + s[at + 9:]


xy = string_record(100, b"x") + string_record(101, b"y")
run = b"\x0e" + struct.pack("<i", 0x7FFFFFFF - 2)
cases = {
    "hostile_list_null_run": with_tags(0x7FFFFFFF, xy + run, 2),
    "hostile_list_null_run_counted": with_tags(0x7FFFFFFF, xy + run, 0x7FFFFFFF),
    "hostile_list_null_inside": with_tags(
        4, string_record(100, b"x") + b"\x0a" + string_record(101, b"y") + b"\x0d\x01", 3),
    "hostile_map_key_twice": key_twice(),
    "hostile_map_huge_length": huge_map(),
}
for name, stream in cases.items():
    write(name + "_stream", 2, stream)
    write(name + "_file", 0, deflate(stream))

header = b"\x00" + struct.pack("<iiii", 1, -1, 1, 0)
write("hostile_bomb_zeros_file", 0, deflate(bytes(8 << 20)))
write("hostile_bomb_long_string_file", 0,
      deflate(header + b"\x06" + struct.pack("<i", 1) + b"\x80\x80\x80\xa0\x01" + bytes(8 << 20)))
rng = random.Random(20)
write("hostile_random_file", 0, bytes(rng.randrange(256) for _ in range(8192)))
