#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The host developer's kit as a host developer meets it: installs the build
# into a fresh prefix, checks what is there (versioned library, header,
# xcffilter.pc, CMake package, licences, xcf-import finding its library),
# builds the example host against the installed kit only (find_package and
# pkg-config), runs it on every sample and corpus file and compares its PAM
# files with `xcf-import extract --format pam`. Then the same for Windows:
# the cross-built kit installed, its DLL's version resource, the example
# cross-built against it and run under Wine, the cpack ZIP.
#
#   scripts/kit-test.sh [LINUX_BUILD_DIR]     (default: build; XCF_KIT_WINDOWS=0 skips Windows)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
linux=$root/${1:-build}
work=$root/build-kit
corpus=${XCF_CORPUS_DIR:-$root/../shared/corpus/xcftools}
jobs=${XCF_JOBS:-$(nproc)}
version=$(sed -n 's/^project(xcffilter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
major=${version%%.*}

scripts/install-deps.sh base tools
fail() { echo "kit-test: $*" >&2; exit 1; }
trap 'echo "kit-test: failed at line $LINENO" >&2' ERR

echo "== install (Linux) =="
if [ ! -f "$linux/CMakeCache.txt" ]; then
  cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$linux" -j "$jobs" --target xcffilter xcf-import
rm -rf "$work"
prefix=$work/prefix
cmake --install "$linux" --prefix "$prefix" >/dev/null
for file in lib/libxcffilter.so.$version include/xcffilter/xcffilter.h lib/pkgconfig/xcffilter.pc \
  lib/cmake/xcffilter/xcffilterConfig.cmake lib/cmake/xcffilter/xcffilterConfigVersion.cmake bin/xcf-import \
  share/doc/xcffilter/LICENSE share/doc/xcffilter/host-guide.md share/doc/xcffilter/licenses/zlib.txt \
  share/doc/xcffilter/examples/c-host/c_host.c share/thumbnailers/xcf-import.thumbnailer; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ "$(readlink "$prefix/lib/libxcffilter.so.$major")" = "libxcffilter.so.$version" ] || fail "no SONAME link"
[ "$(readlink "$prefix/lib/libxcffilter.so")" = "libxcffilter.so.$major" ] || fail "no development link"
readelf -d "$prefix/lib/libxcffilter.so.$version" | grep -q "SONAME.*\[libxcffilter.so.$major\]" || fail "SONAME"
readelf -d "$prefix/bin/xcf-import" | grep -q 'R.*PATH.*\[\$ORIGIN/../lib\]' || fail "xcf-import's RPATH"
# The installed program finds the installed library; a copy beside it too.
"$prefix/bin/xcf-import" info "$root/samples/demo.xcf" >/dev/null || fail "installed xcf-import"
mkdir -p "$work/copied"
cp "$prefix/bin/xcf-import" "$prefix/lib/libxcffilter.so.$major" "$work/copied/"
"$work/copied/xcf-import" info "$root/samples/demo.xcf" >/dev/null || fail "xcf-import beside its library"
echo "installed into $prefix"

echo "== the example host against the installed kit =="
cmake -S examples/c-host -B "$work/c-host" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/c-host"
# The same source through pkg-config alone.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
library=$(pkg-config --variable=library xcffilter)
[ "$(pkg-config --modversion xcffilter)" = "$version" ] || fail "xcffilter.pc's version"
cc -std=c11 -Wall -Wextra -pedantic -Werror $(pkg-config --cflags xcffilter) \
  -DXCF_EXAMPLE_LIBRARY="\"$library\"" examples/c-host/c_host.c -o "$work/c-host-pc" $(pkg-config --libs xcffilter)

