#!/usr/bin/env bash
# Seeds of the picture fuzzer: raw ProRes frames of several profiles, small
# ProRes and Motion JPEG movies, and a JPEG sample, each with the first byte
# that picks its entry (see fuzz_picture.cpp).
#   fuzz/make_picture_corpus.sh OUT_DIR
set -euo pipefail
out=${1:?usage: make_picture_corpus.sh OUT_DIR}
command -v ffmpeg >/dev/null || { echo "make_picture_corpus.sh: ffmpeg is missing" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
src=(-f lavfi -i testsrc2=size=34x18:rate=25 -frames:v 2)
seed() { { printf "\\x$(printf %02x "$1")"; [ -n "${3:-}" ] && printf "\\x$3"; cat "$2"; } >"$out/$(basename "$2").$1"; }
for profile in 0 3 4; do
  ff "${src[@]}" -c:v prores_ks -profile:v $profile "$work/p$profile.mov"
  ff -i "$work/p$profile.mov" -frames:v 1 -c copy -f rawvideo "$work/p$profile.prores"
  seed 0 "$work/p$profile.prores" 00
  seed 1 "$work/p$profile.mov"
done
ff "${src[@]}" -pix_fmt yuva444p10le -c:v prores_ks -profile:v 4 -flags +ildct "$work/alpha.mov"
ff -i "$work/alpha.mov" -frames:v 1 -c copy -f rawvideo "$work/alpha.prores"
seed 0 "$work/alpha.prores" 02
ff "${src[@]}" -c:v mjpeg "$work/mjpeg.mov"
seed 1 "$work/mjpeg.mov"
ff -i "$work/mjpeg.mov" -frames:v 1 -c copy -f rawvideo "$work/sample.jpg"
seed 2 "$work/sample.jpg"
