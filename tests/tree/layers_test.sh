#!/usr/bin/env bash
# The include check passes on the tree and refuses exactly the wrong-way
# includes of its fixture (each right-way include beside them passes).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
check=$top/scripts/check-layers.py
python3 "$check" "$top"
if out=$(python3 "$check" "$top/tests/tree/layer_fixture" | sed 's/:[0-9]*:/:/'); then
  echo "the fixture passed the check"; exit 1
fi
expected='daemon/WrongWay.cc: "user/session/www_Session.h" (daemon may not include user)
platform/WrongWay.h: "prim/prString.h" (platform may not include prim)
qdb/engine/WrongWay.cc: "qdb/tools/ToolOutput.h" (qdb/engine may not include qdb/tools)
qdb/server/WrongWay.cc: "qdb/wrap/db/FieldLists.h" (qdb/server may not include qdb/wrap)
qdb/wrap/WrongWay.cc: "qdb/server/Server.h" (qdb/wrap may not include qdb/server)'
if [ "$out" != "$expected" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$out"; exit 1
fi
