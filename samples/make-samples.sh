#!/usr/bin/env bash
# Regenerates the sample XCF files in samples/ and GIMP's reference exports in
# samples/expected/<sample>/ (one PNG per layer and channel, composite.png,
# facts.json; indexed images also get layer-N-rgb.png).  Needs GIMP 2.10
# (gimp-console-2.10) and python3.  CI does not run this; the generated files
# are committed.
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

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

echo "running GIMP (batch mode)..." >&2
{
    cat make-samples.scm
    printf '(make-all "%s")\n(gimp-quit 0)\n' "$stage"
} | gimp-console-2.10 -i -d -f -b - >"$stage/gimp.log" 2>&1 || true

if [ ! -f "$stage/done" ] || grep -q 'Error:' "$stage/gimp.log"; then
    echo "GIMP did not finish the samples; its log:" >&2
    cat "$stage/gimp.log" >&2
    exit 1
fi

rm -f ./*.xcf
rm -rf expected
mkdir expected

python3 - "$stage" "$here" <<'PY'
import json, math, os, shutil, sys

stage, here = sys.argv[1], sys.argv[2]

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
}
STRING_KEYS = {"name"}
BOOL_KEYS = {"visible", "has_alpha", "is_group", "show_masked"}


def number(tok):
    v = float(tok)
    return int(v) if v.is_integer() and "." not in tok and "e" not in tok else v


def stored_byte(opacity):
    # GIMP keeps opacity as a fraction and writes floor(fraction * 255.999)
    return int(math.floor(opacity / 100.0 * 255.999))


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
            else:
                vals = [number(t) for t in rest.split()]
                target[key] = vals if key in ("color", "colormap") else vals[0]
    return image, [layers[i] for i in sorted(layers)], [channels[i] for i in sorted(channels)]


names = sorted(f[: -len(".facts.txt")] for f in os.listdir(stage) if f.endswith(".facts.txt"))
for name in names:
    out = os.path.join(here, "expected", name)
    os.makedirs(out)
    xcf = os.path.join(stage, name + ".xcf")
    with open(xcf, "rb") as f:
        head = f.read(14)
    header = head[:13].decode("ascii")
    tag = head[9:13]
    version = 0 if tag == b"file" else int(tag[1:].decode("ascii"))
    if not header.startswith("gimp xcf ") or head[13] != 0 or not 0 <= version <= 3:
        sys.exit(f"{name}.xcf: header {head!r} is not a version 0..3 file")

    image, layers, channels = parse(os.path.join(stage, name + ".facts.txt"))
    for l in layers:
        l["opacity_byte"] = stored_byte(l["opacity"])
        l["mode_name"] = MODE_NAMES.get(l["mode"], "other")
        l["type_name"] = TYPE_NAMES[l["type"]]
        for k in BOOL_KEYS & l.keys():
            l[k] = bool(l[k])
        l["export"] = f"layer-{l['index']}.png"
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
        "dpi_x": image["dpi_x"],
        "dpi_y": image["dpi_y"],
        "colormap": [cmap[i:i + 3] for i in range(0, len(cmap), 3)] if cmap else None,
        "toplevel_layers": image["toplevel_layers"],
        "layers": layers,
        "channels": channels,
        "composite": "composite.png",
    }

    shutil.move(xcf, os.path.join(here, name + ".xcf"))
    exports = [l[k] for l in layers for k in ("export", "export_rgb") if k in l] + [c["export"] for c in channels] + ["composite.png"]
    for e in exports:
        src = os.path.join(stage, f"{name}.{e}")
        if not os.path.isfile(src):
            sys.exit(f"{name}: GIMP wrote no {e}")
        shutil.move(src, os.path.join(out, e))
    with open(os.path.join(out, "facts.json"), "w", encoding="utf-8") as f:
        json.dump(facts, f, indent=2, ensure_ascii=False)
        f.write("\n")
    print(f"{name}.xcf  v{version}  {image['width']}x{image['height']}  "
          f"{len(layers)} layers, {len(channels)} channels")
PY

echo "headers:" >&2
for f in ./*.xcf; do
    printf '  %-18s %s\n' "$f" "$(head -c 13 "$f")" >&2
done
