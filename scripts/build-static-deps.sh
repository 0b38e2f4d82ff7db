#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the static libraries that the filter links and that Debian does not
# ship in a usable form, from Debian's own source packages (fetched and checked
# by apt, Debian's patches applied):
#
#   scripts/build-static-deps.sh linux     libbz2, position-independent, for the
#                                          Linux shared library (Debian's libbz2.a
#                                          is not, and cannot go into a .so)
#   scripts/build-static-deps.sh windows   libbz2 and liblzma for mingw-w64 (Debian
#                                          ships zlib for it, libz-mingw-w64-dev)
#
# libbz2 is built with BZ_NO_STDIO: without it the library prints and calls
# exit() when one of its internal checks fails, and a filter must never end its
# host's process. It then calls bz_internal_error, which the filter defines
# (xcf/compressed_input.cpp) and which returns; the decoder then fails the
# stream. libbz2's FILE functions are left out with it (the filter uses none).
#
# Each prints its prefix when done. The results are cached, shared by every
# checkout on the machine, under the name of this recipe (a checkout of an
# older recipe keeps its own libraries):
#   ${XCF_STATIC_DEPS_DIR:-${XDG_CACHE_HOME:-~/.cache}/xcffilter-static-deps}/RECIPE/{linux,mingw64}/{include,lib}
# cmake/static_deps.cmake names the same recipe; CMakeLists.txt (Linux) and
# cmake/toolchain-mingw64.cmake look there. A prefix already built with the
# same compiler is kept as it is, without asking apt: delete the folder to
# build from the newest sources again.
#
# apt reads a private list of deb-src entries, one beside each of the machine's
# Debian deb entries, so the machine's own apt configuration is left as it is.
set -euo pipefail

target=${1:-}
case $target in
  linux) cc=${CC:-cc} ar=ar ranlib=ranlib prefix_name=linux
    cflags="-O2 -fPIC -fstack-protector-strong -D_FORTIFY_SOURCE=2" ;;
  windows) host=x86_64-w64-mingw32 cc=$host-gcc ar=$host-ar ranlib=$host-ranlib prefix_name=mingw64
    cflags="-O2" ;;
  *) echo "usage: $0 linux|windows" >&2; exit 2 ;;
esac
cache=${XCF_STATIC_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/xcffilter-static-deps}
# Change it with every change to how the libraries are built, and in
# cmake/static_deps.cmake.
recipe=bz-nostdio
prefix=$cache/$recipe/$prefix_name
mkdir -p "$cache"

# One build at a time: several checkouts may share the cache.
exec 9>"$cache/lock"
flock 9

compiler="$cc $("$cc" -dumpfullversion 2>/dev/null || "$cc" -dumpversion)"
if [ -f "$prefix/compiler" ] && [ "$(cat "$prefix/compiler")" = "$compiler" ]; then
  echo "$prefix"
  exit 0
fi
apt_dir=$cache/apt
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=true"
)
# apt's download user cannot enter a root's home folder: download as root there.
[ "$(id -u)" -eq 0 ] && apt_options+=(-o "APT::Sandbox::User=root")

# The machine's Debian deb entries, as "URI SUITE COMPONENT" lines.
debian_entries() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' 'Origin: Debian' |
    sort -u
}

write_source_list() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  local entries
  entries=$(debian_entries)
  if [ -z "$entries" ] && [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq >/dev/null  # a fresh machine's apt has not read its lists yet
    entries=$(debian_entries)
  fi
  if [ -z "$entries" ]; then
    echo "build-static-deps: apt lists no Debian package source; run apt-get update first" >&2
    exit 1
  fi
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  awk -v keyring="$keyring" '{ print "deb-src [signed-by=" keyring "] " $1, $2, $3 }' <<<"$entries" \
    >"$apt_dir/sources.list"
}

# The newest source version apt knows for PACKAGE.
source_version() {
  apt-cache "${apt_options[@]}" showsrc "$1" 2>/dev/null |
    awk '/^Version:/ { print $2 }' | sort -V | tail -n1
}

# Fetches PACKAGE's source (apt checks every file against the signed index)
# and unpacks it with Debian's patches into $work/PACKAGE.
unpack_source() {
  local package=$1 version=$2
  (
    cd "$work/download"
    apt-get "${apt_options[@]}" source --download-only -qq "$package=$version" >/dev/null
    dpkg-source --no-check -x "$(ls "$package"_*.dsc | head -n1)" "$work/$package" >/dev/null
  )
}

# libbz2 alone: the library's seven files, as its own Makefile compiles them.
build_bzip2() {
  local src=$work/bzip2
  local objects=()
  for file in blocksort huffman crctable randtable compress decompress bzlib; do
    # shellcheck disable=SC2086
    "$cc" $cflags -D_FILE_OFFSET_BITS=64 -DBZ_NO_STDIO -c "$src/$file.c" -o "$work/bz-$file.o"
    objects+=("$work/bz-$file.o")
  done
  "$ar" rcs "$stage/lib/libbz2.a" "${objects[@]}"
  "$ranlib" "$stage/lib/libbz2.a"
  cp "$src/bzlib.h" "$stage/include/"
}

# liblzma alone, without threads (only the single-threaded decoder is used) and
# without the command-line tools.
build_xz() {
  local src=$work/xz-utils
  (
    cd "$src"
    ./configure --host="$host" --prefix="$stage" --enable-static --disable-shared \
      --enable-threads=no --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
      --disable-lzma-links --disable-scripts --disable-doc --disable-nls \
      CFLAGS="$cflags" >"$work/xz-configure.log" 2>&1 || { cat "$work/xz-configure.log" >&2; exit 1; }
    make -C src/liblzma -j "$(nproc)" >"$work/xz-make.log" 2>&1 || { tail -n 40 "$work/xz-make.log" >&2; exit 1; }
    make -C src/liblzma install >>"$work/xz-make.log" 2>&1
  )
}

write_source_list
apt-get "${apt_options[@]}" update -qq >/dev/null
packages=(bzip2)
[ "$target" = windows ] && packages+=(xz-utils)

work=$(mktemp -d "$cache/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/prefix
mkdir -p "$work/download" "$stage/include" "$stage/lib" "$stage/licenses"
versions=()
for package in "${packages[@]}"; do
  version=$(source_version "$package")
  if [ -z "$version" ]; then
    echo "build-static-deps: apt knows no source package $package" >&2
    exit 1
  fi
  unpack_source "$package" "$version"
  versions+=("$package $version")
done
build_bzip2
cp "$work/bzip2/LICENSE" "$stage/licenses/bzip2-LICENSE"
if [ "$target" = windows ]; then
  build_xz
  cp "$work/xz-utils/COPYING" "$stage/licenses/xz-COPYING"
fi
printf '%s\n' "${versions[@]}" >"$stage/sources"
echo "$compiler" >"$stage/compiler"

mkdir -p "$(dirname "$prefix")"
rm -rf "$prefix.old"
[ -d "$prefix" ] && mv "$prefix" "$prefix.old"
mv "$stage" "$prefix"
rm -rf "$prefix.old"
echo "$prefix"
