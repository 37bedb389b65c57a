#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time each.
# Usage: scripts/fuzz.sh BUILD_DIR SECONDS
# A target's seed corpus is tests/fuzz/corpus/<target>/ when it exists;
# what the fuzzer finds goes to a scratch directory, never into the tree.
# Targets run side by side, one per two cores (NIMBAL_FUZZ_JOBS overrides),
# so the whole run takes about SECONDS times the targets over the jobs.
set -euo pipefail
dir=$1 seconds=$2
list=$dir/fuzz_targets.txt
if [ ! -s "$list" ]; then
  echo "fuzz: no fuzz targets"
  exit 0
fi
jobs=${NIMBAL_FUZZ_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -ge 1 ] || jobs=1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One target: its log, and "passed" or "failed" in its verdict file.
fuzz_one() {
  local target=$1 work=$scratch/$1
  local seeds=()
  mkdir -p "$work/tmp"
  [ -d "tests/fuzz/corpus/$target" ] && seeds=("$PWD/tests/fuzz/corpus/$target")
  # Targets that need files make them below TMPDIR: here, inside the scratch.
  if TMPDIR="$work/tmp" "$dir/bin/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
       -max_len=65536 -artifact_prefix="$work/" "$work" "${seeds[@]}" >"$work/log" 2>&1; then
    echo passed > "$scratch/$target.verdict"
  else
    echo failed > "$scratch/$target.verdict"
  fi
}

targets=()
while read -r target; do
  [ -n "$target" ] && targets+=("$target")
done < "$list"

running=0
for target in "${targets[@]}"; do
  echo "fuzz: $target for ${seconds}s"
  fuzz_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=0 passed=0
for target in "${targets[@]}"; do
  work=$scratch/$target
  if [ "$(cat "$scratch/$target.verdict" 2>/dev/null)" = passed ]; then
    passed=$((passed + 1))
    continue
  fi
  failed=$((failed + 1))
  echo "fuzz: $target FAILED"; tail -40 "$work/log" 2>/dev/null || true
  for a in "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-*; do
    [ -e "$a" ] && { echo "input ($a):"; head -c 512 "$a" | od -c | head -20; }
  done
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
