#!/usr/bin/env bash
# Seeds of the H.264 decoder fuzzer (fuzz_h264_decode.cpp): small 64 x 64
# streams of x264's coding tools, each once as Annex B samples and once as an
# avcC record with length-prefixed samples.
#   fuzz/make_h264_corpus.sh OUT_DIR
set -euo pipefail
out=${1:?usage: make_h264_corpus.sh OUT_DIR}
command -v ffmpeg >/dev/null || { echo "make_h264_corpus.sh: ffmpeg is missing" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
stream() {
  local name=$1; shift
  ff -f lavfi -i "testsrc2=size=64x64:rate=25:duration=0.24" -vf "scroll=h=0.02" -pix_fmt yuv420p -c:v libx264 "$@" \
    -bsf:v h264_mp4toannexb -f h264 "$work/$name.h264"
  python3 - "$work/$name.h264" "$out/$name" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
nals, i = [], 0
starts = []
while True:
    j = data.find(b'\x00\x00\x01', i)
    if j < 0: break
    starts.append(j + 3); i = j + 3
for k, s in enumerate(starts):
    e = starts[k + 1] - 3 if k + 1 < len(starts) else len(data)
    nal = data[s:e].rstrip(b'\x00')
    if nal: nals.append(nal)
sps = [n for n in nals if n[0] & 31 == 7]
pps = [n for n in nals if n[0] & 31 == 8]
samples, cur = [], []
for n in nals:
    t = n[0] & 31
    if t in (1, 5) and (n[1] & 0x80) and any(m[0] & 31 in (1, 5) for m in cur):
        samples.append(cur); cur = []
    cur.append(n)
if cur: samples.append(cur)
rec = lambda b: struct.pack('>H', len(b)) + b
annexb = b'\x00' + b''.join(rec(b''.join(b'\x00\x00\x00\x01' + n for n in s)) for s in samples)
avcc = bytes([1, sps[0][1], sps[0][2], sps[0][3], 0xFF, 0xE0 | len(sps)]) + b''.join(rec(n) for n in sps)
avcc += bytes([len(pps)]) + b''.join(rec(n) for n in pps)
lp = b'\x01' + rec(avcc) + b''.join(rec(b''.join(struct.pack('>I', len(n)) + n for n in s if n[0] & 31 not in (7, 8))) for s in samples)
open(sys.argv[2] + '.annexb', 'wb').write(annexb)
open(sys.argv[2] + '.avcc', 'wb').write(lp)
PY
}
stream baseline -profile:v baseline
stream main_cavlc -profile:v main -x264-params cabac=0:bframes=2
stream main_cabac -profile:v main -x264-params bframes=2:ref=3
stream high -profile:v high -x264-params 8x8dct=1:bframes=2:weightp=2:weightb=1
stream temporal -profile:v high -x264-params direct=temporal:bframes=2
stream slices -x264-params slices=4:constrained-intra=1
stream cqm -profile:v high -x264-params cqm=jvt
stream refresh -x264-params keyint=4:intra-refresh=1
