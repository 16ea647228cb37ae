#!/usr/bin/env bash
# Makes the seed corpus of the report service fuzzer: owners, listings and
# single reports as the service answers them, with every member the readers
# know. The first byte picks the reader (see fuzz_report_answers.cpp).
#   fuzz/make_report_corpus.sh OUT_DIR
set -euo pipefail
out=${1:?usage: make_report_corpus.sh OUT_DIR}
mkdir -p "$out"
base=https://reports.example/api/reports/v1
sha=$(printf '%064d' 0 | tr 0 b)
report() {
  printf '{"id":"%s","app":"audio","appVersion":"1.0.0","title":"Crash on save","document":[{"kind":"heading","text":"Steps"},{"kind":"paragraph","text":"Saved a session."},{"kind":"bullet","text":"It crashed"}],"context":{"platform":"Linux","os":"Debian 12"},"status":"%s","revision":7,"createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-02T00:00:00Z","attachments":[{"id":"a1","name":"wavelark.log","mediaType":"text/plain","size":1200,"sha256":"%s"}],"history":[{"at":"2026-01-01T00:00:00Z","type":"created","actor":"owner","status":null},{"at":"2026-01-02T00:00:00Z","type":"status","actor":"team","status":"fixed","note":"In 1.0.1"}],"viewUrl":"%s/reports/shared/%s/tok","editUrl":"%s/reports/%s"}' \
    "$1" "$2" "$sha" "$base" "$1" "$base" "$1"
}
printf '\x00{"ownerId":"o-1","ownerToken":"t0ken"}' > "$out/owner"
printf '\x00{"ownerId":"o-1"}' > "$out/owner-no-token"
{ printf '\x01{"reports":['; report r1 pending; printf ','; report r2 in_progress; printf '],"nextCursor":"c 1"}'; } > "$out/listing"
printf '\x01{"reports":[]}' > "$out/listing-empty"
{ printf '\x02{"report":'; report r3 fixed; printf '}'; } > "$out/envelope"
{ printf '\x02{"report":'; report "../etc" pending; printf '}'; } > "$out/envelope-bad-id"
{ printf '\x02{"report":'; report r4 pending | sed 's#https://reports.example#https://elsewhere.example#g'; printf '}'; } > "$out/envelope-foreign-link"
{ printf '\x02{"report":'; report r5 pending | sed 's/"context":{[^}]*}/"context":{"platform":"","os":null}/'; printf '}'; } > "$out/envelope-empty-context"
echo "corpus: $(ls "$out" | wc -l) files in $out"
