#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Regenerates the sample XCF files in samples/ and GIMP's reference exports in
# samples/expected/<sample>/ (one PNG per layer, layer mask and channel,
# composite.png, flattened.png, facts.json; indexed images also get
# layer-N-rgb.png), and the compressed copies in samples/compressed/.  Needs
# GIMP 2.10 (gimp-console-2.10) and python3; the gimp3 group needs root and
# ../../shared/gimp3.sh (GIMP3_SH).  CI does not run this; the generated files
# are committed.
#
#   make-samples.sh [all|legacy|newer|extended|gimp3|flattened|compressed|facts]
# legacy: the version 0..3 files of make-samples.scm; newer: the version 7..13
# files of make-newer-samples.scm, which start their zlib files from the zlib
# XCF of the shared corpus ($XCF_CORPUS_DIR, default ../../shared/corpus/xcftools
# from here); extended: groups, masks, text, floating selections and every
# layer mode (make-extended-samples.scm); gimp3: files saved by GIMP 3
# (make-gimp3-samples.scm, run through gimp3.sh).  A partial run replaces only
# the samples it makes.
# flattened: GIMP's flattened.png of every committed sample, without
# rebuilding the samples (GIMP 2.10 for the files it opens, GIMP 3 for the
# others); compressed: GIMP's .xcf.gz, .xcf.bz2 and .xcf.xz of every committed
# sample, each checked to hold the sample's exact bytes; facts: every
# committed sample loaded again, its facts.json checked against what GIMP
# reports and completed with the keys it lacks.  "all" makes every sample
# (the GIMP 3 ones only as root), then the compressed copies.
#
# The noise plug-ins pick their own seeds, so a new run gives different bytes
# for photo.xcf: always commit the XCF files together with their exports.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"

if ! command -v gimp-console-2.10 >/dev/null 2>&1; then
    echo "gimp-console-2.10 not found: installing gimp" >&2
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends gimp
fi

part="${1:-all}"
case "$part" in
    all|legacy|newer|extended|gimp3|flattened|compressed|facts) ;;
    *) echo "usage: $0 [all|legacy|newer|extended|gimp3|flattened|compressed|facts]" >&2; exit 2 ;;
esac
wants() { [ "$part" = all ] || [ "$part" = "$1" ]; }
gimp3_sh="${GIMP3_SH:-$here/../../shared/gimp3.sh}"
make_gimp3=false
if [ "$part" = gimp3 ] || { [ "$part" = all ] && [ "$(id -u)" = 0 ] && [ -x "$gimp3_sh" ]; }; then
    make_gimp3=true
elif [ "$part" = all ]; then
    echo "not root or no $gimp3_sh: keeping the committed GIMP 3 samples" >&2
fi
seed="${XCF_CORPUS_DIR:-$here/../../shared/corpus/xcftools}/zlib.xcf"
if wants newer; then
    if [ ! -f "$seed" ]; then
        echo "no zlib seed file at $seed (set XCF_CORPUS_DIR)" >&2
        exit 1
    fi
    seed="$(cd "$(dirname "$seed")" && pwd)/zlib.xcf"
fi

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

# runs the Script-Fu read from standard input in GIMP 2.10 (with its fonts,
# for the text sample), after the helpers of the .scm files; fails unless GIMP wrote every file named by $@ in the
# stage folder and logged no error
gimp210() {
    { cat make-samples.scm make-newer-samples.scm make-extended-samples.scm -; printf '(gimp-quit 0)\n'; } |
        gimp-console-2.10 -i -d -b - >"$stage/gimp.log" 2>&1 || true
    local f
    for f in "$@"; do
        if [ ! -f "$stage/$f" ] || grep -q 'Error:' "$stage/gimp.log"; then
            echo "GIMP did not finish ($f); its log:" >&2
            cat "$stage/gimp.log" >&2
            exit 1
        fi
    done
}

