#!/bin/sh
# SPDX-License-Identifier: MIT
# Fails unless FilterEntry, a function, is the only symbol the library
# defines in its dynamic symbol table (the linker's own markers aside).
# Usage: check_exports.sh NM LIBRARY
set -eu
nm_tool=$1
library=$2
symbols=$("$nm_tool" -D --defined-only "$library" | awk '{ print $2, $3 }' |
  grep -v -E ' (_init|_fini|_edata|_end|__bss_start)$' || true)
if [ "$symbols" != "T FilterEntry" ]; then
  echo "expected only 'T FilterEntry' exported from $library, found:"
  echo "$symbols"
  exit 1
fi
