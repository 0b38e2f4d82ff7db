#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the filter's import of every object of a large XCF file against
# ImageMagick and GraphicsMagick reading the same file, against a memcpy of
# the bytes the import delivers, and its peak memory against the decoded size
# of the objects; then region and stretched delivery of one large layer and
# the structure parse of a file with 2000 small layers; and (not with --quick)
# xcf-import flatten and thumbnail of the large file beside ImageMagick's
# merge of its layers and GIMP's own batch flatten. Every figure is the
# median of several runs; only the ratios within one run mean anything on a
# shared machine.
#
#   scripts/bench.sh            the 4000 x 3000 files, 5 runs, micro-benchmarks too
#   scripts/bench.sh --quick    a 640 x 480 file, one run: a smoke test that all of it works
#   scripts/bench.sh --baseline REV
#                               also the library as it was at git revision REV, in the
#                               same run: before and after side by side
#
# Generated files are kept in ${XCF_BENCH_CACHE:-~/.cache/xcffilter-bench},
# keyed by the generator's sources; the build goes to ${XCF_BENCH_BUILD:-build-bench}.
# XCF_BENCH_RUNS sets the number of runs a figure is the median of (5); on a
# busy machine more give steadier medians.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
baseline=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --baseline) [ $# -ge 2 ] || { echo "usage: scripts/bench.sh [--quick] [--baseline REV]" >&2; exit 2; }; baseline=$2; shift ;;
    *) echo "usage: scripts/bench.sh [--quick] [--baseline REV]" >&2; exit 2 ;;
  esac
  shift
done

scripts/install-deps.sh base tools bench
build=${XCF_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DXCF_BUILD_BENCH=ON >/dev/null
jobs=${XCF_BENCH_JOBS:-$(nproc)}
cmake --build "$build" -j "$jobs" --target bench_host make_bench_xcf bench_memcpy xcf_microbench xcf-import >/dev/null
bin="$build/bench"

# The library at the baseline revision, built from its own sources beside ours.
base_lib=""
if [ -n "$baseline" ]; then
  base_rev=$(git rev-parse --short "$baseline^{commit}")
  base_dir="$build/baseline-$base_rev"
  if [ ! -d "$base_dir/src" ]; then
    mkdir -p "$base_dir/src"
    git archive "$base_rev" | tar -x -C "$base_dir/src"
  fi
  cmake -S "$base_dir/src" -B "$base_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DXCF_BUILD_TESTS=OFF -DXCF_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$base_dir/build" -j "$jobs" --target xcffilter >/dev/null
  base_lib="$base_dir/build/libxcffilter.so"
fi

# The peers' own programs, not any wrapper in front of them.
im=$(command -v convert-im6.q16 || command -v convert)
gm=$(command -v gm)

key=$(cat bench/make_bench_xcf.cpp tests/support/xcf_builder.cpp tests/support/xcf_builder.h | sha256sum | cut -c1-12)
cache="${XCF_BENCH_CACHE:-$HOME/.cache/xcffilter-bench}/$key"
mkdir -p "$cache"
if [ "$quick" = 1 ]; then
  width=640 height=480 layers=200 runs=1 tag=quick
else
  width=4000 height=3000 layers=2000 runs=${XCF_BENCH_RUNS:-5} tag=large
fi
rle="$cache/$tag-rle.xcf"
raw="$cache/$tag-raw.xcf"
many="$cache/$tag-$layers-layers.xcf"
[ -s "$rle" ] || "$bin/make_bench_xcf" large "$rle" --width "$width" --height "$height"
[ -s "$raw" ] || "$bin/make_bench_xcf" large "$raw" --width "$width" --height "$height" --raw
[ -s "$many" ] || "$bin/make_bench_xcf" many "$many" --layers "$layers"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
# field NAME FILE: the value of NAME=... in the key=value line a program printed.
field() { tr ' ' '\n' <"$2" | sed -n "s/^$1=//p"; }

# run NAME CMD...: one run of a program under /usr/bin/time; appends its wall
# seconds, peak resident KB and (for ours) in-process seconds to $work/NAME.*
run() {
  local name=$1
  shift
  local start=$EPOCHREALTIME
  if /usr/bin/time -f "%M" -o "$work/time" "$@" >"$work/out" 2>"$work/err"; then
    local end=$EPOCHREALTIME kb
    read -r kb <"$work/time"
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }' >>"$work/$name.wall"
    echo "$kb" >>"$work/$name.kb"
    local inside
    inside=$(field seconds "$work/out")
    [ -n "$inside" ] && echo "$inside" >>"$work/$name.inside"
    cp "$work/out" "$work/$name.last"
  else
    echo "failed" >"$work/$name.failed"
    # The program's complaint, without the path of the file.
    head -c 300 "$work/err" | tr '\n' ' ' | sed "s|$cache/||g; s|/usr/bin/||g" >"$work/$name.why"
  fi
  return 0
}
med() { [ -s "$work/$1" ] && median <"$work/$1" || echo nan; }

mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" -v f="${3:-%.1f}" 'BEGIN { if (a == "nan" || b == "nan" || b <= 0) print "-"; else printf f, a / b }'; }
# peak_ratio KB BYTES: a peak resident size over a byte count, to 2 decimals.
peak_ratio() { ratio "$(awk -v k="$1" 'BEGIN { print k * 1024 }')" "$2" "%.2f"; }

peer_row() {  # NAME LABEL DECODED_BYTES OUR_WALL
  local name=$1 label=$2 decoded=$3 ours=$4
  if [ -e "$work/$name.failed" ]; then
    printf '| %s | cannot read it: %s | | | |\n' "$label" "$(cut -c1-100 "$work/$name.why")"
    return
  fi
  local wall kb
  wall=$(med "$name.wall")
  kb=$(med "$name.kb")
  printf '| %s | %.3f | %.0f | %s | %s |\n' "$label" "$wall" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" \
    "$(ratio "$wall" "$ours")" "$(peak_ratio "$kb" "$decoded")"
}

# One file: every object by us, both peers, and the memcpy of what we deliver.
# ENV=VALUE (optional) runs every program but the memcpy with that variable set.
# KEEP (optional, "keep"): our import releases the model only at the end.
compare_file() {  # FILE DESCRIPTION [ENV=VALUE] [KEEP]
  local file=$1 what=$2 env_set=${3:-} keep=()
  [ "${4:-}" = keep ] && keep=(--keep)
  local prefix=()
  [ -n "$env_set" ] && prefix=(env "$env_set")
  rm -f "$work"/ours.* "$work"/alone.* "$work"/base.* "$work"/im.* "$work"/gm.* "$work"/memcpy.*
  local readers=(ours alone im gm)
  [ -n "$base_lib" ] && readers=(ours alone base im gm)
  for ((i = 0; i < runs; i++)); do
    # Each run starts with the next reader: in a virtual machine a program's
    # fresh pages cost more right after another program freed many, so none
    # always follows the same one.
    for ((j = 0; j < ${#readers[@]}; j++)); do
      case ${readers[(i + j) % ${#readers[@]}]} in
        ours) run ours "${prefix[@]}" "$bin/bench_host" all "$file" "${keep[@]}" ;;
        alone) run alone "${prefix[@]}" "$bin/bench_host" --caller-thread all "$file" "${keep[@]}" ;;
        base) run base "${prefix[@]}" "$bin/bench_host" --filter "$base_lib" all "$file" "${keep[@]}" ;;
        im) run im "${prefix[@]}" "$im" "$file" null: ;;
        gm) run gm "${prefix[@]}" "$gm" convert "$file" null: ;;
      esac
    done
  done
  if [ -e "$work/ours.failed" ]; then
    echo "our import of $file failed: $(cat "$work/ours.why")" >&2
    exit 1
  fi
  local delivered wall inside kb
  delivered=$(field delivered_bytes "$work/ours.last")
  for ((i = 0; i < runs; i++)); do run memcpy "$bin/bench_memcpy" "$delivered"; done
  wall=$(med ours.wall)
  inside=$(med ours.inside)
  kb=$(med ours.kb)
  local copy
  copy=$(med memcpy.inside)
  echo
  echo "$what: $(basename "$file"), $(mb "$(stat -c %s "$file")") MB; its $(field objects "$work/ours.last") objects decoded: $(mb "$delivered") MB${env_set:+; every program run with $env_set}"
  echo
  echo "| reader, every object | time s | peak MB | time ÷ ours | peak ÷ decoded |"
  echo "|---|---|---|---|---|"
  printf '| ours (bench_host all%s) | %.3f | %.0f | 1.0 | %s |\n' "${keep:+ --keep}" "$wall" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" \
    "$(peak_ratio "$kb" "$delivered")"
  peer_row alone "ours on the caller's thread only (--caller-thread)" "$delivered" "$wall"
  if [ -n "$base_lib" ]; then peer_row base "ours at $base_rev (baseline)" "$delivered" "$wall"; fi
  peer_row im "ImageMagick ($(basename "$im") FILE null:)" "$delivered" "$wall"
  peer_row gm "GraphicsMagick (gm convert FILE null:)" "$delivered" "$wall"
  echo
  printf 'Inside the process: our import %.3f s; a memcpy of the %s MB delivered %.4f s; ours ÷ memcpy = %s\n' \
    "$inside" "$(mb "$delivered")" "$copy" "$(ratio "$inside" "$copy")"
  local alone_inside
  alone_inside=$(med alone.inside)
  printf "Inside the process on the caller's thread only: %.3f s; ÷ memcpy = %s\n" "$alone_inside" \
    "$(ratio "$alone_inside" "$copy")"
  if [ -n "$base_lib" ]; then
    local base_inside
    base_inside=$(med base.inside)
    printf 'Inside the process at %s: %.3f s; ÷ memcpy = %s; ÷ ours now = %s\n' "$base_rev" "$base_inside" \
      "$(ratio "$base_inside" "$copy")" "$(ratio "$base_inside" "$inside")"
  fi
}

# One object of the large file, whole, as a region and stretched.
one_layer() {  # FILE OBJECT
  local file=$1 object=$2
  local rect="$((width / 4)),$((height / 4)),$((width * 3 / 4 - 1)),$((height * 3 / 4 - 1))"
  local size="$((width / 4))x$((height / 4))"
  rm -f "$work"/mode-* "$work"/base-mode-*
  local filter=()
  for ((i = 0; i < runs; i++)); do
    for who in mode base-mode; do
      filter=()
      if [ "$who" = base-mode ]; then
        [ -n "$base_lib" ] || continue
        filter=(--filter "$base_lib")
      fi
      run "$who-whole" "$bin/bench_host" "${filter[@]}" object "$file" --object "$object"
      run "$who-region" "$bin/bench_host" "${filter[@]}" region "$file" --object "$object" --rect "$rect"
      run "$who-stretch" "$bin/bench_host" "${filter[@]}" stretch "$file" --object "$object" --size "$size"
    done
  done
  local whole
  whole=$(med mode-whole.inside)
  echo
  echo "One layer: object $object of $(basename "$file") ($width x $height RGB, the photo-like layer), tiles decoded in each run"
  echo
  local base_head="" base_rule=""
  if [ -n "$base_lib" ]; then base_head=" time at $base_rev s |" base_rule="---|"; fi
  echo "| delivery | rows delivered | MB delivered | time s | time ÷ whole |$base_head"
  echo "|---|---|---|---|---|$base_rule"
  for mode in whole region stretch; do
    if [ -e "$work/mode-$mode.failed" ]; then
      echo "our $mode delivery failed: $(cat "$work/mode-$mode.why")" >&2
      exit 1
    fi
    local label=$mode
    [ "$mode" = region ] && label="region $rect"
    [ "$mode" = stretch ] && label="stretched to $size"
    local t
    t=$(med "mode-$mode.inside")
    local base_cell=""
    if [ -n "$base_lib" ]; then base_cell=" $(printf '%.3f' "$(med "base-mode-$mode.inside")") |"; fi
    printf '| %s | %s | %s | %.3f | %s |%s\n' "$label" "$(field rows "$work/mode-$mode.last")" \
      "$(mb "$(field delivered_bytes "$work/mode-$mode.last")")" "$t" "$(ratio "$t" "$whole")" "$base_cell"
  done
}

parse_only() {  # FILE
  local file=$1
  rm -f "$work"/parse.* "$work"/base-parse.*
  for ((i = 0; i < runs; i++)); do
    run parse "$bin/bench_host" parse "$file"
    if [ -n "$base_lib" ]; then run base-parse "$bin/bench_host" --filter "$base_lib" parse "$file"; fi
  done
  if [ -e "$work/parse.failed" ]; then
    echo "the parse of $file failed: $(cat "$work/parse.why")" >&2
    exit 1
  fi
  local t
  t=$(med parse.inside)
  echo
  printf 'Structure parse alone of %s (%s layers, %s MB, %s objects): %.4f s, %.2f µs a layer\n' "$(basename "$file")" \
    "$layers" "$(mb "$(stat -c %s "$file")")" "$(field objects "$work/parse.last")" "$t" \
    "$(awk -v t="$t" -v n="$layers" 'BEGIN { print t / n * 1e6 }')"
  if [ -n "$base_lib" ]; then printf 'The same at %s: %.4f s\n' "$base_rev" "$(med base-parse.inside)"; fi
}

# The picture GIMP shows: ours, ImageMagick's merge of the layers and GIMP's
# batch flatten, each writing a PNG of the whole canvas. GIMP's figure counts
# its start-up too, given alone beside it.
flatten_compare() {  # FILE
  local file=$1 gimp
  gimp=$(command -v gimp-console-2.10 || true)
  local gimp_runs=$((runs < 3 ? runs : 3))
  rm -f "$work"/flat-*
  for ((i = 0; i < runs; i++)); do
    run flat-ours "$build/xcf-import" flatten "$file" -o "$work/ours.png" --quiet
    run flat-thumb "$build/xcf-import" thumbnail "$file" "$work/thumb.png"
    run flat-im "$im" "$file" -layers merge "$work/im.png"
  done
  if [ -n "$gimp" ]; then
    local script="(let* ((img (car (gimp-xcf-load 0 \"$file\" \"$file\"))) (m (car (gimp-image-merge-visible-layers img CLIP-TO-IMAGE)))) (file-png-save2 RUN-NONINTERACTIVE img m \"$work/gimp.png\" \"$work/gimp.png\" 0 1 0 0 0 0 0 0 0)) (gimp-quit 0)"
    for ((i = 0; i < gimp_runs; i++)); do
      run flat-gimp "$gimp" -i -d -f -b "$script"
      run flat-gimp-start "$gimp" -i -d -f -b "(gimp-quit 0)"
    done
  fi
  if [ -e "$work/flat-ours.failed" ]; then
    echo "our flatten of $file failed: $(cat "$work/flat-ours.why")" >&2
    exit 1
  fi
  local ours
  ours=$(med flat-ours.wall)
  echo
  echo "Flattened: $(basename "$file") as one RGBA PNG of the canvas (every program writes its PNG with its own settings)"
  echo
  echo "| program | time s | peak MB | time ÷ ours |"
  echo "|---|---|---|---|"
  flat_row() {  # NAME LABEL
    if [ -e "$work/$1.failed" ]; then
      printf '| %s | failed: %s | | |\n' "$2" "$(cut -c1-100 "$work/$1.why")"
      return
    fi
    local wall kb
    wall=$(med "$1.wall")
    kb=$(med "$1.kb")
    printf '| %s | %.3f | %.0f | %s |\n' "$2" "$wall" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" "$(ratio "$wall" "$ours")"
  }
  flat_row flat-ours "ours (xcf-import flatten FILE -o OUT.png)"
  flat_row flat-thumb "ours, a 128-pixel thumbnail (xcf-import thumbnail FILE OUT.png)"
  flat_row flat-im "ImageMagick ($(basename "$im") FILE -layers merge OUT.png)"
  if [ -n "$gimp" ]; then
    flat_row flat-gimp "GIMP 2.10 batch flatten ($gimp_runs runs: load, merge visible layers, PNG), start-up included"
    flat_row flat-gimp-start "GIMP 2.10 start-up and quit alone"
  else
    echo "| GIMP 2.10 batch flatten | skipped: gimp-console-2.10 is not installed (apt-get install gimp) | | |"
  fi
}

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
echo "# xcffilter benchmark, $(date -u +%Y-%m-%d), $(nproc) cores ($cpu), median of $runs run(s)${base_lib:+; the library at $base_rev alongside}"
echo "Times are wall-clock seconds of the whole process (file mapped or read, every object imported, exit);"
echo "peak MB is the maximum resident set; ours releases the model after each layer, as a host importing layer by layer does."
compare_file "$rle" "RLE file, 4 layers (2 RGBA, 2 RGB) and a channel, $width x $height"
compare_file "$raw" "Uncompressed variant of the same file"
if [ "$quick" = 0 ]; then
  compare_file "$rle" "The RLE file again, glibc's malloc asking for transparent huge pages" \
    GLIBC_TUNABLES=glibc.malloc.hugetlb=1
fi
one_layer "$rle" 6
compare_file "$many" "Many layers: $layers small RGBA layers, the model released only at the end (released after each layer, every describe would parse the whole file again)" "" keep
parse_only "$many"
if [ "$quick" = 0 ]; then flatten_compare "$rle"; fi

if [ "$quick" = 1 ]; then
  "$bin/xcf_microbench" --benchmark_min_time=0.001 >/dev/null 2>&1
else
  echo
  echo "Micro-benchmarks of the hot paths:"
  "$bin/xcf_microbench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E 'median|^Benchmark|^---'
fi
