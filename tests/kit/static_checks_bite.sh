#!/bin/sh
# SPDX-License-Identifier: MIT
# The header's compile-time checks really stop a build in this language mode:
# a snippet whose check holds compiles, the same snippet with a false check
# does not. Usage: static_checks_bite.sh COMPILER LANGUAGE STANDARD INCLUDE_DIR
set -eu
compiler=$1 language=$2 standard=$3 include=$4
snippet='#include <xcffilter/xcffilter.h>
XCFFILTER_STATIC_CHECK(sizeof(XcfFilterParams) == XCF_BLOCK_SIZE + BREAK, block_size);'
compile() {
  printf '%s\n' "$snippet" | "$compiler" -x "$language" -std="$standard" -Wall -Wextra -pedantic -Werror \
    -fsyntax-only -I"$include" -DBREAK="$1" - 2>/dev/null
}
if ! compile 0; then echo "the header does not compile as $language $standard"; exit 1; fi
if compile 1; then echo "a false check compiled as $language $standard"; exit 1; fi
echo "checks bite as $language $standard"
