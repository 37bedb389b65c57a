#!/usr/bin/env bash
# Runs every benchmark program of a build, then the benchmark scripts in bench/.
# Usage: scripts/bench.sh BUILD_DIR
set -euo pipefail
dir=$1
for b in "$dir"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
for s in bench/*.sh bench/*/*.sh; do
  [ -x "$s" ] || continue
  echo "== $s"
  "$s" "$dir"
done
