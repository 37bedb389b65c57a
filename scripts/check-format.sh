#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it
# (the one configuration is .clang-format at the top of the tree).
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cc' '*.h' | xargs -0 -r clang-format --dry-run -Werror
