#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes samples/mode-tables.json with GIMP 2.10 in batch mode: per layer mode,
# what GIMP gives for a grid of (backdrop, layer, opacity) cases, and for small
# stacks with groups and masks (samples/mode-tables.scm says which). The
# compositor's tests compare their own result with it.
set -euo pipefail
cd "$(dirname "$0")"
out=$(pwd)/mode-tables.json
{
  printf '(define mode-tables-output "%s")\n' "$out.tmp"
  cat mode-tables.scm
} | gimp-console-2.10 -i -d -f -b - >/dev/null 2>&1
# GIMP prints leak warnings on exit; the table is complete only if it parses.
python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$out.tmp"
mv "$out.tmp" "$out"
echo "$out"
