#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Cross-checks the committed samples against their reference exports.

For every samples/*.xcf this reads the file itself (header, image properties,
layer and channel records, RLE or zlib tiles of the first level; the newer
layout of versions 7 to 23 (those of GIMP 3 too) with its precision field, 64-bit offsets and wider
components) with a small reader written here, and checks that:
  * the header is version 0..3 or 7..23 and matches facts.json, and so do the
    precision, the compression, the canvas
    size, base type, resolution, colour map and every layer's and channel's
    name, size, offsets, stored opacity byte, mode, visibility, pixel type,
    group flag and nesting depth, in the same order;
  * every layer and channel has its PNG export, and each export holds exactly
    the pixels stored in the file, including the colour of pixels whose alpha
    is 0; pixels of other precisions are first taken to 8 bits as GIMP does
    (linear colour through the sRGB curve, alpha and channels linearly),
    within one level for components wider than a byte (indexed pixels are
    compared through the colour maps, and against
    layer-N-rgb.png, GIMP's export of an RGB copy, for the colour under
    alpha 0, which a palette PNG cannot keep);
  * composite.png has the canvas size, and flattened.png is an 8-bit RGBA
    PNG of the canvas size whose pixels of alpha 0 are 0,0,0,0;
  * every layer mask has its grey export mask-N.png, holding exactly the
    mask's stored values, and the apply-mask and floating-selection flags of
    the file agree with facts.json;
  * every file in compressed/ decompresses to the exact bytes of its sample.
Only the standard library is used.  Run: python3 samples/check-samples.py
"""
import bz2
import gzip
import json
import lzma
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TILE = 64

# property ids used here
PROP_END, PROP_COLORMAP, PROP_FLOATING_SELECTION, PROP_OPACITY, PROP_MODE, PROP_VISIBLE = 0, 1, 5, 6, 7, 8
PROP_APPLY_MASK, PROP_TEXT_LAYER_FLAGS = 11, 26
PROP_SHOW_MASKED, PROP_OFFSETS, PROP_COLOR, PROP_COMPRESSION, PROP_RESOLUTION = 14, 15, 16, 17, 19
PROP_GROUP_ITEM, PROP_ITEM_PATH, PROP_FLOAT_OPACITY = 29, 30, 33
COMPONENTS = {0: 3, 1: 4, 2: 1, 3: 2, 4: 1, 5: 2}
NEWER_VERSIONS = range(7, 24)


class Precision:
    """The header's precision code: component width, kind, transfer."""

    def __init__(self, code, version):
        family, transfer = divmod(code, 100)
        if family not in (1, 2, 3, 5, 6, 7) or transfer not in (0, 50):
            raise ValueError(f"precision code {code}")
        self.code = code
        self.bytes = {1: 1, 2: 2, 3: 4, 5: 2, 6: 4, 7: 8}[family]
        self.kind = {5: "e", 6: "f", 7: "d"}.get(family, "int")
        self.linear = transfer == 0
        self.order = ">" if version >= 12 else "<"

    def to_8bit(self, raw, count, components, has_alpha, coverage):
        """count pixels of raw components as 8-bit values, GIMP's way."""
        n = count * components
        if self.kind == "int":
            fmt = {1: "B", 2: "H", 4: "I"}[self.bytes]
            top = float((1 << (8 * self.bytes)) - 1)
            values = [v / top for v in struct.unpack(self.order + fmt * n, raw[:n * self.bytes])]
        else:
            values = list(struct.unpack(self.order + self.kind * n, raw[:n * self.bytes]))
        out = bytearray(n)
        for i, v in enumerate(values):
            alpha = has_alpha and i % components == components - 1
            if self.linear and not alpha and not coverage and v > 0:
                v = 12.92 * v if v <= 0.003130804954 else 1.055 * v ** (1 / 2.4) - 0.055
            out[i] = 0 if math.isnan(v) or v <= 0 else 255 if v >= 1 else int(math.floor(v * 255 + 0.5))
        return bytes(out)


class Reader:
    def __init__(self, data, offset_bytes=4):
        self.d = data
        self.offset_bytes = offset_bytes

    def u32(self, p):
        return struct.unpack_from(">I", self.d, p)[0]

    def offset(self, p):
        return struct.unpack_from(">Q" if self.offset_bytes == 8 else ">I", self.d, p)[0]

    def props(self, p):
        out = {}
        while True:
            t, n = struct.unpack_from(">II", self.d, p)
            p += 8
            if t == PROP_END:
                return out, p
            out[t] = self.d[p:p + n]
            p += n

    def string(self, p):
        n = self.u32(p)
        s = self.d[p + 4:p + 4 + n]
        return (s[:-1].decode("utf-8") if n else ""), p + 4 + n

    def pointers(self, p):
        out = []
        while True:
            v = self.offset(p)
            p += self.offset_bytes
            if v == 0:
                return out, p
            out.append(v)

    def rle_tile(self, p, w, h, bpp):
        """Returns the tile's pixels as bytes, interleaved (w*h*bpp)."""
        n = w * h
        planes = []
        for _ in range(bpp):
            plane = bytearray()
            while len(plane) < n:
                c = self.d[p]
                p += 1
                if c >= 128:
                    if c == 128:
                        count = struct.unpack_from(">H", self.d, p)[0]
                        p += 2
                    else:
                        count = 256 - c
                    plane += self.d[p:p + count]
                    p += count
                else:
                    if c == 127:
                        count = struct.unpack_from(">H", self.d, p)[0]
                        p += 2
                    else:
                        count = c + 1
                    plane += bytes([self.d[p]]) * count
                    p += 1
            if len(plane) != n:
                raise ValueError("RLE run overflows the tile")
            planes.append(plane)
        out = bytearray(n * bpp)
        for k in range(bpp):
            out[k::bpp] = planes[k]
        return bytes(out)

    def zlib_tile(self, p, w, h, bpp):
        inflater = zlib.decompressobj()
        out = inflater.decompress(self.d[p:p + TILE * TILE * bpp * 3 // 2], w * h * bpp + 1)
        if len(out) != w * h * bpp or not inflater.eof:
            raise ValueError("zlib tile does not inflate to its size")
        return out

    def pixels(self, hier_ptr, compression):
        w, h, bpp = struct.unpack_from(">III", self.d, hier_ptr)
        levels, _ = self.pointers(hier_ptr + 12)
        lw, lh = struct.unpack_from(">II", self.d, levels[0])
        tiles, _ = self.pointers(levels[0] + 8)
        tx, ty = -(-lw // TILE), -(-lh // TILE)
        if (lw, lh) != (w, h) or len(tiles) != tx * ty:
            raise ValueError("level size or tile count does not match the hierarchy")
        if compression not in (1, 2):
            raise ValueError(f"compression {compression}, expected RLE or zlib")
        decode = self.rle_tile if compression == 1 else self.zlib_tile
        buf = bytearray(w * h * bpp)
        for i, tp in enumerate(tiles):
            x0, y0 = (i % tx) * TILE, (i // tx) * TILE
            tw, th = min(TILE, w - x0), min(TILE, h - y0)
            t = decode(tp, tw, th, bpp)
            for row in range(th):
                dst = ((y0 + row) * w + x0) * bpp
                buf[dst:dst + tw * bpp] = t[row * tw * bpp:(row + 1) * tw * bpp]
        return w, h, bpp, bytes(buf)


def mask_pixels(r, d, p, compression):
    """A layer mask is stored as a channel: size, name, properties, hierarchy."""
    _, q = r.string(p + 8)
    _, q = r.props(q)
    return r.pixels(r.offset(q), compression)


def read_xcf(path):
    d = open(path, "rb").read()
    if d[:9] != b"gimp xcf " or d[13] != 0:
        raise ValueError("not an XCF header")
    version = 0 if d[9:13] == b"file" else int(d[10:13])
    newer = version in NEWER_VERSIONS
    r = Reader(d, 8 if version >= 11 else 4)
    w, h, base = struct.unpack_from(">III", d, 14)
    precision = Precision(r.u32(26), version) if newer else Precision(150, version)
    props, p = r.props(30 if newer else 26)
    layer_ptrs, p = r.pointers(p)
    chan_ptrs, _ = r.pointers(p)
    img = {"version": version, "width": w, "height": h, "base_type": base,
           "precision": precision,
           "compression": props.get(PROP_COMPRESSION, b"\x01")[0]}
    if PROP_RESOLUTION in props:
        img["dpi"] = struct.unpack(">ff", props[PROP_RESOLUTION])
    if PROP_COLORMAP in props:
        cm = props[PROP_COLORMAP]
        n = struct.unpack_from(">I", cm)[0]
        img["colormap"] = [list(cm[4 + 3 * i:7 + 3 * i]) for i in range(n)]
    img["layers"] = []
    for lp in layer_ptrs:
        lw, lh, lt = struct.unpack_from(">III", d, lp)
        name, q = r.string(lp + 12)
        lprops, q = r.props(q)
        hier = r.offset(q)
        mask_ptr = r.offset(q + r.offset_bytes)
        ox, oy = struct.unpack(">ii", lprops.get(PROP_OFFSETS, b"\0" * 8))
        path = lprops.get(PROP_ITEM_PATH, b"")
        img["layers"].append({
            "name": name, "width": lw, "height": lh, "type": lt,
            "offset_x": ox, "offset_y": oy,
            "opacity_byte": struct.unpack(">I", lprops[PROP_OPACITY])[0],
            "float_opacity": (struct.unpack(">f", lprops[PROP_FLOAT_OPACITY])[0]
                              if PROP_FLOAT_OPACITY in lprops else None),
            "mode": struct.unpack(">I", lprops.get(PROP_MODE, b"\0" * 4))[0],
            "visible": struct.unpack(">I", lprops.get(PROP_VISIBLE, b"\0" * 4))[0] == 1,
            "is_group": PROP_GROUP_ITEM in lprops,
            "depth": max(len(path) // 4 - 1, 0),
            "pixels": r.pixels(hier, img["compression"]),
            "has_mask": mask_ptr != 0,
            "apply_mask": struct.unpack(">I", lprops.get(PROP_APPLY_MASK, b"\0" * 4))[0] == 1,
            "is_floating": PROP_FLOATING_SELECTION in lprops,
            "mask_pixels": mask_pixels(r, d, mask_ptr, img["compression"]) if mask_ptr else None,
        })
    img["channels"] = []
    for cp in chan_ptrs:
        cw, ch = struct.unpack_from(">II", d, cp)
        name, q = r.string(cp + 8)
        cprops, q = r.props(q)
        img["channels"].append({
            "name": name, "width": cw, "height": ch,
            "opacity_byte": struct.unpack(">I", cprops[PROP_OPACITY])[0],
            "visible": struct.unpack(">I", cprops.get(PROP_VISIBLE, b"\0" * 4))[0] == 1,
            "color": list(cprops.get(PROP_COLOR, b"\0\0\0")),
            "show_masked": struct.unpack(">I", cprops.get(PROP_SHOW_MASKED, b"\0" * 4))[0] == 1,
            "pixels": r.pixels(r.offset(q), img["compression"]),
        })
    return img


def read_png(path):
    """Returns (width, height, rows of RGBA or GA/G tuples) for 8-bit or palette PNGs."""
    d = open(path, "rb").read()
    if d[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    p, idat, plte, trns = 8, b"", None, None
    while p < len(d):
        n, t = struct.unpack_from(">I4s", d, p)
        body = d[p + 8:p + 8 + n]
        if t == b"IHDR":
            w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif t == b"PLTE":
            plte = [tuple(body[i:i + 3]) for i in range(0, n, 3)]
        elif t == b"tRNS":
            trns = body
        elif t == b"IDAT":
            idat += body
        p += 12 + n
    if interlace or (depth != 8 and ctype != 3):
        raise ValueError(f"unsupported PNG (depth {depth}, interlace {interlace})")
    chans = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    bits = depth * chans
    stride = (w * bits + 7) // 8
    bpp = max(1, bits // 8)
    raw = zlib.decompress(idat)
    prev = bytearray(stride)
    rows = []
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                pr = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pr) & 255
        prev = line
        if ctype == 3:
            per = 8 // depth
            idx = [(line[x // per] >> (8 - depth * (x % per + 1))) & ((1 << depth) - 1)
                   for x in range(w)]
            rows.append([plte[i] + ((trns[i] if trns and i < len(trns) else 255),) for i in idx])
        else:
            rows.append([tuple(line[x * chans:(x + 1) * chans]) for x in range(w)])
    return w, h, rows, ctype


def xcf_rows(pixels, ltype, colormap, precision, coverage=False):
    w, h, bpp, buf = pixels
    components = bpp // precision.bytes
    buf = precision.to_8bit(buf, w * h, components, ltype in (1, 3, 5), coverage)
    bpp = components
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            px = buf[(y * w + x) * bpp:(y * w + x + 1) * bpp]
            if ltype in (4, 5):
                rgb = tuple(colormap[px[0]]) if px[0] < len(colormap) else None
                row.append((rgb + (px[1] if ltype == 5 else 255,)) if rgb else ("bad index", px[0]))
            else:
                row.append(tuple(px))
        rows.append(row)
    return rows


def compare_pixels(what, xrows, prows, errors, levels=0):
    def apart(a, b):
        if len(a) != len(b) or isinstance(a[0], str):
            return True
        return any(abs(u - v) > levels for u, v in zip(a, b))
    bad = [(x, y, xv, pv) for y, (xr, pr) in enumerate(zip(xrows, prows))
           for x, (xv, pv) in enumerate(zip(xr, pr)) if xv != pv and apart(xv, pv)]
    if bad:
        x, y, xv, pv = bad[0]
        errors.append(f"{what}: {len(bad)} pixels differ, first at ({x},{y}): file {xv}, PNG {pv}")


def check_sample(xcf_path, errors):
    name = os.path.basename(xcf_path)[:-4]
    exp = os.path.join(HERE, "expected", name)
    facts = json.load(open(os.path.join(exp, "facts.json"), encoding="utf-8"))
    img = read_xcf(xcf_path)
    e = lambda msg: errors.append(f"{name}: {msg}")

    if not 0 <= img["version"] <= 3 and img["version"] not in NEWER_VERSIONS:
        e(f"header version {img['version']} is not 0..3 or 7..23")
    for key in ("version", "width", "height", "base_type"):
        if img[key] != facts[key]:
            e(f"{key}: file {img[key]}, facts {facts[key]}")
    precision = img["precision"]
    if precision.code != facts["precision"]:
        e(f"precision: file {precision.code}, facts {facts['precision']}")
    if img["compression"] != facts.get("compression", 1):
        e(f"compression: file {img['compression']}, facts {facts.get('compression')}")
    # GIMP's 8-bit view of wider components may round the other way
    levels = 0 if precision.bytes == 1 else 1
    dpi = img.get("dpi", (72.0, 72.0))
    if abs(dpi[0] - facts["dpi_x"]) > 1e-3 or abs(dpi[1] - facts["dpi_y"]) > 1e-3:
        e(f"resolution: file {dpi}, facts {facts['dpi_x']}x{facts['dpi_y']}")
    if img.get("colormap") != facts["colormap"]:
        e("colour map differs from facts")
    colormap = img.get("colormap", [])

    if len(img["layers"]) != len(facts["layers"]):
        e(f"{len(img['layers'])} layers in the file, {len(facts['layers'])} in facts")
    for i, (fl, jl) in enumerate(zip(img["layers"], facts["layers"])):
        for key in ("name", "width", "height", "type", "offset_x", "offset_y",
                    "opacity_byte", "mode", "visible", "is_group", "depth"):
            if fl[key] != jl[key]:
                e(f"layer {i} {key}: file {fl[key]!r}, facts {jl[key]!r}")
        if fl["float_opacity"] is not None and abs(fl["float_opacity"] * 100 - jl["opacity"]) > 1e-3:
            e(f"layer {i} float opacity {fl['float_opacity']} vs facts {jl['opacity']}")
        if fl["pixels"][2] != COMPONENTS[fl["type"]] * precision.bytes:
            e(f"layer {i}: {fl['pixels'][2]} bytes per pixel for type {fl['type']}")
        png = os.path.join(exp, jl["export"])
        if not os.path.isfile(png):
            e(f"layer {i}: no export {jl['export']}")
            continue
        pw, ph, prows, _ = read_png(png)
        if (pw, ph) != (fl["width"], fl["height"]):
            e(f"layer {i}: export is {pw}x{ph}, layer {fl['width']}x{fl['height']}")
            continue
        xrows = xcf_rows(fl["pixels"], fl["type"], colormap, precision)
        if fl["type"] in (4, 5):
            # a palette PNG has one transparent entry: colour under alpha 0 is
            # lost there, so compare it only where alpha is not 0 ...
            mask = lambda rows: [[px if px[3] else None for px in r] for r in rows]
            compare_pixels(f"{name} layer {i} ({fl['name']}) palette export",
                           mask(xrows), mask(prows), errors)
            # ... and completely against the RGB copy's export
            rgb = os.path.join(exp, jl.get("export_rgb", "missing"))
            if not os.path.isfile(rgb):
                e(f"layer {i}: no RGB export")
                continue
            _, _, prows, _ = read_png(rgb)
            if fl["type"] == 4:
                prows = [[px + (255,) for px in r] for r in prows]
        compare_pixels(f"{name} layer {i} ({fl['name']})", xrows, prows, errors, levels)

        for key in ("has_mask", "is_floating"):
            if key in jl and fl[key] != jl[key]:
                e(f"layer {i} {key}: file {fl[key]!r}, facts {jl[key]!r}")
        if fl["has_mask"] and "has_mask" in jl:
            if fl["apply_mask"] != jl["apply_mask"]:
                e(f"layer {i} apply_mask: file {fl['apply_mask']!r}, facts {jl['apply_mask']!r}")
            mpng = os.path.join(exp, jl.get("mask", "missing"))
            if not os.path.isfile(mpng):
                e(f"layer {i}: no mask export")
            else:
                mw, mh, mrows, mtype = read_png(mpng)
                if mtype != 0 or (mw, mh) != (fl["width"], fl["height"]):
                    e(f"layer {i}: mask export is {mw}x{mh} colour type {mtype}")
                else:
                    compare_pixels(f"{name} layer {i} ({fl['name']}) mask",
                                   xcf_rows(fl["mask_pixels"], 2, colormap, precision, coverage=True),
                                   mrows, errors, levels)

    if len(img["channels"]) != len(facts["channels"]):
        e(f"{len(img['channels'])} channels in the file, {len(facts['channels'])} in facts")
    for i, (fc, jc) in enumerate(zip(img["channels"], facts["channels"])):
        for key in ("name", "width", "height", "opacity_byte", "visible", "color", "show_masked"):
            if fc[key] != jc[key]:
                e(f"channel {i} {key}: file {fc[key]!r}, facts {jc[key]!r}")
        png = os.path.join(exp, jc["export"])
        if not os.path.isfile(png):
            e(f"channel {i}: no export {jc['export']}")
            continue
        pw, ph, prows, ctype = read_png(png)
        if ctype != 0 or (pw, ph) != (fc["width"], fc["height"]):
            e(f"channel {i}: export is {pw}x{ph} colour type {ctype}")
            continue
        # a channel is coverage: linear at every precision
        compare_pixels(f"{name} channel {i} ({fc['name']})",
                       xcf_rows(fc["pixels"], 2, colormap, precision, coverage=True), prows, errors, levels)

    comp = os.path.join(exp, facts["composite"])
    if not os.path.isfile(comp):
        e("no composite export")
    else:
        cw, chh, _, _ = read_png(comp)
        if (cw, chh) != (img["width"], img["height"]):
            e(f"composite is {cw}x{chh}, canvas {img['width']}x{img['height']}")
    flat = os.path.join(exp, "flattened.png")
    if not os.path.isfile(flat):
        e("no flattened.png")
    else:
        fw, fh, frows, ftype = read_png(flat)
        if ftype != 6 or (fw, fh) != (img["width"], img["height"]):
            e(f"flattened.png is {fw}x{fh} colour type {ftype}, canvas {img['width']}x{img['height']}")
        elif any(px[3] == 0 and px != (0, 0, 0, 0) for row in frows for px in row):
            e("flattened.png keeps colour under alpha 0")


def check_compressed(errors):
    folder = os.path.join(HERE, "compressed")
    if not os.path.isdir(folder):
        return []
    opener = {".gz": gzip.decompress, ".bz2": bz2.decompress, ".xz": lzma.decompress}
    names = sorted(os.listdir(folder))
    for f in names:
        sample, ext = os.path.splitext(f)
        if ext not in opener or not sample.endswith(".xcf"):
            errors.append(f"compressed/{f}: not NAME.xcf.gz, .xcf.bz2 or .xcf.xz")
            continue
        inner = opener[ext](open(os.path.join(folder, f), "rb").read())
        original = os.path.join(HERE, sample)
        if not os.path.isfile(original) or open(original, "rb").read() != inner:
            errors.append(f"compressed/{f}: does not hold the bytes of {sample}")
    return names


def main():
    errors = []
    files = sorted(f for f in os.listdir(HERE) if f.endswith(".xcf"))
    if not files:
        errors.append("no samples/*.xcf found")
    for f in files:
        try:
            check_sample(os.path.join(HERE, f), errors)
        except Exception as ex:  # a broken file or export is a failure, not a crash
            errors.append(f"{f}: {type(ex).__name__}: {ex}")
    compressed = check_compressed(errors)
    for msg in errors:
        print("FAIL", msg)
    if errors:
        sys.exit(1)
    print(f"samples consistent: {', '.join(files)}; {len(compressed)} compressed copies")


if __name__ == "__main__":
    main()
