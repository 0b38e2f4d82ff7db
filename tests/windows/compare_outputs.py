#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compares the outputs of the Linux and the Windows xcf-import run on the same files.

    compare_outputs.py LINUX_DIR WINDOWS_DIR

Both folders must hold the same files. PNG files must decode to the same pixels
(each decoded to RGBA, palettes and tRNS applied, every sample scaled to 16
bits), what the programs printed (.stdout, .stderr) must match once the CRLF
line ends of Windows' console streams are read as LF, and every other file
(PAM pictures, layers.json, exit codes) byte for byte.
Prints each difference; exits 0 when there is none, 1 otherwise.
"""
import os
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


class PngError(Exception):
    pass


def read_chunks(data):
    if not data.startswith(SIGNATURE):
        raise PngError("no PNG signature")
    pos = len(SIGNATURE)
    while pos + 12 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length:
            raise PngError("truncated chunk")
        if zlib.crc32(kind + body) != struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]:
            raise PngError("bad CRC in " + kind.decode("latin-1"))
        yield kind, body
        if kind == b"IEND":
            return
        pos += 12 + length
    raise PngError("no IEND")


def add_bytes(a, b):
    """Adds two equal-length byte strings byte by byte, modulo 256, in a few big-integer steps."""
    n = len(a)
    low7, top = int.from_bytes(b"\x7f" * n, "big"), int.from_bytes(b"\x80" * n, "big")
    x, y = int.from_bytes(a, "big"), int.from_bytes(b, "big")
    return (((x & low7) + (y & low7)) ^ ((x ^ y) & top)).to_bytes(n, "big")


def unfilter_line(kind, line, prev, bpp):
    if kind == 0:
        return bytes(line)
    if kind == 2:
        return add_bytes(line, prev)
    out = bytearray(line)
    if kind == 1:
        for i in range(bpp, len(out)):
            out[i] = (out[i] + out[i - bpp]) & 0xFF
    elif kind == 3:
        for i in range(len(out)):
            out[i] = (out[i] + (((out[i - bpp] if i >= bpp else 0) + prev[i]) >> 1)) & 0xFF
    elif kind == 4:
        for i in range(len(out)):
            a = out[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
            out[i] = (out[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
    else:
        raise PngError("unknown filter %d" % kind)
    return bytes(out)


def unfilter(raw, height, stride, bpp):
    rows, prev, pos = [], bytes(stride), 0
    for _ in range(height):
        line = raw[pos + 1:pos + 1 + stride]
        if len(line) != stride:
            raise PngError("short image data")
        prev = unfilter_line(raw[pos], line, prev, bpp)
        rows.append(prev)
        pos += 1 + stride
    return rows


def samples(line, depth, count):
    if depth == 8:
        return list(line[:count])
    if depth == 16:
        return [(line[2 * i] << 8) | line[2 * i + 1] for i in range(count)]
    per_byte, mask = 8 // depth, (1 << depth) - 1
    return [(line[i // per_byte] >> (8 - depth * (i % per_byte + 1))) & mask for i in range(count)]


def read_png(path):
    """The image as stored: (width, height, depth, colour type, PLTE, tRNS, unfiltered rows)."""
    with open(path, "rb") as f:
        data = f.read()
    header, palette, trns, idat = None, b"", b"", bytearray()
    for kind, body in read_chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat += body
    if header is None:
        raise PngError("no IHDR")
    width, height, depth, colour, _, _, interlace = header
    if colour not in CHANNELS or interlace != 0:
        raise PngError("colour type %d / interlace %d not read here" % (colour, interlace))
    channels = CHANNELS[colour]
    stride = (width * channels * depth + 7) // 8
    rows = unfilter(zlib.decompress(bytes(idat)), height, stride, max(1, channels * depth // 8))
    return width, height, depth, colour, palette, trns, rows


def to_rgba(png):
    """Every pixel as (red, green, blue, alpha), 16 bits each."""
    width, _, depth, colour, palette, trns, rows = png
    channels = CHANNELS[colour]
    top = (1 << depth) - 1
    transparent = list(struct.unpack(">%dH" % channels, trns[:2 * channels])) if colour in (0, 2) and trns else None
    pixels = []
    for line in rows:
        values = samples(line, depth, width * channels)
        for x in range(width):
            px = values[x * channels:(x + 1) * channels]
            if colour == 3:
                index = px[0]
                if 3 * index + 3 > len(palette):
                    raise PngError("index %d outside the palette" % index)
                alpha = trns[index] if index < len(trns) else 255
                pixels.append(tuple(v * 257 for v in palette[3 * index:3 * index + 3]) + (alpha * 257,))
                continue
            grey_or_rgb = px[:3] if colour in (2, 6) else px[:1] * 3
            if colour in (4, 6):
                alpha = px[-1] * 65535 // top
            else:
                alpha = 0 if px == transparent else 65535
            pixels.append(tuple(v * 65535 // top for v in grey_or_rgb) + (alpha,))
    return pixels


def decode(path):
    png = read_png(path)
    return png[0], png[1], to_rgba(png)


TEXT_SUFFIXES = (".stdout", ".stderr")


def files_under(top):
    found = set()
    for folder, _, names in os.walk(top):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), top))
    return found


def compare_png(a, b):
    pa, pb = read_png(a), read_png(b)
    if pa == pb:
        return None  # stored alike: the same pixels without expanding them
    (wa, ha), (wb, hb) = pa[:2], pb[:2]
    if (wa, ha) != (wb, hb):
        return "%dx%d against %dx%d pixels" % (wa, ha, wb, hb)
    ra, rb = to_rgba(pa), to_rgba(pb)
    if ra != rb:
        first = next(i for i in range(len(ra)) if ra[i] != rb[i])
        return "pixel (%d, %d) is %s against %s" % (first % wa, first // wa, ra[first], rb[first])
    return None


def compare_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        da, db = fa.read(), fb.read()
    if a.endswith(".png"):
        return compare_png(a, b)
    if a.endswith(TEXT_SUFFIXES):
        db = db.replace(b"\r\n", b"\n")
    if da == db:
        return None
    first = next((i for i in range(min(len(da), len(db))) if da[i] != db[i]), min(len(da), len(db)))
    return "%d against %d bytes, first difference at byte %d" % (len(da), len(db), first)


def main(args):
    if len(args) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    linux, windows = args
    linux_files, windows_files = files_under(linux), files_under(windows)
    problems = ["only from Linux: " + p for p in sorted(linux_files - windows_files)]
    problems += ["only from Windows: " + p for p in sorted(windows_files - linux_files)]
    for path in sorted(linux_files & windows_files):
        try:
            difference = compare_file(os.path.join(linux, path), os.path.join(windows, path))
        except (OSError, PngError, zlib.error) as err:
            difference = "unreadable: %s" % err
        if difference:
            problems.append("%s: %s" % (path, difference))
    for problem in problems:
        print(problem)
    print("%d files compared, %d differences" % (len(linux_files | windows_files), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
