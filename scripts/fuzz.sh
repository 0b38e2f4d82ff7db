#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets (clang, libFuzzer) and runs each for SECONDS (default 60)
# over a seed corpus of the samples, the GIMP corpus and hand-made files. Prints
# executions and coverage at the end of each run; a finding fails the script and
# leaves the input under $FUZZ_WORK/<target>/findings.
#   FUZZ_WORK  where corpora, findings and logs live (default: build-fuzz/work)
#   FUZZ_JOBS  parallel workers per target (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
build=${FUZZ_BUILD:-$root/build-fuzz}
work=${FUZZ_WORK:-$build/work}
jobs=${FUZZ_JOBS:-1}
corpus_dir=${XCF_CORPUS_DIR:-$root/../shared/corpus/xcftools}

scripts/install-deps.sh base fuzz

echo "== build (fuzz targets) =="
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DXCF_BUILD_FUZZ=ON -DXCF_BUILD_TESTS=OFF -DXCF_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_parse fuzz_deliver fuzz_seeds

echo "== seed corpus =="
seeds="$work/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/files" "$seeds/deliver"
"$build/fuzz/fuzz_seeds" "$seeds/files"
for f in "$root"/samples/*.xcf "$corpus_dir"/*.xcf; do
  [ -f "$f" ] && cp "$f" "$seeds/files/"
done
# Delivery inputs start with the host's control bytes: a few fixed patterns
# (all defaults, all ones, alternating) in front of every file.
for f in "$seeds"/files/*; do
  name=$(basename "$f")
  { head -c 64 /dev/zero; cat "$f"; } >"$seeds/deliver/0-$name"
  { head -c 64 /dev/zero | tr '\0' '\377'; cat "$f"; } >"$seeds/deliver/1-$name"
  { head -c 64 /dev/zero | tr '\0' '\125'; cat "$f"; } >"$seeds/deliver/5-$name"
done
echo "$(ls "$seeds/files" | wc -l) files, $(ls "$seeds/deliver" | wc -l) delivery inputs"

status=0
run_target() {
  local target=$1 seed_dir=$2
  local dir="$work/$target"
  # The corpus grows from run to run; findings are this run's only.
  rm -rf "$dir/findings"
  mkdir -p "$dir/corpus" "$dir/findings"
  local log="$dir/run.log"
  echo "== $target: ${seconds}s, $jobs worker(s) =="
  local args=(-max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10
    -max_len=65536 -dict="$root/fuzz/xcf.dict" -artifact_prefix="$dir/findings/" -print_final_stats=1)
  if [ "$jobs" -gt 1 ]; then args+=(-fork="$jobs"); fi
  set +e
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/$target" "${args[@]}" "$dir/corpus" "$seed_dir" >"$log" 2>&1
  local rc=$?
  set -e
  local execs cov
  local last
  last=$(grep -E '^#[0-9]+.*cov:' "$log" | tail -1 || true)
  execs=$(echo "$last" | grep -oE '^#[0-9]+' | tr -d '#')
  cov=$(echo "$last" | grep -oE '(cov|ft): [0-9]+' | tr '\n' ' ')
  echo "$target: exit $rc, executions $execs, $cov"
  if [ $rc -ne 0 ] || ls "$dir/findings" | grep -q .; then
    echo "$target: FINDING (see $log and $dir/findings)"
    tail -40 "$log"
    status=1
  fi
}
run_target fuzz_parse "$seeds/files"
run_target fuzz_deliver "$seeds/deliver"
exit $status
