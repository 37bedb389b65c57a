#!/usr/bin/env bash
# Generates a MARCXML collection of the given size (default 3 GB: past 2 GiB,
# where a size kept in an int would fail) and loads it with `nimbal-db load`
# into a fresh database, printing the records, the time, the records per
# second and the loader's peak resident size.
# Goals: the load succeeds whatever the file's size; peak resident size at
# most 100 MB; at least 20,000 records/s.
# The file is written to TMPDIR (or /tmp); it needs the file's size and about
# as much again for the database.
# Usage: bench/engine/big_marcxml_load.sh BUILD_DIR [MEGABYTES]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [MEGABYTES]}" && pwd)
megabytes=${2:-3072}
root=$(cd "$(dirname "$0")/../.." && pwd)
tool=$build/bin/nimbal-db
[ -x "$tool" ] || { echo "big_marcxml_load: build nimbal-db first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/nimbal-bigload-XXXXXX")
trap 'rm -rf "$work"' EXIT

cat "$root/site/databases/loc-marcs.def" "$root/site/databases/loc-fields.inc" > "$work/db.def"
"$tool" create "$work/big.qdb" "$work/db.def" > /dev/null
map=$root/site/databases/loc-marc.fieldmap

# Records of about 1.2 KB with varied words, written in large pieces.
python3 - "$work/big.xml" "$megabytes" << 'PY'
import random, sys
path, megabytes = sys.argv[1], int(sys.argv[2])
want = megabytes * 1024 * 1024
rng = random.Random(7)
words = ["library", "catalogue", "history", "science", "river", "music", "garden", "ocean",
         "mountain", "language", "poetry", "economics", "medicine", "physics", "children",
         "cooking", "war", "peace", "travel", "art", "law", "farming", "trade", "stars"]
def title():
    return " ".join(rng.choice(words) for _ in range(rng.randint(3, 8))).capitalize()
with open(path, "w", encoding="utf-8") as out:
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
              '<collection xmlns="http://www.loc.gov/MARC21/slim">\n')
    written, n, piece = 0, 0, []
    while written < want:
        n += 1
        r = ('<record><leader>00000cam a2200000 a 4500</leader>'
             '<controlfield tag="001">%d</controlfield>'
             '<controlfield tag="008">%02d0101s%d    xxu           000 0 eng  </controlfield>'
             '<datafield tag="100" ind1="1" ind2=" "><subfield code="a">%s, %s.</subfield></datafield>'
             '<datafield tag="245" ind1="1" ind2="0"><subfield code="a">%s /</subfield>'
             '<subfield code="c">by %s.</subfield></datafield>'
             '<datafield tag="260" ind1=" " ind2=" "><subfield code="a">New York :</subfield>'
             '<subfield code="b">%s Press,</subfield><subfield code="c">%d.</subfield></datafield>'
             '<datafield tag="520" ind1=" " ind2=" "><subfield code="a">%s. %s. %s.</subfield></datafield>'
             '<datafield tag="650" ind1=" " ind2="0"><subfield code="a">%s.</subfield></datafield>'
             '<datafield tag="650" ind1=" " ind2="0"><subfield code="a">%s.</subfield></datafield>'
             '</record>\n') % (n, n % 100, 1900 + n % 120, rng.choice(words).capitalize(),
                               rng.choice(words).capitalize(), title(), title(),
                               rng.choice(words).capitalize(), 1900 + n % 120, title(), title(),
                               title(), rng.choice(words).capitalize(), rng.choice(words).capitalize())
        piece.append(r)
        written += len(r)
        if len(piece) >= 4096:
            out.write("".join(piece))
            piece = []
    out.write("".join(piece))
    out.write("</collection>\n")
PY
bytes=$(stat -c %s "$work/big.xml")

python3 - "$tool" "$work/big.qdb" "$work/big.xml" "$map" "$bytes" << 'PY'
import re, resource, subprocess, sys, time
tool, db, xml, fieldmap, size = sys.argv[1:6]
start = time.monotonic()
run = subprocess.run([tool, "load", db, xml, "--map", fieldmap], stdout=subprocess.PIPE,
                     stderr=subprocess.STDOUT, text=True)
seconds = time.monotonic() - start
peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
added = re.findall(r"(\d+) added, (\d+) replaced", run.stdout)
records = sum(int(a) + int(r) for a, r in added)
rate = records / seconds if seconds > 0 else 0
print("MARCXML file of %.2f GB: exit %d, %d records in %.1f s" %
      (int(size) / 1e9, run.returncode, records, seconds))
print("  records/s      %8.0f   (goal >= 20000: %s)" % (rate, "met" if rate >= 20000 else "NOT met"))
print("  peak resident  %8.1f MB (goal <= 100 MB: %s, %.2f of the goal)" %
      (peak_mb, "met" if peak_mb <= 100 else "NOT met", peak_mb / 100))
if run.returncode != 0:
    print(run.stdout[-2000:])
PY
