#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs every suite: the normal build, then the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# host suite under Valgrind's memcheck, and last a short run of both fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh base tools fuzz windows
jobs=$(nproc)

echo "== build (release) =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXCF_WERROR=ON >/dev/null
cmake --build build -j "$jobs"

echo "== build (sanitizers) =="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DXCF_SANITIZE=ON -DXCF_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"

echo "== tests (sanitizers) =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure | tee build-asan/ctest.log

echo "== tests (release) =="
ctest --test-dir build -j "$jobs" --output-on-failure | tee build/ctest.log

# The host suite once more under memcheck: the release build with the
# system's allocator, loaded by dlopen as a host loads it.
echo "== host suite (memcheck) =="
valgrind --quiet --leak-check=full --error-exitcode=1 build/tests/host_tests --gtest_brief=1

# Both fuzz targets briefly, from the seed corpus: a finding fails the run.
echo "== fuzz (30 s a target) =="
scripts/fuzz.sh 30

# The Windows x64 DLL and xcf-import.exe under Wine against this Linux build.
echo "== Windows x64 under Wine =="
scripts/windows-test.sh build
echo "== the host developer's kit (installed, Linux and Wine) =="; scripts/kit-test.sh build

# The benchmarks once on a small file: a smoke test that they build and run
# end to end, not a measurement.
echo "== benchmarks (smoke) =="
scripts/bench.sh --quick

# Every step above stops the run on a failure; the suites' own counts close it.
echo "== summary =="
echo "sanitizers: $(grep 'tests passed' build-asan/ctest.log)"
echo "release:    $(grep 'tests passed' build/ctest.log)"
grep 'tests passed' build/ctest.log
