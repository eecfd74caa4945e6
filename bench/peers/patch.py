#!/usr/bin/env python3
"""The few-line Python a user would write instead of colorpatch: slurp, find, patch, exclusive
create.

    python3 patch.py RRGGBBAA INPUT OUTPUT
"""
import sys

SIGNATURE = bytes.fromhex("008000007364c600beb7ff00ff00200040ffff0000fa0000")

color, input_path, output_path = sys.argv[1:4]
with open(input_path, "rb") as f:
    data = f.read()
start = data.find(SIGNATURE)
if start < 0:
    print("color offset not found")
    sys.exit(2)
position = start + 20
whole = memoryview(data)
with open(output_path, "xb") as out:
    out.write(whole[:position])
    out.write(bytes.fromhex(color))
    out.write(whole[position + 4:])
print("all good")
