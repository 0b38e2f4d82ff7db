#!/bin/sh
# SPDX-License-Identifier: MIT
# The header's compile-time checks really stop a build in this language mode:
# a snippet whose check holds compiles, the same snippet with a false check
# does not. Usage: static_checks_bite.sh COMPILER LANGUAGE STANDARD INCLUDE_DIR
set -eu
compiler=$1 language=$2 standard=$3 include=$4
# The macros a host uses expand cleanly under the strictest warnings too.
snippet='#include <xcffilter/xcffilter.h>
XCFFILTER_STATIC_CHECK(sizeof(XcfFilterParams) == XCF_BLOCK_SIZE + BREAK, block_size);
unsigned xcf_constants(void);
unsigned xcf_constants(void) { return XCFFILTER_VERSION + XCF_FLAGS_STRETCH_MASK + XCF_CAPABILITY_BITS; }
unsigned xcf_version_of(int32_t word);
unsigned xcf_version_of(int32_t word) {
  return XCF_IS_VERSION_WORD(word) && word == XCFFILTER_VERSION_WORD ? XCF_VERSION_WORD_MAJOR(word) +
    XCF_VERSION_WORD_MINOR(word) + XCF_VERSION_WORD_PATCH(word) + XCF_VERSION_OF_WORD(word) : 0u;
}'
case $language in
  c) strict="-Wstrict-prototypes -Wmissing-prototypes -Wconversion -Wsign-conversion -Wcast-qual -Wundef" ;;
  *) strict="-Wold-style-cast -Wzero-as-null-pointer-constant -Wconversion -Wsign-conversion -Wundef" ;;
esac
compile() {
  # shellcheck disable=SC2086
  printf '%s\n' "$snippet" | "$compiler" -x "$language" -std="$standard" -Wall -Wextra -pedantic -Werror $strict \
    -fsyntax-only -I"$include" -DBREAK="$1" - 2>/dev/null
}
if ! compile 0; then echo "the header does not compile as $language $standard"; exit 1; fi
if compile 1; then echo "a false check compiled as $language $standard"; exit 1; fi
echo "checks bite as $language $standard"
