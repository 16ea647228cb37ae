#!/usr/bin/env bash
# Makes the seed corpus of the plug-in state fuzzer: states as the test gain
# plug-ins save them (CLAP: the gain as a 32-bit float; VST3: the host's
# "WLV3" frame around the component's and the controller's parts, and a bare
# component state), and frames one byte off. The first byte picks the host
# (even CLAP, odd VST3; see fuzz_plugin_state.cpp).
#   fuzz/make_plugin_state_corpus.sh OUT_DIR
set -euo pipefail
out=${1:?usage: make_plugin_state_corpus.sh OUT_DIR}
mkdir -p "$out"
minus6='\x00\x00\xc0\xc0'   # -6.0f, little-endian
printf "\\x00$minus6" > "$out/clap-gain"
printf '\x00\x00\x00' > "$out/clap-short"
printf "\\x01WLV3\\x04\\x00\\x00\\x00$minus6\\x04\\x00\\x00\\x00$minus6" > "$out/vst3-frame"
printf "\\x01WLV3\\x04\\x00\\x00\\x00$minus6\\x00\\x00\\x00\\x00" > "$out/vst3-no-controller"
printf "\\x01WLV3\\x05\\x00\\x00\\x00$minus6\\x04\\x00\\x00\\x00$minus6" > "$out/vst3-length-off"
printf "\\x01$minus6" > "$out/vst3-bare"
echo "corpus: $(ls "$out" | wc -l) files in $out"
