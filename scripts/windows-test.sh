#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows x64 build, checked on Windows' own ABI under Wine: builds
# xcffilter.dll and xcf-import.exe, checks what they export and import, compares
# our MulDiv with kernel32's, then runs xcf-import.exe and the Linux xcf-import
# on every sample and every corpus file and compares what they write: the same
# info --json, the same PAM bytes for every object (also with --layers, --rect
# and --stretch), PNGs that decode to the same pixels, the same failures (also
# on corpus files cut short and on the fuzzers' regression files). A gzip,
# bzip2 and xz copy of every sample is compared the same way (info and PAM).
#
#   scripts/windows-test.sh [LINUX_BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
linux=$root/${1:-build}
win=$root/${XCF_WINDOWS_BUILD:-build-win64}
corpus=${XCF_CORPUS_DIR:-$root/../shared/corpus/xcftools}
jobs=$(nproc)

scripts/install-deps.sh base tools windows

echo "== build (Windows x64) =="
cmake -S . -B "$win" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DXCF_BUILD_TESTS=OFF >/dev/null
cmake --build "$win" -j "$jobs"
if [ ! -f "$linux/CMakeCache.txt" ]; then
  cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$linux" -j "$jobs" --target xcf-import xcffilter make_wide_xcf

echo "== exports and imports =="
ctest --test-dir "$win" -R '_pe$' --output-on-failure

echo "== under Wine =="
# Mono and Gecko are not needed: leaving them out keeps the first start short.
export WINEPREFIX=$win/wineprefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
start=$SECONDS
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i </dev/null >/dev/null 2>&1
fi
# One wine server for the whole run. Wine's services start with the first
# program and keep its standard streams: start them with none attached.
wineserver -k 2>/dev/null || true
wineserver -p
trap 'wineserver -k || true' EXIT
wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1
echo "Wine ready in $((SECONDS - start)) s"
ctest --test-dir "$win" -R muldiv --output-on-failure

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# wine_xcf_import STDOUT STDERR ARGS...: xcf-import.exe under Wine. On a loaded
# machine Wine now and then fails to start the program: the run exits nonzero
# having printed nothing at all. Such a run is tried once more. The program's
# own failures always print a line, so none of them is retried away.
wine_xcf_import() {
  local stdout=$1 stderr=$2 status=0
  shift 2
  wine "$win/xcf-import.exe" "$@" >"$stdout" 2>"$stderr" </dev/null || status=$?
  if [ "$status" -ne 0 ] && [ ! -s "$stdout" ] && [ ! -s "$stderr" ]; then
    status=0
    wine "$win/xcf-import.exe" "$@" >"$stdout" 2>"$stderr" </dev/null || status=$?
  fi
  return "$status"
}

# run SIDE NAME CASE ARGS...: one xcf-import run in the file's folder, its
# output folder, standard output, standard error and exit code under
# $out/SIDE/NAME/CASE.
run() {
  local side=$1 name=$2 case=$3
  shift 3
  local dest=$out/$side/$name
  mkdir -p "$dest"
  local status=0
  if [ "$side" = linux ]; then
    "$linux/xcf-import" "$@" -o "$dest/$case" >"$dest/$case.stdout" 2>"$dest/$case.stderr" </dev/null || status=$?
  else
    wine_xcf_import "$dest/$case.stdout" "$dest/$case.stderr" "$@" -o "$(windows_path "$dest/$case")" || status=$?
  fi
  echo "$status" >"$dest/$case.rc"
}

info() {
  local side=$1 name=$2 status=0 dest=$out/$1/$2
  mkdir -p "$dest"
  if [ "$side" = linux ]; then
    "$linux/xcf-import" info --json "$name" >"$dest/info.stdout" 2>"$dest/info.stderr" </dev/null || status=$?
  else
    wine_xcf_import "$dest/info.stdout" "$dest/info.stderr" info --json "$name" || status=$?
  fi
  echo "$status" >"$dest/info.rc"
}

# Every file with every kind of delivery and output, then copies cut short
# (and the fuzzers' regression files) for the failure paths: what was read
# before the failure and how it failed must match.
out=$win/compare
damaged=$win/damaged
compressed=$win/compressed
rm -rf "$out" "$damaged" "$compressed" "$win/wide"
mkdir -p "$damaged" "$compressed"
for file in "$corpus"/*; do
  size=$(stat -c %s "$file")
  for part in 8 2; do
    head -c $((size / part)) "$file" >"$damaged/$(basename "$file")-cut-1of$part"
  done
done
# A gzip, bzip2 and xz copy of every sample, as the tools write them: the
# filter decompresses them and must import each exactly as its sample (the
# objects whole; the other deliveries read the same decompressed copy). The
# demo's copies cut at half fail as a cut file does.
for file in "$root"/samples/*.xcf; do
  name=$(basename "$file")
  gzip -c -9 "$file" >"$compressed/$name.gz"
  bzip2 -c "$file" >"$compressed/$name.bz2"
  xz -c "$file" >"$compressed/$name.xz"
done
for file in "$compressed"/demo.xcf.*; do
  head -c $(($(stat -c %s "$file") / 2)) "$file" >"$damaged/$(basename "$file")-cut-1of2"
done
# Objects wide enough for worker threads to decode their bands ahead.
wide=$win/wide
mkdir -p "$wide"
"$linux/tests/make_wide_xcf" "$wide/wide.xcf"
start=$SECONDS
count=0
for file in "$root"/samples/*.xcf "$wide"/wide.xcf "$compressed"/* "$corpus"/* "$damaged"/* "$root"/fuzz/regressions/fuzz_parse-*; do
  [ -f "$file" ] || continue
  name=$(basename "$file")
  count=$((count + 1))
  (
    cd "$(dirname "$file")"
    for side in linux windows; do
      info "$side" "$name"
      run "$side" "$name" pam extract --quiet --format pam "$name"
      case $file in "$damaged"/* | "$compressed"/* | */fuzz/*) continue ;; esac
      run "$side" "$name" layers extract --quiet --format pam --layers "$name"
      run "$side" "$name" rect extract --quiet --format pam --rect 1,2,8,9 "$name"
      run "$side" "$name" stretch extract --quiet --format pam --stretch 37x23 "$name"
      run "$side" "$name" png extract --quiet --format png "$name"
      run "$side" "$name" png-layers extract --quiet --format png --layers "$name"
    done
  )
done
echo "$count files run on both sides in $((SECONDS - start)) s"
python3 tests/windows/compare_outputs.py "$out/linux" "$out/windows"
