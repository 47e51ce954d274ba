#!/usr/bin/env python3
"""Writes the Calendar's small pictures: resources/calendar.ico (16x16, 16 colours) and
resources/calendar.gif (16x16 GIF89a). Both are drawn from the same pixel rows below.

Run from the repository root: python3 scripts/make_calendar_pictures.py
"""
import struct
import sys
from pathlib import Path

# The 16-colour VGA palette, in its usual order.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
# '.' is transparent: the icon's mask hides it, the GIF marks index 13 as transparent.
INDEX = {'.': 13, 'k': 0, 'g': 8, 'r': 9, 'b': 12, 'w': 15}
ROWS = [
    "................",
    "...k.......k....",
    ".rrkrrrrrrrkrrr.",
    ".rrrrrrrrrrrrrr.",
    ".rrrrrrrrrrrrrr.",
    ".wwwwwwwwwwwwwwg",
    ".wkkwkkwkkwkkwwg",
    ".wwwwwwwwwwwwwwg",
    ".wkkwkkwbbwkkwwg",
    ".wwwwwwwwwwwwwwg",
    ".wkkwkkwkkwkkwwg",
    ".wwwwwwwwwwwwwwg",
    ".wkkwkkwkkwwwwwg",
    ".wwwwwwwwwwwwwwg",
    ".ggggggggggggggg",
    "................",
]
SIZE = 16
GIF_TRANSPARENT = 13


def pixels():
    assert len(ROWS) == SIZE and all(len(r) == SIZE for r in ROWS)
    return [[INDEX[c] for c in row] for row in ROWS]


def make_ico():
    px = pixels()
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(SIZE)):  # DIB rows run bottom-up
        row = px[y]
        for x in range(0, SIZE, 2):
            a = 0 if ROWS[y][x] == '.' else row[x]
            b = 0 if ROWS[y][x + 1] == '.' else row[x + 1]
            xor.append((a << 4) | b)
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (1 if ROWS[y][x] == '.' else 0)
        mask += struct.pack('>H', bits) + b'\0\0'  # rows padded to 32 bits
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + palette + bytes(xor) + bytes(mask)
    icondir = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return icondir + entry + image


def lzw_literal_codes(indices, min_code_size):
    """Every pixel as a literal code, with a clear code often enough that the code width never
    grows: simple, valid and small enough for 256 pixels."""
    clear = 1 << min_code_size
    end = clear + 1
    width = min_code_size + 1
    codes = []
    for i, v in enumerate(indices):
        if i % 8 == 0:
            codes.append(clear)
        codes.append(v)
    codes.append(end)
    out = bytearray()
    acc = 0
    nbits = 0
    for c in codes:
        acc |= c << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def lzw_decode(data, min_code_size):
    clear = 1 << min_code_size
    end = clear + 1
    width = min_code_size + 1
    table = [[i] for i in range(clear)] + [None, None]
    out = []
    prev = None
    pos = 0
    total = len(data) * 8
    while pos + width <= total:
        code = 0
        for k in range(width):
            bit = (data[(pos + k) // 8] >> ((pos + k) % 8)) & 1
            code |= bit << k
        pos += width
        if code == clear:
            table = [[i] for i in range(clear)] + [None, None]
            width = min_code_size + 1
            prev = None
            continue
        if code == end:
            return out
        if code < len(table):
            entry = table[code]
            if prev is not None:
                table.append(prev + [entry[0]])
        else:
            entry = prev + [prev[0]]
            table.append(entry)
        out += entry
        prev = entry
        if len(table) == (1 << width) and width < 12:
            width += 1
    raise ValueError('no end code')


def make_gif():
    px = [v for row in pixels() for v in row]
    min_code_size = 4
    data = lzw_literal_codes(px, min_code_size)
    assert lzw_decode(data, min_code_size) == px, 'LZW round trip failed'
    out = bytearray(b'GIF89a')
    out += struct.pack('<HHBBB', SIZE, SIZE, 0x80 | (3 << 4) | 3, 0, 0)
    out += b''.join(bytes(c) for c in PALETTE)
    out += bytes([0x21, 0xF9, 4, 0x01, 0, 0, GIF_TRANSPARENT, 0])  # transparency
    out += b'\x2c' + struct.pack('<HHHHB', 0, 0, SIZE, SIZE, 0)
    out.append(min_code_size)
    for i in range(0, len(data), 255):
        block = data[i:i + 255]
        out.append(len(block))
        out += block
    out.append(0)
    out.append(0x3B)
    return bytes(out)


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    (root / 'resources' / 'calendar.ico').write_bytes(make_ico())
    (root / 'resources' / 'calendar.gif').write_bytes(make_gif())


if __name__ == '__main__':
    main()
