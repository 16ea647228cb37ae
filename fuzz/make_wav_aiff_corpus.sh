#!/usr/bin/env bash
# Makes the seed corpus of the WAV and AIFF header fuzzer: short files whose
# headers carry the chunks and codings the readers know (PCM of 8 to 32 bits,
# float, extensible, RF64, a bext chunk, LIST and odd-sized chunks, AIFF and
# AIFF-C with sowt and fl32), made by sox and ffmpeg. The first byte picks
# the extension hint (see fuzz_wav_aiff.cpp).
#   fuzz/make_wav_aiff_corpus.sh OUT_DIR
set -euo pipefail
out=${1:?usage: make_wav_aiff_corpus.sh OUT_DIR}
for tool in ffmpeg sox; do
  command -v "$tool" >/dev/null || { echo "make_wav_aiff_corpus.sh: $tool is missing" >&2; exit 1; }
done
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
sox -n -r 8000 -c 2 -b 16 "$work/src.wav" synth 0.01 sine 440 sine 660
sox "$work/src.wav" -b 8 "$work/u8.wav"
sox "$work/src.wav" -b 24 "$work/s24.wav"
sox "$work/src.wav" -b 32 "$work/s32.wav"
sox "$work/src.wav" -e floating-point -b 32 "$work/f32.wav"
sox "$work/src.wav" -e floating-point -b 64 "$work/f64.wav"
sox "$work/src.wav" -c 4 "$work/quad-extensible.wav"
ff -i "$work/src.wav" -c:a pcm_s16le -rf64 always "$work/rf64.wav"
ff -i "$work/src.wav" -c:a pcm_s24le -write_bext 1 -metadata description=seed -metadata originator=fuzz \
  -metadata time_reference=48000 "$work/bext.wav"
ff -i "$work/src.wav" -c:a pcm_s16le -metadata title=seed -metadata artist=fuzz "$work/list-info.wav"
sox "$work/src.wav" "$work/s16.aiff"
sox "$work/src.wav" -b 24 "$work/s24.aiff"
ff -i "$work/src.wav" -c:a pcm_s16le -f aiff "$work/sowt.aifc"
ff -i "$work/src.wav" -c:a pcm_f32be -f aiff "$work/fl32.aifc"
# An odd-sized unknown chunk (with its pad byte) before fmt.
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
{ printf 'RIFF'; le32 60; printf 'WAVEjunk'; le32 3; printf 'abc\x00fmt '; le32 16
  printf '\x01\x00\x01\x00'; le32 8000; le32 16000; printf '\x02\x00\x10\x00data'; le32 8; printf '\x00\x01\x00\x02\x00\x03\x00\x04'; } > "$work/odd-chunk.wav"

hint() {
  case "$1" in
    wav) echo 0 ;; aiff) echo 1 ;; aifc) echo 3 ;; *) echo 4 ;;
  esac
}
for f in "$work"/*; do
  name=$(basename "$f")
  [[ $name == src.wav ]] && continue
  { printf "\\x$(printf %02x "$(hint "${name##*.}")")"; cat "$f"; } > "$out/$name"
  # The same file without its hint, read by its content.
  { printf '\x04'; cat "$f"; } > "$out/$name.nohint"
done
echo "corpus: $(ls "$out" | wc -l) files in $out"
