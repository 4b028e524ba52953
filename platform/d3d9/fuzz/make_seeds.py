#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_image into the folder given: small valid
DDS and BMP files in the target's input form (a selector byte, even for
DDS and odd for BMP, then the file without its magic)."""
import os
import struct
import sys


def dds(width, height, mips, fourcc=0, bits=32, cube=False, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)):
    pf_flags = 0x4 if fourcc else (0x41 if masks[3] else 0x40)
    pf = struct.pack('<8I', 32, pf_flags, fourcc, 0 if fourcc else bits, *(masks if not fourcc else (0, 0, 0, 0)))
    caps2 = 0xFE00 if cube else 0
    header = struct.pack('<7I', 124, 0x1007 | (0x20000 if mips > 1 else 0), height, width, 0, 0, mips)
    header += b'\0' * 44 + pf + struct.pack('<5I', 0x1000, caps2, 0, 0, 0)
    payload = b''
    for _face in range(6 if cube else 1):
        for level in range(max(1, mips)):
            w, h = max(1, width >> level), max(1, height >> level)
            if fourcc in (0x31545844,):  # DXT1
                size = ((w + 3) // 4) * ((h + 3) // 4) * 8
            elif fourcc in (0x33545844, 0x35545844):  # DXT3, DXT5
                size = ((w + 3) // 4) * ((h + 3) // 4) * 16
            elif fourcc == 114:  # R32F
                size = w * h * 4
            elif fourcc == 113:  # A16B16G16R16F
                size = w * h * 8
            else:
                size = w * h * bits // 8
            payload += bytes((i * 37 + level) & 0xFF for i in range(size))
    return b'\0' + header + payload


def bmp(width, height, bits, palette=0):
    pitch = (width * bits + 31) // 32 * 4
    offset = 54 + palette * 4
    pixels = bytes((i * 11) & 0xFF for i in range(pitch * abs(height)))
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 0, len(pixels), 2835, 2835, palette, 0)
    pal = bytes((i * 3) & 0xFF for i in range(palette * 4))
    body = struct.pack('<IHHI', 14 + 40 + len(pal) + len(pixels), 0, 0, offset) + info + pal + pixels
    return b'\1' + body


seeds = {
    'dds_argb_mips': dds(8, 4, 4),
    'dds_rgb565': dds(4, 4, 1, bits=16, masks=(0xF800, 0x07E0, 0x001F, 0)),
    'dds_dxt1': dds(8, 8, 2, fourcc=0x31545844),
    'dds_dxt5': dds(4, 4, 1, fourcc=0x35545844),
    'dds_r32f_cube': dds(4, 4, 1, fourcc=114, cube=True),
    'dds_half4': dds(2, 2, 2, fourcc=113),
    'bmp_24': bmp(3, 2, 24),
    'bmp_32_topdown': bmp(2, -2, 32),
    'bmp_8_palette': bmp(5, 3, 8, palette=16),
    'bmp_4_palette': bmp(7, 2, 4, palette=16),
    'bmp_1_palette': bmp(9, 2, 1, palette=2),
}
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
