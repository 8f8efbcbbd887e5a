#!/usr/bin/env bash
# Builds the fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs it for a bounded time (seconds, default 60).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz}"
seconds="${1:-60}"
mkdir -p "$out/corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/ui" -I"$root/platform/include" -I"$root/platform/src" \
  "$here/rules_fuzz.cpp" "$root/ui/Rules.cpp" "$root/platform/src/System.cpp" "$root/platform/src/Layout.cpp" \
  "$root/platform/src/Permissions.cpp" "$root/platform/src/OtherPrograms.cpp" \
  -o "$out/rules_fuzz"
cp "$here"/seeds/* "$out/corpus/" 2>/dev/null || true
"$out/rules_fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 \
  "$out/corpus" 2>&1 | tail -n 25
