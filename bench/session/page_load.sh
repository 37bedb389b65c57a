#!/usr/bin/env bash
# Serves a template page through nimbald to 16 concurrent users (each its own
# user number, so its own session process) and prints the median latency
# (goal: at most 1 ms, no errors) and the resident size of an idle session
# process (goal: at most 8 MB).
# Usage: bench/session/page_load.sh BUILD_DIR [REQUESTS_PER_USER]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [REQUESTS_PER_USER]}" && pwd)
ninja -C "$build" bench_page_load nimbald nimbal_user > /dev/null
exec "$build/bin/bench_page_load" "${2:-2000}"
