#!/usr/bin/env bash
# Every setting the code reads is in the guides; the check names exactly the
# unlisted ones of its fixture, with where each is read and where it belongs.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
check=$top/scripts/check-settings.py
python3 "$check" "$top"
if out=$(python3 "$check" "$top/tests/tree/settings_fixture"); then
  echo "the fixture passed the check"; exit 1
fi
for line in \
  "  --secret-switch (read at qdb/server/Options.cc:4): add a row for it to the options table" \
  "  qx.unlisted.p (read at user/session/Reads.cc:6): add a row for it to the nimbal_user.cfg table" \
  "  www.forgotten (read at daemon/Reads.cc:6): add a row for it to the nimbald.cfg table" \
  "  www.only.in.the.file (set at site/nimbald.cfg:3): add a row for it to the table of nimbald.cfg"; do
  case "$out" in *"$line"*) ;; *) printf 'missing from the report: %s\ngot:\n%s\n' "$line" "$out"; exit 1 ;; esac
done
count=$(printf '%s\n' "$out" | grep -c '^  ')
if [ "$count" != 4 ]; then
  printf 'expected exactly the four unlisted names, got:\n%s\n' "$out"; exit 1
fi
