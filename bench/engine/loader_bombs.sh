#!/usr/bin/env bash
# Feeds `nimbal-db load` the inputs that once ran away with it and prints how
# fast it refuses them and how much memory it takes doing so:
#   - a 1 KB billion-laughs MARCXML file (goal: refused in at most 1 s; the
#     median of five runs);
#   - a 2 MB gzip of 2 GiB of zeros, as ISO 2709 and as tagged text (goal:
#     refused at the record cap, peak resident size at most 50 MB);
#   - the same bomb as a guide, a file read whole: refused at the cap of files
#     read whole (256 MiB), so its peak is about that cap.
# Usage: bench/engine/loader_bombs.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
tool=$build/bin/nimbal-db
[ -x "$tool" ] || { echo "loader_bombs: build nimbal-db first" >&2; exit 1; }
work=$(mktemp -d /tmp/nimbal-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

cat "$root/site/databases/loc-marcs.def" "$root/site/databases/loc-fields.inc" > "$work/db.def"
"$tool" create "$work/bench.qdb" "$work/db.def" > /dev/null
map=$root/site/databases/loc-marc.fieldmap

python3 - "$work" <<'PY'
import gzip, sys
work = sys.argv[1]
dtd = '<!DOCTYPE collection [\n<!ENTITY lol0 "lol">\n'
for i in range(1, 10):
    dtd += '<!ENTITY lol%d "%s">\n' % (i, ('&lol%d;' % (i - 1)) * 10)
doc = ('<?xml version="1.0"?>\n' + dtd + ']>\n<collection><record>'
       '<controlfield tag="001">1</controlfield><datafield tag="245" ind1="0" ind2="0">'
       '<subfield code="a">&lol9;</subfield></datafield></record></collection>\n')
open(work + '/laughs.xml', 'w').write(doc)
# 2048 gzip members of 1 MiB of zeros each: zlib reads them as one stream.
member = gzip.compress(b'\0' * (1 << 20), 9)
bomb = member * 2048
for name in ('bomb.mrc.gz', 'bomb.txt.gz', 'guide.txt.gz'):
    open(work + '/' + name, 'wb').write(bomb)
PY

# Runs one command; prints "SECONDS PEAK_KB EXIT".
measure() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
rc = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
seconds = time.monotonic() - start
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print("%.4f %d %d" % (seconds, peak, rc))
PY
}

times=()
for _ in 1 2 3 4 5; do
  read -r seconds _ rc < <(measure "$tool" load "$work/bench.qdb" "$work/laughs.xml" --map "$map")
  [ "$rc" != 0 ] || { echo "loader_bombs: the billion-laughs file was loaded" >&2; exit 1; }
  times+=("$seconds")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
awk -v t="$median" -v b="$(stat -c %s "$work/laughs.xml")" 'BEGIN {
  printf "billion laughs (%d bytes): refused in %.4f s (goal <= 1 s, %.4f of the goal)\n", b, t, t / 1 }'

bomb_size=$(stat -c %s "$work/bomb.mrc.gz")
report() {  # LABEL GOAL command...
  local label=$1 goal=$2; shift 2
  read -r seconds peak rc < <(measure "$@")
  awk -v l="$label" -v s="$seconds" -v p="$peak" -v r="$rc" -v g="$goal" -v z="$bomb_size" 'BEGIN {
    printf "%s (%.1f MB gzip of 2 GiB of zeros): exit %d in %.3f s, peak %.1f MB (%s)\n",
      l, z / 1e6, r, s, p / 1024, g }'
}
report "gzip bomb as ISO 2709" "goal <= 50 MB" "$tool" load "$work/bench.qdb" "$work/bomb.mrc.gz" --map "$map"
report "gzip bomb as tagged text" "goal <= 50 MB" "$tool" load "$work/bench.qdb" "$work/bomb.txt.gz"
report "gzip bomb as a guide" "read whole: bounded by the 256 MiB cap" \
  "$tool" guide "$work/bench.qdb" "$work/guide.txt.gz"
