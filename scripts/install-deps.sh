#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the build and the tests need on a fresh Debian machine.
# Each caller names the groups it needs: base (compiler, CMake, tests, memcheck), tools
# (the reference host's libraries), windows (cross compiler and Wine),
# fuzz (clang's runtime), bench (peers to measure against).
set -euo pipefail

declare -A GROUPS_PACKAGES=(
  [base]="cmake ninja-build g++ libgtest-dev googletest pkg-config zlib1g-dev libbz2-dev liblzma-dev dpkg-dev make valgrind"
  [tools]="libpng-dev libcli11-dev nlohmann-json3-dev zlib1g-dev"
  [windows]="g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 python3 gzip bzip2 xz-utils"
  [fuzz]="clang libclang-rt-14-dev"
  [bench]="libbenchmark-dev imagemagick graphicsmagick time"
)

missing=()
for group in "${@:-base}"; do
  for package in ${GROUPS_PACKAGES[$group]}; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The static libraries Debian does not ship in a form the filter can link
# (built once, then cached; scripts/build-static-deps.sh says why and where).
for group in "${@:-base}"; do
  case $group in
    base) "$(dirname "$0")/build-static-deps.sh" linux >/dev/null ;;
    windows) "$(dirname "$0")/build-static-deps.sh" windows >/dev/null ;;
  esac
done