# compare NAME DIR_A DIR_B: the same files with the same bytes and exit codes.
compare() {
  if ! diff -r "$2" "$3" >/dev/null; then
    diff -r -q "$2" "$3" | head -5 >&2
    fail "$1: the example's PAM files differ from xcf-import's"
  fi
}
files=("$root"/samples/*.xcf "$corpus"/*)
out=$work/out
count=0
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  name=$(basename "$file")
  mkdir -p "$out/$name"
  status=0
  # The example host keeps to selectors 3 and 1: no layer masks as objects.
  "$prefix/bin/xcf-import" --no-extended extract --quiet --format pam "$file" -o "$out/$name/reference" 2>/dev/null || status=$?
  echo "$status" >"$out/$name/reference.rc"
  for host in c-host/c-host c-host-pc; do
    side=$out/$name/$(basename "$host")
    status=0
    "$work/$host" "$file" "$side" >/dev/null 2>&1 || status=$?
    [ "$status" = "$(cat "$out/$name/reference.rc")" ] || fail "$name: exit code $status, xcf-import's $(cat "$out/$name/reference.rc")"
    if [ "$status" = 0 ]; then compare "$name" "$out/$name/reference" "$side"; fi
  done
  count=$((count + 1))
done
echo "$count files: the example's PAM files are xcf-import's, built with find_package and with pkg-config"

[ "${XCF_KIT_WINDOWS:-1}" = 1 ] || exit 0

echo "== install (Windows x64) =="
scripts/install-deps.sh windows
win=$work/win64
cmake -S . -B "$win" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DXCF_BUILD_TESTS=OFF >/dev/null
cmake --build "$win" -j "$jobs"
wprefix=$work/prefix-win64
cmake --install "$win" --prefix "$wprefix" >/dev/null
for file in bin/xcffilter.dll bin/xcf-import.exe include/xcffilter/xcffilter.h share/doc/xcffilter/host-guide.md \
  share/doc/xcffilter/LICENSE share/doc/xcffilter/licenses/zlib.txt lib/cmake/xcffilter/xcffilterConfig.cmake; do
  [ -f "$wprefix/$file" ] || fail "not installed (Windows): $file"
done
python3 - "$wprefix/bin/xcffilter.dll" "$version" <<'EOF' || fail "the DLL's version resource"
import struct, sys
data = open(sys.argv[1], "rb").read()
version = [int(part) for part in sys.argv[2].split(".")]
def utf16(text): return text.encode("utf-16-le")
# VS_FIXEDFILEINFO: its signature, then the file and product versions as two
# words each (major << 16 | minor, patch << 16 | build).
at = data.find(struct.pack("<I", 0xFEEF04BD))
assert at >= 0, "no VS_FIXEDFILEINFO"
fileMs, fileLs, productMs, productLs = struct.unpack_from("<4I", data, at + 8)
want = (version[0] << 16 | version[1], version[2] << 16)
assert (fileMs, fileLs) == want and (productMs, productLs) == want, "fixed versions"
for key, value in (("FileVersion", sys.argv[2]), ("ProductVersion", sys.argv[2]),
                   ("FileDescription", "XCF image import filter")):
    assert utf16(key) in data and utf16(value) in data, key
print("version resource: " + sys.argv[2])
EOF
(cd "$win" && cpack -G ZIP >/dev/null)
zip=$win/xcffilter-$version-win64.zip
[ -f "$zip" ] || fail "no ZIP from cpack"
listing=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip")
for file in bin/xcffilter.dll bin/xcf-import.exe include/xcffilter/xcffilter.h share/doc/xcffilter/host-guide.md; do
  grep -q "$file" <<<"$listing" || fail "the ZIP lacks $file"
done
echo "ZIP: $zip"

echo "== the example host under Wine =="
cmake -S examples/c-host -B "$work/c-host-win64" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -Dxcffilter_DIR="$wprefix/lib/cmake/xcffilter" >/dev/null
cmake --build "$work/c-host-win64"
export WINEPREFIX=${XCF_WINEPREFIX:-$root/build-win64/wineprefix} WINEDEBUG=-all WINEARCH=win64 \
  WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1
fi
# One wine server for the run (one may be left from an earlier run).
wineserver -k 2>/dev/null || true
wineserver -p
trap 'wineserver -k || true' EXIT
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
count=0
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  name=$(basename "$file")
  side=$out/$name/c-host-win64
  # On a loaded machine Wine now and then fails to start a program: it exits
  # nonzero having printed nothing. Such a run is tried once more; the example's
  # own failures print a line, so none of them is retried away.
  for attempt in 1 2; do
    status=0
    wine "$work/c-host-win64/c-host.exe" "$(windows_path "$file")" "$(windows_path "$side")" \
      "$(windows_path "$wprefix/bin/xcffilter.dll")" </dev/null >"$work/wine.out" 2>"$work/wine.err" || status=$?
    if [ "$status" = 0 ] || [ -s "$work/wine.out" ] || [ -s "$work/wine.err" ]; then break; fi
  done
  [ "$status" = "$(cat "$out/$name/reference.rc")" ] || fail "$name under Wine: exit code $status"
  if [ "$status" = 0 ]; then compare "$name (Wine)" "$out/$name/reference" "$side"; fi
  count=$((count + 1))
done
echo "$count files: the example under Wine against xcffilter.dll writes xcf-import's PAM files"
