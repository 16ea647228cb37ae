#!/usr/bin/env bash
# Makes the seed corpus of the session reader's fuzzer: the default empty
# session, a given richer one (the demo session saved by `wavelark --demo`
# with File > Save Copy, or any .wlark), and damaged copies of both (cut
# short, a wrong version, a member of the wrong type, nesting too deep).
#   fuzz/make_session_corpus.sh OUT_DIR [SESSION.wlark]
set -euo pipefail
out=${1:?usage: make_session_corpus.sh OUT_DIR [SESSION.wlark]}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
cp "$root/libs/model/tests/data/default_session.wlark" "$out/default.wlark"
[[ $# -ge 2 ]] && cp "$2" "$out/given.wlark"
for f in "$out"/default.wlark "$out"/given.wlark; do
  [[ -f $f ]] || continue
  b=$(basename "$f" .wlark)
  head -c "$(( $(wc -c < "$f") / 2 ))" "$f" > "$out/$b-cut.wlark"
  sed 's/"format_version": 1/"format_version": 2/' "$f" > "$out/$b-version-2.wlark"
  sed 's/"sample_rate": 48000/"sample_rate": "48000"/' "$f" > "$out/$b-rate-text.wlark"
  sed '0,/"tracks": \[/s//"tracks": {/' "$f" > "$out/$b-tracks-object.wlark"
done
{ printf '{"format_version":1,"name":'; printf '[%.0s' $(seq 200); printf '%.0s]' $(seq 200); printf '}'; } > "$out/deep.wlark"
echo "corpus: $(ls "$out" | wc -l) files in $out"
