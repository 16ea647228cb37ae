#!/usr/bin/env bash
# Makes the seed corpus of the control-connection fuzzer: request lines as
# the window tests send them, odd but valid JSON, a browser's request line
# and broken JSON.
#   fuzz/make_control_corpus.sh OUT_DIR
set -euo pipefail
out=${1:?usage: make_control_corpus.sh OUT_DIR}
mkdir -p "$out"
n=0
while IFS= read -r line; do
  n=$((n + 1))
  printf '%s' "$line" > "$out/line-$n"
done <<'LINES'
{"id":1,"method":"ui.inspect"}
{"id":2,"method":"command","params":{"command":"ui.language","params":{"language":"en"}}}
{"id":"a","method":"engine.execute","params":{"command":"track.new","params":{"count":1}}}
{"id":null,"method":"ui.key","params":{"key":"Digit2","alt":true}}
{"method":"ui.screenshot"}
{"id":[1,{"x":2}],"method":3,"params":"not an object"}
{"id":1,"id":2,"method":"a","method":"b"}
{"id":1.5e308,"method":"\u0075i.inspect","params":{"s":"\ud83c\udfb5 \u0000"}}
[1,2,3]
"just a string"
POST /control HTTP/1.1
{"id":1,"method":"ui.inspect"
{"id":1,]}
{"a":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}
LINES
echo "corpus: $(ls "$out" | wc -l) lines in $out"
