#!/usr/bin/env bash
# Makes the seed corpus of the decoding fuzzer: small files of every format
# the decoder reads, made by ffmpeg, sox and flac. Each file gets a first
# byte that picks the fuzzer's extension hint (see fuzz_decode.cpp).
#   fuzz/make_corpus.sh OUT_DIR
set -euo pipefail
out=${1:?usage: make_corpus.sh OUT_DIR}
for tool in ffmpeg sox flac; do
  command -v "$tool" >/dev/null || { echo "make_corpus.sh: $tool is missing" >&2; exit 1; }
done
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
sox -n -r 8000 -c 2 -b 16 "$work/src.wav" synth 0.15 sine 440 sine 660
sox -n -r 8000 -c 1 -b 16 "$work/mono.wav" synth 0.15 sine 440

sox "$work/src.wav" -e a-law "$work/alaw.wav"
sox "$work/src.wav" -e u-law "$work/ulaw.wav"
sox "$work/src.wav" -e ima-adpcm "$work/ima.wav"
sox "$work/src.wav" -e ms-adpcm "$work/msadpcm.wav"
sox "$work/src.wav" -t aifc -e u-law "$work/ulaw.aifc"
sox "$work/src.wav" "$work/pcm.aiff"
flac -s -f -T TITLE=seed -o "$work/tagged.flac" "$work/src.wav"
ff -i "$work/src.wav" -c:a libmp3lame -b:a 32k "$work/plain.mp3"
ff -i "$work/src.wav" -c:a libmp3lame -b:a 32k -metadata title=seed -id3v2_version 3 "$work/id3.mp3"
ff -i "$work/src.wav" -c:a libmp3lame -b:a 32k -write_xing 0 "$work/noxing.mp3"
ff -i "$work/src.wav" -c:a aac -b:a 32k "$work/aac.m4a"
ff -i "$work/src.wav" -c:a aac -b:a 32k -f adts "$work/raw.aac"
ff -i "$work/src.wav" -c:a alac "$work/alac.m4a"
# Sound after its picture (an empty edit first) and two sound tracks, AC-3 first.
ff -f lavfi -i color=c=black:s=16x16:r=25:d=0.2 -itsoffset 0.5 -i "$work/src.wav" -map 0 -map 1 -c:v mjpeg \
  -c:a aac -b:a 32k "$work/late.m4a"
ff -i "$work/src.wav" -i "$work/mono.wav" -map 0 -map 1 -c:a:0 ac3 -c:a:1 aac -b:a 32k "$work/two.m4a"
ff -i "$work/src.wav" -c:a libvorbis "$work/vorbis.ogg"
ff -i "$work/src.wav" -c:a pcm_s16be -f caf "$work/pcm.caf"
ff -i "$work/src.wav" -c:a alac -f caf "$work/alac.caf"
ff -i "$work/src.wav" -c:a adpcm_ima_wav -f caf "$work/ima.caf" || true
ff -i "$work/mono.wav" -ar 48000 -c:a libopus -b:a 16k "$work/opus.webm"
ff -i "$work/src.wav" -c:a libvorbis "$work/vorbis.webm"
ff -i "$work/src.wav" -c:a flac "$work/flac.mkv"
ff -i "$work/src.wav" -c:a pcm_f32le "$work/float.wav"

# The hint byte: the index of the file's extension in fuzz_decode.cpp's list.
hint() {
  case "$1" in
    wav) echo 1 ;; aiff|aifc) echo 2 ;; flac) echo 3 ;; mp3) echo 4 ;; ogg) echo 5 ;;
    m4a) echo 6 ;; caf) echo 7 ;; webm|mkv) echo 8 ;; aac) echo 9 ;; *) echo 0 ;;
  esac
}
for f in "$work"/*; do
  name=$(basename "$f")
  [[ $name == src.wav || $name == mono.wav ]] && continue
  { printf "\\x$(printf %02x "$(hint "${name##*.}")")"; cat "$f"; } > "$out/$name"
done
echo "corpus: $(ls "$out" | wc -l) files in $out"
