#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time each.
# Usage: scripts/fuzz.sh BUILD_DIR SECONDS
# A target's seed corpus is tests/fuzz/corpus/<target>/ when it exists;
# what the fuzzer finds goes to a scratch directory, never into the tree.
set -euo pipefail
dir=$1 seconds=$2
list=$dir/fuzz_targets.txt
if [ ! -s "$list" ]; then
  echo "fuzz: no fuzz targets"
  exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0 passed=0
while read -r target; do
  [ -n "$target" ] || continue
  work=$scratch/$target
  mkdir -p "$work"
  seeds=()
  [ -d "tests/fuzz/corpus/$target" ] && seeds=("$PWD/tests/fuzz/corpus/$target")
  echo "fuzz: $target for ${seconds}s"
  # Targets that need files make them below TMPDIR: here, inside the scratch.
  mkdir -p "$work/tmp"
  if TMPDIR="$work/tmp" "$dir/bin/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
       -max_len=65536 -artifact_prefix="$work/" "$work" "${seeds[@]}" >"$work/log" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "fuzz: $target FAILED"; tail -40 "$work/log"
    for a in "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-*; do
      [ -e "$a" ] && { echo "input ($a):"; head -c 512 "$a" | od -c | head -20; }
    done
  fi
done < "$list"
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
