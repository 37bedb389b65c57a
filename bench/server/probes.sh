#!/usr/bin/env bash
# Runs bench_qdbd_probes: qdbd's resident size while 30 clients send partial
# 8 MiB frames (goal: at most 50 MB) and after they close, and the time of a
# good login while 64 connections guess passwords against an idle one.
# Usage: bench/server/probes.sh BUILD_DIR [memory|logins]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [memory|logins]}" && pwd)
ninja -C "$build" bench_qdbd_probes qdbd nimbal-db > /dev/null
exec "$build/bin/bench_qdbd_probes" ${2:+"$2"}
