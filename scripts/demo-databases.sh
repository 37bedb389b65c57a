#!/usr/bin/env bash
# Builds the demo databases into OUTDIR:
#   loc.qdb    a heading of the list: the two Library of Congress databases go below it
#   opera.qdb  the opera collection (MARCXML) of the Library of Congress samples
#   marcs.qdb  the MARC sample records (ISO 2709), same family and fields
#   texts.qdb  short SGML full texts written for the demo, with a table of contents
# Both catalogue databases get a thesaurus made from the subject authority
# records and their own subject headings, and a guide. Uses $NIMBAL_DB, else build/bin/nimbal-db.
# Usage: scripts/demo-databases.sh OUTDIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: demo-databases.sh OUTDIR}
tool=${NIMBAL_DB:-$root/build/bin/nimbal-db}
samples=/usr/share/doc/idzebra-2.0/examples
site=$root/site/databases
demo=$root/scripts/demo
[ -x "$tool" ] || { echo "demo-databases: $tool is not built" >&2; exit 1; }
[ -d "$samples" ] || { echo "demo-databases: install idzebra-2.0-examples" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

catalogue() {  # NAME DEFINITION RECORDS
  local db=$out/$1.qdb
  rm -f "$db" "$db-wal" "$db-shm"
  cat "$site/$2" "$site/loc-fields.inc" > "$work/$1.def"
  "$tool" create "$db" "$work/$1.def"
  "$tool" load "$db" "$3" --map "$site/loc-marc.fieldmap" --restart
  # The authority sample covers other subjects than these records, so the
  # records' own subject headings are added (narrower under broader).
  "$tool" thesaurus "$db" "$samples/marcxml/collection-subjmrc.xml.gz" --format marc --from-field SU
  "$tool" guide "$db" "$demo/loc-guide.txt"
}

heading=$out/loc.qdb
rm -f "$heading" "$heading-wal" "$heading-shm"
"$tool" create "$heading" "$demo/loc-heading.def"

catalogue opera loc-opera.def "$samples/marcxml/collection-opera-43.xml.gz"
catalogue marcs loc-marcs.def "$samples/marc21/sample-marc.gz"

texts=$out/texts.qdb
rm -f "$texts" "$texts-wal" "$texts-shm"
"$tool" create "$texts" "$demo/texts.def"
"$tool" load "$texts" "$demo/texts.txt" --restart
"$tool" document "$texts" coastal.dtd "$demo/texts/coastal.dtd" text/plain
"$tool" document "$texts" ports.ent "$demo/texts/ports.ent" text/plain
"$tool" guide "$texts" "$demo/loc-guide.txt"
for db in loc opera marcs texts; do "$tool" check "$out/$db.qdb"; done
