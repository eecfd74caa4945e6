#!/usr/bin/env python3
"""Writes a benchmark input of one shape with the signature near its end, and the copy that a
patch with COLOR must give.

    make_input.py SHAPE SIZE COLOR INPUT EXPECTED

SHAPE is random (bytes from a fixed seed), zeros, or near_misses (back to back, the signature's
first 23 bytes and then a wrong one). The signature starts 1000 bytes before the end's last 24.
"""
import random
import sys

SIGNATURE = bytes.fromhex("008000007364c600beb7ff00ff00200040ffff0000fa0000")
CHUNK = 64 << 20
TAIL = 1000


def shape_chunks(shape, size):
    """The shape's bytes, in chunks, `size` of them in all."""
    if shape == "random":
        generator = random.Random(20240611)
        left = size
        while left:
            n = min(CHUNK, left)
            yield generator.randbytes(n)
            left -= n
    elif shape == "zeros":
        left = size
        zeros = bytes(CHUNK)
        while left:
            n = min(CHUNK, left)
            yield zeros[:n]
            left -= n
    elif shape == "near_misses":
        near_miss = SIGNATURE[:23] + b"\x01"
        block = near_miss * (CHUNK // len(near_miss))
        left = size
        while left:
            n = min(len(block), left)
            yield block[:n]
            left -= n
    else:
        sys.exit(f"unknown shape {shape}")


def main():
    shape, size, color, input_path, expected_path = sys.argv[1:6]
    size = int(size)
    start = size - len(SIGNATURE) - TAIL
    if start < 0:
        sys.exit("the size leaves no room for the signature")
    with open(input_path, "wb") as f:
        for chunk in shape_chunks(shape, size):
            f.write(chunk)
        f.seek(start)
        f.write(SIGNATURE)
    with open(input_path, "rb") as src, open(expected_path, "wb") as dst:
        while chunk := src.read(CHUNK):
            dst.write(chunk)
        dst.seek(start + 20)
        dst.write(bytes.fromhex(color))
    print(start)


main()