# the committed samples GIMP 2.10 opens (versions up to 13), as Scheme strings
samples_for_gimp210() {
    local f v
    for f in ./*.xcf; do
        v="$(head -c 13 "$f" | tail -c 4)"
        if [ "$v" = file ] || [ "$((10#${v#v}))" -le 13 ]; then
            printf '"%s" ' "$(basename "$f" .xcf)"
        fi
    done
}

if wants legacy || wants newer || wants extended; then
    echo "running GIMP 2.10 (batch mode)..." >&2
    done_files=()
    {
        if wants legacy; then printf '(make-all "%s")\n' "$stage"; fi
        if wants newer; then printf '(make-newer-all "%s" "%s")\n' "$stage" "$seed"; fi
        if wants extended; then printf '(make-extended-all "%s")\n' "$stage"; fi
    } >"$stage/run.scm"
    wants legacy && done_files+=(done)
    wants newer && done_files+=(done-newer)
    wants extended && done_files+=(done-extended)
    gimp210 "${done_files[@]}" <"$stage/run.scm"
fi
# runs make-gimp3-samples.scm and then the Script-Fu read from standard input
# in GIMP 3, with $stage/gimp3 seen as /data; fails unless GIMP 3 wrote the
# file named by $1 there and noted no error
gimp3() {
    mkdir -p "$stage/gimp3"
    cat make-gimp3-samples.scm - >"$stage/gimp3.scm"
    timeout 900 "$gimp3_sh" "$stage/gimp3.scm" "$stage/gimp3" >"$stage/gimp3.log" 2>&1 || true
    # a GIMP 3 that had to be stopped may leave the folder mounted in its root
    local data="${GIMP3_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/gimp3-root}/data"
    if mountpoint -q "$data" 2>/dev/null; then sleep 1; umount "$data" || true; fi
    if [ ! -f "$stage/gimp3/$1" ] || [ -f "$stage/gimp3/errors.txt" ]; then
        echo "GIMP 3 did not finish ($1); its log and errors:" >&2
        cat "$stage/gimp3.log" "$stage/gimp3/errors.txt" >&2 2>/dev/null
        exit 1
    fi
    rm -f "$stage/gimp3/$1"
}

if $make_gimp3; then
    echo "running GIMP 3 (batch mode, through $gimp3_sh)..." >&2
    printf '(make-gimp3-all "/data")\n' | gimp3 done-gimp3
    mkdir -p compressed
    for f in "$stage"/gimp3/*.xcf.gz "$stage"/gimp3/*.xcf.bz2 "$stage"/gimp3/*.xcf.xz; do
        [ -f "$f" ] || continue
        b="$(basename "$f")"
        case "$b" in
            *.gz) inner="$(gzip -dc "$f" | sha256sum)" ;;
            *.bz2) inner="$(bzip2 -dc "$f" | sha256sum)" ;;
            *.xz) inner="$(xz -dc "$f" | sha256sum)" ;;
        esac
        if [ "$inner" = "$(sha256sum <"$stage/gimp3/${b%.*}")" ]; then
            mv "$f" compressed/
        else
            # GIMP 3 does not write every file it loaded again byte for byte
            # (layer effects): compress the file itself instead
            echo "GIMP 3's $b does not hold the bytes of ${b%.*}: compressing the file itself" >&2
            case "$b" in
                *.gz) gzip -9nc "$stage/gimp3/${b%.*}" ;;
                *.bz2) bzip2 -9c "$stage/gimp3/${b%.*}" ;;
                *.xz) xz -9c "$stage/gimp3/${b%.*}" ;;
            esac >"compressed/$b"
            rm -f "$f"
        fi
    done
    mv "$stage"/gimp3/* "$stage"/
    # GIMP 2.10's picture of the GIMP 3 files it opens
    names=""
    for f in "$stage"/gimp3-*.xcf; do
        v="$(head -c 13 "$f" | tail -c 4)"
        if [ "$v" = file ] || [ "$((10#${v#v}))" -le 13 ]; then
            names="$names\"$(basename "$f" .xcf)\" "
        fi
    done
    if [ -n "$names" ]; then
        printf '(make-flattened-all "%s" "%s" (list %s))\n' "$stage" "$stage" "$names" |
            gimp210 done-flattened
    fi
fi
if [ "$part" = facts ]; then
    echo "running GIMP 2.10 (facts of the committed samples)..." >&2
    cp ./*.xcf "$stage/"
    printf '(for-each (lambda (n) (record-sample "%s" n)) (list %s))\n(make-flattened-all "%s" "%s" (list))\n' \
        "$stage" "$(samples_for_gimp210)" "$stage" "$stage" | gimp210 done-flattened
    if ls ./gimp3-*.xcf >/dev/null 2>&1 && [ "$(id -u)" = 0 ] && [ -x "$gimp3_sh" ]; then
        echo "running GIMP 3 (facts of its files)..." >&2
        mkdir -p "$stage/gimp3"
        cp ./gimp3-*.xcf "$stage/gimp3/"
        names="$(for f in ./gimp3-*.xcf; do printf '"%s" ' "$(basename "$f" .xcf)"; done)"
        printf '(for-each (lambda (n) (record-sample "/data" n)) (list %s))\n(done "/data" "done-gimp3-facts")\n' \
            "$names" | gimp3 done-gimp3-facts
        mv "$stage"/gimp3/* "$stage"/
    fi
    rm -f "$stage"/*.flattened.png "$stage"/*.flattened-gimp3.png
fi
if [ "$part" = flattened ]; then
    echo "running GIMP 2.10 (flattened pictures)..." >&2
    printf '(make-flattened-all "%s" "%s" (list %s))\n' "$stage" "$here" "$(samples_for_gimp210)" |
        gimp210 done-flattened
    if ls ./gimp3-*.xcf >/dev/null 2>&1 && [ "$(id -u)" = 0 ] && [ -x "$gimp3_sh" ]; then
        echo "running GIMP 3 (flattened pictures of the files only it opens)..." >&2
        mkdir -p "$stage/gimp3"
        names=""
        for f in ./gimp3-*.xcf; do
            v="$(head -c 13 "$f" | tail -c 4)"
            if [ "$v" != file ] && [ "$((10#${v#v}))" -gt 13 ]; then
                cp "$f" "$stage/gimp3/"
                names="$names\"$(basename "$f" .xcf)\" "
            fi
        done
        printf '(make-gimp3-flattened-all "/data" (list %s))\n' "$names" | gimp3 done-gimp3-flattened
        for f in "$stage"/gimp3/*.flattened-gimp3.png; do
            [ -f "$f" ] || continue
            cp "$f" "$stage/$(basename "$f" .flattened-gimp3.png).flattened.png"
        done
    fi
fi

mkdir -p expected

python3 - "$stage" "$here" "$part" <<'PY'
import importlib.util, json, math, os, shutil, struct, sys, zlib

stage, here, part = sys.argv[1], sys.argv[2], sys.argv[3]
# the facts group records the committed samples again: it checks every fact
# they already have and adds only what is new (keys, mask exports)
recheck = part == "facts"

TYPE_NAMES = ["RGB", "RGBA", "GRAY", "GRAYA", "INDEXED", "INDEXEDA"]
BASE_NAMES = ["RGB", "GRAY", "INDEXED"]
MODE_NAMES = {
    0: "normal-legacy", 1: "dissolve", 3: "multiply-legacy", 4: "screen-legacy",
    6: "difference-legacy", 7: "addition-legacy", 8: "subtract-legacy",
    9: "darken-only-legacy", 10: "lighten-only-legacy", 11: "hsv-hue-legacy",
    12: "hsv-saturation-legacy", 13: "hsl-color-legacy", 14: "hsv-value-legacy",
    15: "divide-legacy", 16: "dodge-legacy", 17: "burn-legacy",
    18: "hardlight-legacy", 19: "softlight-legacy", 20: "grain-extract-legacy",
    21: "grain-merge-legacy",
    23: "overlay", 24: "lch-hue", 25: "lch-chroma", 26: "lch-color",
    27: "lch-lightness", 28: "normal", 29: "behind", 30: "multiply", 31: "screen",
    32: "difference", 33: "addition", 34: "subtract", 35: "darken-only",
    36: "lighten-only", 37: "hsv-hue", 38: "hsv-saturation", 39: "hsl-color",
    40: "hsv-value", 41: "divide", 42: "dodge", 43: "burn", 44: "hardlight",
    45: "softlight", 46: "grain-extract", 47: "grain-merge", 48: "vivid-light",
    49: "pin-light", 50: "linear-light", 51: "hard-mix", 52: "exclusion",
    53: "linear-burn", 54: "luma-darken-only", 55: "luma-lighten-only",
    56: "luminance", 57: "color-erase", 58: "erase", 59: "merge", 60: "split",
    61: "pass-through",
}
STRING_KEYS = {"name", "text", "font", "floating_over_kind", "made_by"}
LIST_KEYS = {"color", "colormap", "effect_opacities", "effect_blend_modes", "effect_visible"}
BOOL_KEYS = {"visible", "has_alpha", "is_group", "show_masked", "lock_alpha", "is_text",
             "is_floating", "has_mask", "apply_mask", "show_mask", "edit_mask"}
# GimpLayerColorSpace and GimpLayerCompositeMode
SPACE_NAMES = {0: "auto", 1: "rgb-linear", 2: "rgb-perceptual"}
COMPOSITE_NAMES = {0: "auto", 1: "union", 2: "clip-to-backdrop", 3: "clip-to-layer", 4: "intersection"}


def number(tok):
    v = float(tok)
    return int(v) if v.is_integer() and "." not in tok and "e" not in tok else v


def stored_byte(opacity):
    # GIMP keeps opacity as a fraction and writes floor(fraction * 255.999)
    return int(math.floor(opacity / 100.0 * 255.999))


def load_check_samples():
    module_spec = importlib.util.spec_from_file_location("check_samples", os.path.join(here, "check-samples.py"))
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


def write_grey_png(path, width, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), 8, 0, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def coverage_from_alpha(path):
    # GIMP's export of an opaque layer whose alpha holds the channel
    w, _, rows, _ = load_check_samples().read_png(path)
    write_grey_png(path, w, [[px[-1] for px in r] for r in rows])


def file_compression(xcf, version):
    # PROP_COMPRESSION (17) of the image property list; 1 (RLE) when absent
    with open(xcf, "rb") as f:
        d = f.read(1 << 16)
    p = 30 if version >= 4 else 26
    while p + 8 <= len(d):
        t, n = struct.unpack_from(">II", d, p)
        if t == 0:
            break
        if t == 17:
            return d[p + 8]
        p += 8 + n
    return 1


def parse(path):
    image, layers, channels = {}, {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("image "):
                _, key, rest = line.split(" ", 2)
                target = image
            else:
                scope, idx, key, rest = line.split(" ", 3)
                target = (layers if scope == "layer" else channels).setdefault(int(idx), {"index": int(idx)})
            if key in STRING_KEYS:
                target[key] = rest
            elif key == "effect_ops":
                target[key] = rest.split()
            else:
                vals = [number(t) for t in rest.split()]
                target[key] = vals if key in LIST_KEYS else vals[0]
    return image, [layers[i] for i in sorted(layers)], [channels[i] for i in sorted(channels)]


names = sorted(f[: -len(".facts.txt")] for f in os.listdir(stage) if f.endswith(".facts.txt"))
def same(a, b):
    if isinstance(a, float) or isinstance(b, float):
        return isinstance(a, (int, float)) and isinstance(b, (int, float)) and abs(a - b) <= 1e-6 * max(1, abs(a))
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def merge_facts(name, out, facts, layers):
    """Checks the committed facts against FACTS and adds the missing ones."""
    path = os.path.join(out, "facts.json")
    old = json.load(open(path, encoding="utf-8"))
    # which GIMP flattened it is not a fact of the file: kept as committed
    bad = [k for k in old if k in facts and k not in ("layers", "flattened_by", "flattened_gimp3")
           and not same(old[k], facts[k])]
    if len(old["layers"]) != len(layers):
        bad.append("number of layers")
    for i, (o, n) in enumerate(zip(old["layers"], layers)):
        bad += [f"layer {i} {k}" for k in o if k in n and not same(o[k], n[k])]
    if bad:
        sys.exit(f"{name}: GIMP now reports other values for {', '.join(bad)}")
    merged = dict(old)
    merged.update({k: v for k, v in facts.items() if k not in old})
    merged["layers"] = [dict(o, **{k: v for k, v in n.items() if k not in o})
                        for o, n in zip(old["layers"], layers)]
    for l in merged["layers"]:
        for key in ("mask", "mask_export"):
            if key in l and not os.path.isfile(os.path.join(out, l[key])):
                shutil.move(os.path.join(stage, f"{name}.{l[key]}"), os.path.join(out, l[key]))
                if key == "mask":
                    coverage_from_alpha(os.path.join(out, l[key]))
    if merged != old:
        with open(path, "w", encoding="utf-8") as f:
            json.dump(merged, f, indent=2, ensure_ascii=False)
            f.write("\n")
    print(f"{name}: facts agree{', new ones added' if merged != old else ''}")


for name in names:
    out = os.path.join(here, "expected", name)
    if not recheck:
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
    xcf = os.path.join(stage, name + ".xcf")
    with open(xcf, "rb") as f:
        head = f.read(14)
    header = head[:13].decode("ascii")
    tag = head[9:13]
    version = 0 if tag == b"file" else int(tag[1:].decode("ascii"))
    version_file = os.path.join(stage, name + ".version")
    if recheck:
        pass
    elif os.path.isfile(version_file):
        wanted = int(open(version_file).read())
        if not header.startswith("gimp xcf ") or head[13] != 0 or version != wanted:
            sys.exit(f"{name}.xcf: header {head!r} is not a version {wanted} file")
    elif name.startswith("gimp3-"):
        if not header.startswith("gimp xcf ") or head[13] != 0:
            sys.exit(f"{name}.xcf: header {head!r} is not an XCF header")
    elif not header.startswith("gimp xcf ") or head[13] != 0 or not 0 <= version <= 3:
        sys.exit(f"{name}.xcf: header {head!r} is not a version 0..3 file")

    image, layers, channels = parse(os.path.join(stage, name + ".facts.txt"))
    for l in layers:
        l["opacity_byte"] = stored_byte(l["opacity"])
        l["mode_name"] = MODE_NAMES.get(l["mode"], "other")
        l["type_name"] = TYPE_NAMES[l["type"]]
        for k in BOOL_KEYS & l.keys():
            l[k] = bool(l[k])
        if "effect_visible" in l:
            l["effect_visible"] = [bool(v) for v in l["effect_visible"]]
        for key, names in (("blend_space", SPACE_NAMES), ("composite_space", SPACE_NAMES),
                           ("composite_mode", COMPOSITE_NAMES)):
            if key in l:
                l[key + "_name"] = names.get(l[key], "other")
        l["export"] = f"layer-{l['index']}.png"
        if l.get("has_mask"):
            l["mask"] = f"mask-{l['index']}.png"
            if os.path.isfile(os.path.join(stage, f"{name}.mask-{l['index']}-export.png")):
                l["mask_export"] = f"mask-{l['index']}-export.png"
        if l.get("effects"):
            l["effects_export"] = f"effects-{l['index']}.png"
        if image["base_type"] == 2:
            l["export_rgb"] = f"layer-{l['index']}-rgb.png"
    for c in channels:
        c["opacity_byte"] = stored_byte(c["opacity"])
        for k in BOOL_KEYS & c.keys():
            c[k] = bool(c[k])
        c["export"] = f"channel-{c['index']}.png"

    cmap = image.get("colormap")
    facts = {
        "file": name + ".xcf",
        "header": header,
        "version": version,
        "width": image["width"],
        "height": image["height"],
        "base_type": image["base_type"],
        "base_type_name": BASE_NAMES[image["base_type"]],
        "precision": image["precision"],
        "compression": file_compression(xcf, version),
        "converted_exports": image["precision"] != 150,
        "dpi_x": image["dpi_x"],
        "dpi_y": image["dpi_y"],
        "colormap": [cmap[i:i + 3] for i in range(0, len(cmap), 3)] if cmap else None,
        "toplevel_layers": image["toplevel_layers"],
        "layers": layers,
        "channels": channels,
        "composite": "composite.png",
        "flattened": "flattened.png",
    }
    extra = os.path.join(stage, name + ".extra.txt")
    if os.path.isfile(extra):
        # facts of the making, kept as GIMP wrote them: lists of numbers
        for line in open(extra, encoding="utf-8"):
            _, key, *vals = line.split()
            facts[key] = [number(v) for v in vals]
    if "made_by" in image:
        facts["made_by"] = image["made_by"]
    if any("effects" in l for l in layers):
        facts["layer_effects"] = [l["index"] for l in layers if l.get("effects")]
    if any("is_floating" in l for l in layers):
        facts["floating_selection"] = next((l["index"] for l in layers if l.get("is_floating")), -1)
        facts["text_layers"] = [l["index"] for l in layers if l.get("is_text")]
        facts["masks"] = [l["index"] for l in layers if l.get("has_mask")]
    if os.path.isfile(os.path.join(stage, f"{name}.flattened-gimp3.png")):
        facts["flattened_gimp3"] = "flattened-gimp3.png"
        # GIMP 2.10 renders the files it opens; GIMP 3 the others
        if not os.path.isfile(os.path.join(stage, f"{name}.flattened.png")):
            shutil.copy(os.path.join(stage, f"{name}.flattened-gimp3.png"),
                        os.path.join(stage, f"{name}.flattened.png"))
            facts["flattened_by"] = "GIMP 3"
    facts.setdefault("flattened_by", "GIMP 2.10")

    if recheck:
        merge_facts(name, out, facts, layers)
        continue
    shutil.move(xcf, os.path.join(here, name + ".xcf"))
    exports = ([l[k] for l in layers for k in ("export", "export_rgb", "mask", "mask_export", "effects_export") if k in l]
               + [c["export"] for c in channels] + ["composite.png", "flattened.png"]
               + (["flattened-gimp3.png"] if "flattened_gimp3" in facts else []))
    for e in exports:
        src = os.path.join(stage, f"{name}.{e}")
        if not os.path.isfile(src):
            sys.exit(f"{name}: GIMP wrote no {e}")
        shutil.move(src, os.path.join(out, e))
        if (facts["converted_exports"] and e.startswith("channel-")) or (
                e.startswith("mask-") and not e.endswith("-export.png")):
            coverage_from_alpha(os.path.join(out, e))
    with open(os.path.join(out, "facts.json"), "w", encoding="utf-8") as f:
        json.dump(facts, f, indent=2, ensure_ascii=False)
        f.write("\n")
    print(f"{name}.xcf  v{version}  {image['width']}x{image['height']}  "
          f"{len(layers)} layers, {len(channels)} channels")

# flattened pictures of committed samples (the flattened group)
for f in sorted(os.listdir(stage)):
    name = f[: -len(".flattened.png")]
    if f.endswith(".flattened.png") and name not in names:
        out = os.path.join(here, "expected", name)
        if not os.path.isdir(out):
            sys.exit(f"{name}: no expected/{name} for its flattened picture")
        shutil.move(os.path.join(stage, f), os.path.join(out, "flattened.png"))
        print(f"{name}: flattened.png")
PY

if wants compressed; then
    # GIMP saves a loaded XCF again byte for byte, so each compressed copy must
    # hold exactly the committed file
    echo "running GIMP 2.10 (compressed copies)..." >&2
    printf '(make-compressed-all "%s" "%s" (list %s))\n' "$stage" "$here" "$(samples_for_gimp210)" |
        gimp210 done-compressed
    mkdir -p compressed
    for f in "$stage"/*.xcf.gz "$stage"/*.xcf.bz2 "$stage"/*.xcf.xz; do
        b="$(basename "$f")"
        case "$b" in
            *.gz) inner="$(gzip -dc "$f" | sha256sum)" ;;
            *.bz2) inner="$(bzip2 -dc "$f" | sha256sum)" ;;
            *.xz) inner="$(xz -dc "$f" | sha256sum)" ;;
        esac
        if [ "$inner" != "$(sha256sum <"${b%.*}")" ]; then
            echo "$b does not hold the bytes of ${b%.*}" >&2
            exit 1
        fi
        mv "$f" compressed/
    done
    echo "compressed copies: $(ls compressed | wc -l)" >&2
fi

echo "headers:" >&2
for f in ./*.xcf; do
    printf '  %-18s %s\n' "$f" "$(head -c 13 "$f")" >&2
done
