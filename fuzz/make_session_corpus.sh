#!/usr/bin/env bash
# Makes the seed corpus of the session reader's fuzzer: the demo session as
# the writer writes it (by make_session_seed from the fuzz build), the
# default empty session, and damaged copies (cut short, a wrong version, a
# member of the wrong type, a nesting too deep).
#   fuzz/make_session_corpus.sh FUZZ_BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:?usage: make_session_corpus.sh FUZZ_BUILD_DIR OUT_DIR}
out=${2:?usage: make_session_corpus.sh FUZZ_BUILD_DIR OUT_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
seed=$build/fuzz/make_session_seed
[[ -x $seed ]] || { echo "make_session_corpus.sh: build $seed first (cmake --build $build --target make_session_seed)" >&2; exit 1; }
mkdir -p "$out"
"$seed" > "$out/demo.wlark"
cp "$root/libs/model/tests/data/default_session.wlark" "$out/default.wlark"
head -c "$(( $(wc -c < "$out/demo.wlark") / 2 ))" "$out/demo.wlark" > "$out/demo-cut.wlark"
sed 's/"format_version": 1/"format_version": 2/' "$out/default.wlark" > "$out/version-2.wlark"
sed 's/"sample_rate": 48000/"sample_rate": "48000"/' "$out/default.wlark" > "$out/rate-text.wlark"
sed '0,/"tracks": \[/s//"tracks": {/' "$out/demo.wlark" > "$out/tracks-object.wlark"
{ printf '{"format_version":1,"name":'; printf '[%.0s' $(seq 200); printf '%.0s]' $(seq 200); printf '}'; } > "$out/deep.wlark"
echo "corpus: $(ls "$out" | wc -l) files in $out"
