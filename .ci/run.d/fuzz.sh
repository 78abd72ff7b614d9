#!/usr/bin/env bash
# Fuzzes whole runs of the tool for a bounded time (TESSIMO_FUZZ_SECONDS,
# 120 by default) from the generated seed corpus; fails on any crash, leak,
# sanitizer report, time-out, or library message on the console. Installs
# nothing: scripts/setup brings clang and its fuzzer runtime.
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=build-fuzz
seconds=${TESSIMO_FUZZ_SECONDS:-120}

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DTESSIMO_FUZZ=ON -DTESSIMO_SANITIZE=ON >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target tessimo_fuzzer tessimo_fuzz_seeds >/dev/null

seeds=$build_dir/fuzz-seeds
corpus=$build_dir/fuzz-corpus
artifacts=$build_dir/fuzz-artifacts
log=$build_dir/fuzz.log
rm -rf "$seeds"
mkdir -p "$corpus" "$artifacts"
"$build_dir/tessimo_fuzz_seeds" "$seeds"

status=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build_dir/tessimo_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 \
    -dict=fuzz/pdf.dict -artifact_prefix="$artifacts/" "$corpus" "$seeds" >"$log" 2>&1 || status=$?

# The tool silences qpdf; a warning of its own would name the input file.
# libFuzzer's own lines (progress lines "#N ...", dictionary lines '"..."')
# may quote the tool's messages, which name it too, so they are left out.
library_lines() { grep -vE '^(#|")' "$log" | grep '/proc/self/fd/'; }
if library_lines >/dev/null; then
    echo "fuzz: qpdf wrote to the console:" >&2
    library_lines | head -5 >&2
    status=1
fi
if [ "$status" -ne 0 ] || grep -qE '^(==[0-9]+==ERROR|SUMMARY: |.*runtime error: )' "$log"; then
    echo "fuzz: failed (exit status $status); the end of $log:" >&2
    tail -n 60 "$log" >&2
    echo "fuzz: reproducers kept in $artifacts:" >&2
    ls -l "$artifacts" >&2
    exit 1
fi
grep -E '^Done [0-9]+ runs' "$log" || true
