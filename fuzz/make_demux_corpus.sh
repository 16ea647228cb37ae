#!/usr/bin/env bash
# Makes the seed corpus of the movie-reading fuzzer from the container tests'
# ffmpeg movies: each whole movie (first byte 0, the demuxer), each sample
# entry found in them (first byte 1, then its type index and handler, as
# fuzz_demux.cpp reads them), and H.264 streams for the NAL splitters
# (first byte 2).
#   fuzz/make_demux_corpus.sh OUT_DIR
set -euo pipefail
out=${1:?usage: make_demux_corpus.sh OUT_DIR}
here=$(cd "$(dirname "$0")" && pwd)
command -v python3 >/dev/null || { echo "make_demux_corpus.sh: python3 is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/../libs/video/tests/make_fixtures.sh" "$work/movies"
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "testsrc=size=64x48:rate=25:duration=0.2" \
  -c:v libx264 -bf 2 -f h264 "$work/movies/annexb.h264"
mkdir -p "$out"
python3 - "$work/movies" "$out" <<'PY'
import os, struct, sys
src, out = sys.argv[1], sys.argv[2]
types = ["avc1", "avc3", "hvc1", "hev1", "av01", "vp09", "apcn", "jpeg", "mjpa", "AVdn", "raw ", "mp4a", "Opus",
         "fLaC", "alac", "ac-3", "ec-3", "ipcm", "fpcm", "twos", "sowt", "lpcm", "in24", "fl32", "NONE", ".mp3",
         "tmcd", "abcd"]
handlers = {b"vide": 0, b"soun": 1, b"tmcd": 2}
containers = {b"moov", b"trak", b"mdia", b"minf", b"stbl"}

def boxes(data, start, end):
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        head = 8
        if size == 1:
            size, head = struct.unpack(">Q", data[pos + 8:pos + 16])[0], 16
        elif size == 0:
            size = end - pos
        if size < head or pos + size > end:
            return
        yield kind, pos + head, pos + size
        pos += size

def entries(data, start, end, handler, qt):
    for kind, a, b in boxes(data, start, end):
        if kind == b"hdlr":
            handler = data[a + 8:a + 12]
        elif kind == b"stsd":
            for ekind, ea, eb in boxes(data, a + 8, b):
                name = ekind.decode("latin-1")
                if name in types:
                    flag = handlers.get(handler, 3) | (0x80 if qt else 0)
                    yield bytes([1, types.index(name), flag]) + data[ea:eb]
        elif kind in containers:
            yield from entries(data, a, b, handler, qt)

n = 0
for name in sorted(os.listdir(src)):
    path = os.path.join(src, name)
    if name.endswith((".json", ".txt")) or name == "stamp":
        continue
    data = open(path, "rb").read()
    if name.endswith(".h264"):
        open(os.path.join(out, "nal_" + name), "wb").write(b"\x02" + data[:4096])
        continue
    open(os.path.join(out, "movie_" + name), "wb").write(b"\x00" + data)
    for i, e in enumerate(entries(data, 0, len(data), b"", name.endswith(".mov"))):
        open(os.path.join(out, "entry_%s_%d" % (name, i)), "wb").write(e)
        n += 1
print("%d sample entries" % n, file=sys.stderr)
PY
