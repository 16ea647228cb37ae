#!/usr/bin/env bash
# Makes the movie fixtures of the container tests with ffmpeg, and what
# ffprobe reports of each (packets, streams, format) beside it as JSON.
# Runs once per test run as a CTest fixture; a stamp keyed by this script's
# contents and the ffmpeg version skips the work when nothing changed.
#   make_fixtures.sh OUT_DIR
set -euo pipefail
out=${1:?usage: make_fixtures.sh OUT_DIR}
for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "make_fixtures.sh: $tool is missing" >&2; exit 1; }
done
mkdir -p "$out"
key=$( (cat "$0"; ffmpeg -hide_banner -version | head -1) | sha256sum | cut -d' ' -f1)
[[ -f "$out/stamp" && "$(cat "$out/stamp")" == "$key" ]] && exit 0
rm -f "$out"/*.mp4 "$out"/*.mov "$out"/*.avi "$out"/*.mkv "$out"/*.ts "$out"/*.json "$out"/*.prores "$out"/*.yuv "$out"/*.jpg "$out"/*.rgba "$out"/skipped.txt "$out/stamp"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
video=(-f lavfi -i "testsrc=size=64x48:rate=25:duration=0.48")
tone=(-f lavfi -i "sine=frequency=440:sample_rate=44100:duration=0.3" -ac 2)
tone48=(-f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.3" -ac 2)

# name, then the ffmpeg arguments; a codec this ffmpeg cannot encode is
# listed in skipped.txt with ffmpeg's reason instead of failing the run.
make() {
  local name=$1; shift
  if ! err=$(ff "$@" "$out/$name" 2>&1); then
    echo "$name: ${err//$'\n'/ }" >>"$out/skipped.txt"
    rm -f "$out/$name"
    return 0
  fi
  ffprobe -v error -show_packets -show_streams -show_format -of json "$out/$name" >"$out/$name.json"
}

make h264_bframes.mp4 "${video[@]}" -c:v libx264 -bf 2 -g 6 -pix_fmt yuv420p
make h264_bframes.mov "${video[@]}" "${tone[@]}" -c:v libx264 -bf 2 -g 6 -pix_fmt yuv420p -c:a aac -b:a 64k
make fragmented.mp4 "${video[@]}" "${tone[@]}" -c:v libx264 -bf 2 -g 4 -pix_fmt yuv420p -c:a aac -b:a 64k \
  -movflags frag_keyframe+empty_moov
make prores.mov "${video[@]}" -c:v prores_ks -profile:v 2
make mjpeg_jpeg.mov "${video[@]}" -c:v mjpeg -pix_fmt yuvj420p
make mjpeg_mjpa.mov "${video[@]}" -c:v mjpeg -pix_fmt yuvj420p -tag:v mjpa
make hevc.mp4 "${video[@]}" -c:v libx265 -x265-params log-level=none -tag:v hvc1 -pix_fmt yuv420p
make vp9.mp4 "${video[@]}" -c:v libvpx-vp9 -b:v 100k -pix_fmt yuv420p
make av1.mp4 "${video[@]}" -c:v libaom-av1 -cpu-used 8 -b:v 100k -pix_fmt yuv420p
make aac_title.mp4 "${tone[@]}" -c:a aac -b:a 64k -metadata title="Harbour at dawn"
make opus.mp4 "${tone48[@]}" -c:a libopus -b:a 32k
make flac.mp4 "${tone[@]}" -c:a flac -strict experimental
make alac.mov "${tone[@]}" -c:a alac
make pcm_s16be.mov "${tone[@]}" -c:a pcm_s16be
make pcm_s16le.mov "${tone[@]}" -c:a pcm_s16le
make pcm_s24le.mov "${tone[@]}" -c:a pcm_s24le
make pcm_f32be.mov "${tone[@]}" -c:a pcm_f32be
make pcm_u8.mov "${tone[@]}" -c:a pcm_u8
make timecode_title.mov "${video[@]}" -c:v mjpeg -pix_fmt yuvj420p -timecode 01:00:00:00 -metadata title="Harbour at dawn"
# Pictures: ProRes in every profile (raw frames and ffmpeg's own decode at our
# default depth beside them), Motion JPEG samples with ffmpeg's RGBA, and the
# movies of the movie front's tests.
pic() { local name=$1; shift; ff "$@" "$out/$name"; }
raw() { ff -i "$out/$1" -c copy -f rawvideo "$out/$2"; }
small=(-f lavfi -i "testsrc2=size=62x46:rate=25" -frames:v 3)
prores() {  # name profile input-format output-format extra-flags...
  local name=$1 profile=$2 input=$3 output=$4; shift 4
  pic "prores_$name.mov" "${small[@]}" -pix_fmt "$input" -c:v prores_ks -profile:v "$profile" "$@" -f mov
  raw "prores_$name.mov" "prores_$name.prores"
  ff -i "$out/prores_$name.mov" -f rawvideo -pix_fmt "$output" "$out/prores_$name.yuv"
}
prores proxy 0 yuv422p10le yuv422p10le
prores lt 1 yuv422p10le yuv422p10le
prores standard 2 yuv422p10le yuv422p10le
prores hq 3 yuv422p10le yuv422p10le
prores p4444 4 yuv444p10le yuv444p12le
prores p4444_alpha 4 yuva444p10le yuva444p12le
prores p4444xq 5 yuv444p10le yuv444p12le
prores hq_top_first 3 yuv422p10le yuv422p10le -flags +ildct -field_order tt
prores hq_bottom_first 3 yuv422p10le yuv422p10le -flags +ildct -field_order bb
prores p4444_interlaced 4 yuva444p10le yuva444p12le -flags +ildct
for tag in jpeg mjpa; do
  pic "mjpeg_$tag.sample.mov" -f lavfi -i "testsrc2=size=62x46:rate=25" -frames:v 1 -c:v mjpeg -q:v 2 -tag:v $tag -f mov
  raw "mjpeg_$tag.sample.mov" "mjpeg_$tag.jpg"
  ff -i "$out/mjpeg_$tag.sample.mov" -f rawvideo -pix_fmt rgba "$out/mjpeg_$tag.rgba"
done
pic small.jpg -f lavfi -i testsrc2=size=64x48 -frames:v 1 -f mjpeg
pic movie_prores.mov -f lavfi -i "testsrc2=size=64x48:rate=25" -frames:v 12 -c:v prores_ks -profile:v 2 -f mov
ff -i "$out/movie_prores.mov" -f rawvideo -pix_fmt rgba "$out/movie_prores.rgba"
for tag in jpeg mjpa; do
  pic "movie_$tag.mov" -f lavfi -i "testsrc2=size=64x48:rate=25" -frames:v 3 -c:v mjpeg -tag:v $tag -f mov
done
pic movie_hevc.mp4 -f lavfi -i "testsrc2=size=64x48:rate=25" -frames:v 2 -c:v libx265 -x265-params log-level=none \
  -tag:v hvc1 -pix_fmt yuv420p -f mp4
pic movie_high10.mp4 -f lavfi -i "testsrc2=size=32x32:rate=25" -frames:v 2 -c:v libx264 -pix_fmt yuv420p10le -f mp4
pic movie_audio.mp4 -f lavfi -i sine=duration=0.2 -c:a aac -f mp4
# Other containers, and MPEG-4 Part 2 pictures in an MP4.
for container in avi:avi mkv:matroska ts:mpegts; do
  pic "movie_other.${container%:*}" -f lavfi -i "testsrc2=size=64x48:rate=25" -frames:v 3 -c:v mjpeg -f "${container#*:}"
done
pic movie_mpeg4.mp4 -f lavfi -i "testsrc2=size=64x48:rate=25" -frames:v 3 -c:v mpeg4 -f mp4
pic movie_jpeg_one.mov -f lavfi -i testsrc2=size=64x48 -frames:v 1 -c:v mjpeg -f mov
# Large enough that a thumbnail decodes at a reduced size.
pic movie_jpeg_640.mov -f lavfi -i "testsrc2=size=640x480:rate=25" -frames:v 2 -c:v mjpeg -q:v 3 -f mov
pic movie_h264_gop250.mp4 -f lavfi -i "testsrc2=size=32x32:rate=25" -frames:v 301 -c:v libx264 -pix_fmt yuv420p \
  -bf 0 -x264-params keyint=250:min-keyint=250:scenecut=0 -f mp4
pic movie_h264_moving.mp4 -f lavfi -i "testsrc2=size=64x48:rate=25:duration=1" -vf "scroll=h=0.01" -c:v libx264 \
  -pix_fmt yuv420p -profile:v high -x264-params keyint=8:min-keyint=8:scenecut=0:bframes=2:8x8dct=1 -f mp4
ff -i "$out/movie_h264_moving.mp4" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p "$out/movie_h264_moving.yuv"
# Two slices a picture (the tests swap them), and streams refused at open:
# MBAFF, progressive pictures in an interlace-flagged stream, 4:0:0 High.
pic movie_h264_two_slices.mp4 -f lavfi -i "testsrc2=size=64x48:rate=25:duration=0.64" -vf "scroll=h=0.01" \
  -c:v libx264 -pix_fmt yuv420p -profile:v baseline -x264-params keyint=8:min-keyint=8:scenecut=0:slices=2 -f mp4
ff -i "$out/movie_h264_two_slices.mp4" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p "$out/movie_h264_two_slices.yuv"
# Open groups of pictures: every 32nd (31st) picture a non-IDR I picture, the
# three (two) B pictures shown before it decoded after it and predicted from
# the group before; b-adapt=0 keeps the B pictures there, b-pyramid on and off.
open_gop() {
  local name=$1 keyint=$2 pyramid=$3
  pic "$name.mp4" -f lavfi -i "testsrc2=size=96x64:rate=25" -vf "scroll=h=0.013:v=0.007" -frames:v 100 -c:v libx264 \
    -pix_fmt yuv420p -x264-params keyint=$keyint:min-keyint=$keyint:scenecut=0:open-gop=1:bframes=3:b-adapt=0:b-pyramid=$pyramid \
    -f mp4
  ff -i "$out/$name.mp4" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p "$out/$name.yuv"
}
open_gop movie_h264_open_gop_pyramid 32 normal
open_gop movie_h264_open_gop_flat 31 none
# Periodic intra refresh: after the first IDR picture no picture is intra;
# the P pictures that begin each refresh wave (with a recovery point SEI)
# are the sync samples.
pic movie_h264_intra_refresh.mp4 -f lavfi -i "testsrc2=size=96x64:rate=25" -vf "scroll=h=0.013:v=0.007" -frames:v 100 \
  -c:v libx264 -pix_fmt yuv420p -x264-params keyint=20:intra-refresh=1 -f mp4
ff -i "$out/movie_h264_intra_refresh.mp4" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p \
  "$out/movie_h264_intra_refresh.yuv"
# Cut from it at 1.7 s without re-encoding: no IDR or intra picture is left,
# the first sample is the P picture of a recovery point, and ffmpeg gives
# the pictures from the one its recovery count names on.
ff -ss 1.7 -i "$out/movie_h264_intra_refresh.mp4" -c copy "$out/movie_h264_intra_refresh_cut.mp4"
ff -i "$out/movie_h264_intra_refresh_cut.mp4" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p \
  "$out/movie_h264_intra_refresh_cut.yuv"
# Turned by the track matrix (-c copy writes it from the rotate tag), with
# ffmpeg's pictures turned as it shows them; 45 degrees is no quarter turn
# (ffmpeg's pictures of it upright, as coded).
pic movie_h264_upright.mp4 -f lavfi -i "testsrc2=size=96x64:rate=25" -frames:v 6 -c:v libx264 -pix_fmt yuv420p \
  -x264-params keyint=3 -f mp4
ff -i "$out/movie_h264_upright.mp4" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p "$out/movie_h264_upright.yuv"
for turn in 90 180 270 45; do
  ff -i "$out/movie_h264_upright.mp4" -c copy -metadata:s:v:0 rotate=$turn "$out/movie_h264_rotate$turn.mp4"
  [[ $turn == 45 ]] || ff -i "$out/movie_h264_rotate$turn.mp4" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p \
    "$out/movie_h264_rotate$turn.yuv"
done
ff -i "$out/movie_jpeg_640.mov" -c copy -metadata:s:v:0 rotate=90 "$out/movie_jpeg_640_rotate90.mov"
# Cut without re-encoding: the edit starts 1.32 s into the media, which
# holds the pictures from the keyframe before (at 0 s); ffmpeg shows 77.
pic movie_h264_uncut.mp4 -f lavfi -i "testsrc2=size=96x64:rate=25" -vf "scroll=h=0.013:v=0.007" -frames:v 110 \
  -c:v libx264 -pix_fmt yuv420p -x264-params keyint=50:min-keyint=50:scenecut=0 -f mp4
ff -ss 1.32 -i "$out/movie_h264_uncut.mp4" -c copy "$out/movie_h264_cut.mp4"
ff -i "$out/movie_h264_cut.mp4" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p "$out/movie_h264_cut.yuv"
# A raw stream with B pictures copied into a movie (-c copy): each sample is
# shown at its decoding time (no composition offsets) and the edit list
# leaves out the first two samples, which ffmpeg drops; it shows the others
# in the stream's order. Three B pictures in a pyramid (b-adapt=0), so the
# second sample left out is a P picture shown after B pictures; and an open
# group of pictures with as many B pictures as x264 picks.
# (ffmpeg's decode of them complains of every out-of-order time; it is quieted.)
remux() {
  local name=$1; shift
  ff -f lavfi -i "testsrc2=size=96x64:rate=25" -vf "scroll=h=0.013:v=0.007" -frames:v 100 -c:v libx264 \
    -pix_fmt yuv420p -bf 3 "$@" -f h264 "$out/$name.es"
  for container in mp4 mov; do
    ff -i "$out/$name.es" -c copy "$out/$name.$container"
    ff -i "$out/$name.$container" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p "$out/$name.$container.yuv" \
      2>/dev/null
  done
  rm -f "$out/$name.es"
}
remux movie_h264_remux -x264-params keyint=25:min-keyint=25:scenecut=0:b-adapt=0
remux movie_h264_remux_open_gop -x264-params keyint=30:min-keyint=30:scenecut=0:open-gop=1
# Four slices a picture, for the damaged-stream tests (they turn slices into filler data).
pic movie_h264_four_slices.mp4 -f lavfi -i "testsrc2=size=128x96:rate=25" -vf "scroll=h=0.013:v=0.007" -frames:v 50 \
  -c:v libx264 -pix_fmt yuv420p -x264-params keyint=25:min-keyint=25:scenecut=0:slices=4:bframes=2:b-pyramid=none:ref=3 \
  -f mp4
ff -i "$out/movie_h264_four_slices.mp4" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p "$out/movie_h264_four_slices.yuv"
refused=(-f lavfi -i "testsrc2=size=64x48:rate=25" -frames:v 3 -c:v libx264)
pic movie_h264_mbaff.mp4 "${refused[@]}" -pix_fmt yuv420p -flags +ildct+ilme -x264opts tff=1 -f mp4
pic movie_h264_fake_interlaced.mp4 "${refused[@]}" -pix_fmt yuv420p -x264-params fake-interlaced=1 -f mp4
pic movie_h264_gray.mp4 "${refused[@]}" -pix_fmt gray -f mp4
# H.264 elementary streams of x264's coding tools, each with what ffmpeg's
# trace_headers filter prints of its parameter sets and slice headers.
rm -f "$out"/*.h264 "$out"/*.trace
h264() {
  local name=$1; shift
  ff -f lavfi -i "testsrc=size=64x64:rate=25:duration=0.4" -pix_fmt yuv420p -c:v libx264 "$@" \
    -bsf:v h264_mp4toannexb -f h264 "$out/$name.h264"
  ffmpeg -hide_banner -loglevel verbose -nostdin -i "$out/$name.h264" -c copy -bsf:v trace_headers -f null - 2>&1 |
    sed -n 's/^\[trace_headers @ [^]]*\] //p' >"$out/$name.trace"
  ff -i "$out/$name.h264" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p "$out/$name.yuv"
}
# Streams with real motion (a scrolled picture) for the decoder's frame-exact tests.
moving() {
  local name=$1 size=$2; shift 2
  ff -f lavfi -i "testsrc2=size=$size:rate=25:duration=0.64" -vf "scroll=h=0.013:v=0.007" -pix_fmt yuv420p \
    -c:v libx264 "$@" -bsf:v h264_mp4toannexb -f h264 "$out/$name.h264"
  ff -i "$out/$name.h264" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p "$out/$name.yuv"
}
h264 baseline -profile:v baseline
h264 main_cavlc -profile:v main -x264-params cabac=0:bframes=2
h264 main_cabac -profile:v main -x264-params bframes=2:b-pyramid=none
h264 high_8x8 -profile:v high -x264-params 8x8dct=1:bframes=2
h264 weighted -profile:v high -x264-params weightp=2:weightb=1:bframes=2
h264 cqm_jvt -profile:v high -x264-params cqm=jvt:8x8dct=1
h264 four_slices -x264-params slices=4
h264 constrained_intra -x264-params constrained-intra=1:intra-refresh=0
h264 mbaff -x264-params interlaced=1:tff=1
moving mv_baseline 80x64 -profile:v baseline -x264-params keyint=8
moving mv_main_cavlc 80x64 -profile:v main -x264-params cabac=0:bframes=3:b-pyramid=normal:ref=3
moving mv_high_cavlc_8x8 80x64 -profile:v high -x264-params cabac=0:8x8dct=1:bframes=2
moving mv_main_cabac 80x64 -profile:v main -x264-params bframes=3:ref=4
moving mv_high_cabac 80x64 -profile:v high -x264-params 8x8dct=1:bframes=3:ref=4:weightp=2:weightb=1
moving mv_temporal 80x64 -profile:v high -x264-params direct=temporal:bframes=3:8x8dct=1
moving mv_slices 80x64 -profile:v high -x264-params slices=4:bframes=2
moving mv_two_slices 80x64 -profile:v baseline -x264-params slices=2:keyint=8
# Slices of at most 150 bytes: from 3 to 11 a picture, the count changing from picture to picture.
moving mv_slice_size 80x64 -profile:v high -x264-params slice-max-size=150:bframes=2:keyint=8
moving mv_constrained 80x64 -profile:v high -x264-params constrained-intra=1:bframes=2
moving mv_cqm 80x64 -profile:v high -x264-params cqm=jvt:8x8dct=1:bframes=2
moving mv_cropped 62x46 -profile:v high -x264-params bframes=2:8x8dct=1
moving mv_high10 64x48 -profile:v high10 -pix_fmt yuv420p10le
moving mv_422 64x48 -profile:v high422 -pix_fmt yuv422p
echo "$key" >"$out/stamp"
