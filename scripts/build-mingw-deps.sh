#!/usr/bin/env bash
# Builds the static libbz2 and liblzma that the Windows x64 build links into
# xcffilter.dll. Debian ships zlib for mingw-w64 (libz-mingw-w64-dev) but not
# these two, so they are built here with x86_64-w64-mingw32-gcc from Debian's
# own source packages (fetched and checked by apt, Debian's patches applied).
#
#   scripts/build-mingw-deps.sh        prints the prefix when done
#
# The result is cached, shared by every checkout on the machine:
#   ${XCF_MINGW_DEPS_DIR:-${XDG_CACHE_HOME:-~/.cache}/xcffilter-mingw-deps}/prefix/{include,lib}
# cmake/toolchain-mingw64.cmake looks there. A second run with the same source
# versions does nothing; a new version is built beside and replaces the old.
#
# apt reads a private list of deb-src entries, one beside each of the machine's
# Debian deb entries, so the machine's own apt configuration is left as it is.
set -euo pipefail

cache=${XCF_MINGW_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/xcffilter-mingw-deps}
prefix=$cache/prefix
host=x86_64-w64-mingw32
packages=(bzip2 xz-utils)
mkdir -p "$cache"

# One build at a time: several checkouts may share the cache.
exec 9>"$cache/lock"
flock 9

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

write_source_list() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  local entries
  entries=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
    'Identifier: Packages' 'Origin: Debian' | sort -u)
  if [ -z "$entries" ]; then
    echo "build-mingw-deps: apt lists no Debian package source; run apt-get update first" >&2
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
    "$host-gcc" -O2 -D_FILE_OFFSET_BITS=64 -c "$src/$file.c" -o "$work/bz-$file.o"
    objects+=("$work/bz-$file.o")
  done
  "$host-ar" rcs "$stage/lib/libbz2.a" "${objects[@]}"
  "$host-ranlib" "$stage/lib/libbz2.a"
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
      CFLAGS="-O2" >"$work/xz-configure.log" 2>&1 || { cat "$work/xz-configure.log" >&2; exit 1; }
    make -C src/liblzma -j "$(nproc)" >"$work/xz-make.log" 2>&1 || { tail -n 40 "$work/xz-make.log" >&2; exit 1; }
    make -C src/liblzma install >>"$work/xz-make.log" 2>&1
  )
}

write_source_list
apt-get "${apt_options[@]}" update -qq >/dev/null
bzip2_version=$(source_version bzip2)
xz_version=$(source_version xz-utils)
if [ -z "$bzip2_version" ] || [ -z "$xz_version" ]; then
  echo "build-mingw-deps: no source package for bzip2 or xz-utils" >&2
  exit 1
fi
stamp="bzip2 $bzip2_version, xz-utils $xz_version, $("$host-gcc" -dumpversion)"
if [ -f "$prefix/stamp" ] && [ "$(cat "$prefix/stamp")" = "$stamp" ]; then
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d "$cache/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/prefix
mkdir -p "$work/download" "$stage/include" "$stage/lib" "$stage/licenses"
unpack_source bzip2 "$bzip2_version"
unpack_source xz-utils "$xz_version"
build_bzip2
build_xz
# The licences travel with the libraries they cover.
cp "$work/bzip2/LICENSE" "$stage/licenses/bzip2-LICENSE"
cp "$work/xz-utils/COPYING" "$stage/licenses/xz-COPYING"
echo "$stamp" >"$stage/stamp"

rm -rf "$prefix.old"
[ -d "$prefix" ] && mv "$prefix" "$prefix.old"
mv "$stage" "$prefix"
rm -rf "$prefix.old"
echo "$prefix"
