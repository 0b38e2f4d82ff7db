#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks a Windows binary's export table and the DLLs it imports.
#   check_pe.sh FILE EXPORTS ALLOWED_IMPORTS
# EXPORTS: the exact, space-separated list of exported names ("" for none).
# ALLOWED_IMPORTS: an extended regex every imported DLL name must match
# (case-insensitive), e.g. '^(kernel32|msvcrt)\.dll$'.
set -euo pipefail
file=$1 want_exports=$2 allowed=$3
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

dump=$("$objdump" -p "$file")
exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && NF == 0 {on=0} on {print $NF}' <<<"$dump" | sort | xargs)
imports=$(awk '/DLL Name:/ {print $3}' <<<"$dump" | sort -u | xargs)
status=0
if [ "$exports" != "$(xargs -n1 <<<"$want_exports" | sort | xargs)" ]; then
  echo "$file exports [$exports], expected [$want_exports]"
  status=1
fi
for dll in $imports; do
  if ! grep -qiE "$allowed" <<<"$dll"; then
    echo "$file imports $dll, which is not a system DLL allowed here"
    status=1
  fi
done
[ $status -eq 0 ] && echo "$file: exports [$exports], imports [$imports]"
exit $status
