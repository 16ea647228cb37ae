#!/usr/bin/env python3
"""A damaged H.264 movie in the real program's Video window under Xvfb.

The setup makes a movie with ffmpeg/libx264 (four slices a picture, a
keyframe every 25 pictures, no B pictures) and turns slices into filler
data, sample sizes unchanged: picture 5 loses its second slice, picture 10
all four. Imported as a Video clip at 0, with the Video window open, the
playhead is located to each picture:
  - picture 5 shows concealed: the picture at full brightness, with
    "8 of 48 macroblocks were lost and are shown from the nearest picture"
    (the second slice's count) at its top on a dark box;
  - picture 10 is refused: the earlier picture stays, dimmed, with
    "could not decode the picture: its data is missing" over it;
  - picture 30, after the next keyframe, is whole: no text, full brightness.
The same in Thai for picture 5 and picture 10. The screenshots are written as
video_concealed.png, video_refused.png, video_whole.png,
video_concealed_th.png and video_refused_th.png to $WAVELARK_TEST_SHOTS
when that is set.

usage: video_window_test.py WAVELARK FFMPEG
"""
import base64
import os
import struct
import subprocess
import sys
import tempfile

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, Image, Program, ProgramTest, run_with_stand_ins, wait_for

RATE = 25
# Filled with the count of macroblocks lost.
CONCEALED = "{} of 48 macroblocks were lost and are shown from the nearest picture"
REFUSED = "could not decode the picture: its data is missing"
CONCEALED_TH = "\u0e21\u0e32\u0e42\u0e04\u0e23\u0e1a\u0e25\u0e47\u0e2d\u0e01 {} \u0e08\u0e32\u0e01 48 " \
               "\u0e2b\u0e32\u0e22\u0e44\u0e1b \u0e08\u0e36\u0e07\u0e41\u0e2a\u0e14\u0e07\u0e2a\u0e48\u0e27\u0e19" \
               "\u0e19\u0e31\u0e49\u0e19\u0e08\u0e32\u0e01\u0e20\u0e32\u0e1e\u0e17\u0e35\u0e48\u0e43\u0e01\u0e25\u0e49" \
               "\u0e17\u0e35\u0e48\u0e2a\u0e38\u0e14\u0e41\u0e17\u0e19"
REFUSED_TH = "\u0e16\u0e2d\u0e14\u0e23\u0e2b\u0e31\u0e2a\u0e20\u0e32\u0e1e\u0e44\u0e21\u0e48\u0e44\u0e14\u0e49: " \
             "\u0e02\u0e49\u0e2d\u0e21\u0e39\u0e25\u0e02\u0e2d\u0e07\u0e20\u0e32\u0e1e\u0e2b\u0e32\u0e22\u0e44\u0e1b"


def slices_by_picture(data):
    """The offsets of each picture's slice NAL units in the movie's mdat, in
    decoding order (4-byte lengths; a slice whose first_mb_in_slice is 0
    starts a picture)."""
    pos = 0
    while pos + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1:
            size, header = struct.unpack(">Q", data[pos + 8:pos + 16])[0], 16
        if kind == b"mdat":
            start, end = pos + header, pos + size
            break
        pos += size
    else:
        raise Failure("no mdat box in the movie")
    pictures = []
    at = start
    while at + 5 <= end:
        (length,) = struct.unpack(">I", data[at:at + 4])
        nal_type = data[at + 4] & 31
        if nal_type in (1, 5):
            if data[at + 5] & 0x80:
                pictures.append([])
            pictures[-1].append(at + 4)
        at += 4 + length
    return pictures


def first_mb(data, nal):
    """first_mb_in_slice, the Exp-Golomb code that opens a slice header."""
    bits = "".join(f"{b:08b}" for b in data[nal + 1:nal + 9])
    zeros = bits.index("1")
    return int(bits[zeros:2 * zeros + 1], 2) - 1


def make_damaged_movie(ffmpeg, path):
    """The movie with picture 5's second slice and all of picture 10 made
    filler; the count of macroblocks picture 5 lost."""
    whole = path + ".whole.mp4"
    subprocess.run([ffmpeg, "-y", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                    f"testsrc2=size=128x96:rate={RATE}", "-vf", "scroll=h=0.013:v=0.007", "-frames:v", "50",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-x264-params",
                    "keyint=25:min-keyint=25:scenecut=0:slices=4:bframes=0", "-an", whole], check=True)
    data = bytearray(open(whole, "rb").read())
    pictures = slices_by_picture(data)
    if len(pictures) != 50 or any(len(p) != 4 for p in pictures):
        raise Failure(f"the movie should be 50 pictures of four slices: {[len(p) for p in pictures]}")
    # Filler data (NAL unit type 12), which a decoder skips.
    lost = first_mb(data, pictures[5][2]) - first_mb(data, pictures[5][1])
    for nal in [pictures[5][1]] + pictures[10]:
        data[nal] = 12
    with open(path, "wb") as f:
        f.write(data)
    return lost


def luminance(p):
    return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000


def near_grey(p, value=170, within=45):
    return all(abs(c - value) <= within for c in p) and max(p) - min(p) < 20


class VideoWindowTest(ProgramTest):
    def __init__(self, program, ffmpeg, movie, lost):
        super().__init__(program, ffmpeg)
        self.movie, self.lost = movie, lost
        self.area = None

    def video_window(self):
        for w in self.inspect()["windows"]:
            if w["name"].split("###")[-1] == "Video" or w["name"] == "Video":
                return w["rect"]
        return None

    def area_texts(self):
        """The texts drawn in the Video window's picture area: (text, text rect, area rect)."""
        window = self.video_window()
        if window is None:
            return None
        x, y, w, h = window
        out = []
        for c in self.inspect()["text_cells"]:
            cx, cy, cw, ch = c["cell"]
            if x <= cx and cx + cw <= x + w + 1 and y <= cy and cy + ch <= y + h + 1:
                out.append((c["text"], c["rect"], c["cell"]))
        return out

    def picture_rect(self):
        """The letterboxed 4:3 picture in the area, as the window draws it."""
        x, y, w, h = self.area
        aspect = 128 / 96
        pw, ph = (h * aspect, h) if w / h > aspect else (w, w / aspect)
        return x + (w - pw) / 2, y + (h - ph) / 2, pw, ph

    def locate(self, picture):
        at = int((picture + 0.5) * 48000 / RATE)
        self.run_command("transport.locate", {"at": at})

    def shown(self, picture, said, name):
        """Locates to the picture and waits for the area to say `said` (or
        nothing, when it is None); the screenshot and the text's rect."""
        self.locate(picture)

        def settled():
            texts = self.area_texts()
            if texts is None:
                return None
            if said is None:
                return ("",) if not texts and self.area else None
            for t in texts:
                if t[0] == said:
                    return t
            return None
        text = wait_for(settled, f"the Video window to say {said!r} at picture {picture}")
        if said is not None:
            self.area = text[2]
        self.program.wait_frames(3)
        png = base64.b64decode(self.conn.result("ui.screenshot")["png_base64"])
        shots = os.environ.get("WAVELARK_TEST_SHOTS")
        if shots:
            with open(os.path.join(shots, name), "wb") as f:
                f.write(png)
        return Image(png, self.ffmpeg), text[1] if said is not None else None

    def picture_brightness(self, image, skip):
        """The mean luminance over a grid of the picture, boxes in `skip` (x, y, w, h) left out."""
        px, py, pw, ph = self.picture_rect()
        values = []
        for i in range(1, 24):
            for j in range(1, 18):
                x, y = px + pw * i / 24, py + ph * j / 18
                if any(sx - 8 <= x <= sx + sw + 8 and sy - 4 <= y <= sy + sh + 4 for sx, sy, sw, sh in skip):
                    continue
                values.append(luminance(image.pixel(x, y)))
        if len(values) < 100:
            raise Failure(f"too little of the picture to judge: {len(values)} points")
        return sum(values) / len(values)

    def text_pixels(self, image, rect):
        x, y, w, h = (int(v) for v in rect)
        return sum(1 for yy in range(y, y + h) for xx in range(x, x + w) if near_grey(image.pixel(xx, yy)))

    def check_said(self, image, rect, what):
        count = self.text_pixels(image, rect)
        if count < 40:
            raise Failure(f"{what}: the text is not drawn ({count} grey pixels in {rect})")
        # On its dark box: the rows just above and below the text are dark.
        x, y, w, h = rect
        dark = [luminance(image.pixel(xx, yy)) for xx in range(int(x), int(x + w), 3) for yy in (y - 1, y + h + 1)]
        if sum(dark) / len(dark) > 60:
            raise Failure(f"{what}: the text has no dark box behind it (mean {sum(dark) / len(dark):.0f})")

    def run(self):
        self.run_command("file.import_video", {"path": self.movie, "at": 0})
        videos = [t for t in self.session()["tracks"] if t.get("kind") in ("video", "Video") and t["clips"]]
        if not videos:
            raise Failure(f"the movie should be a Video track clip: {self.session()['tracks']}")
        self.locate(0)
        self.conn.result("command", {"command": "window.video", "params": {"value": True}})

        concealed, notice = self.shown(5, CONCEALED.format(self.lost), "video_concealed.png")
        px, py, pw, ph = self.picture_rect()
        if abs(notice[1] - (py + 6)) > 3:
            raise Failure(f"the notice should be at the picture's top ({py + 6}): {notice}")
        self.check_said(concealed, notice, "concealed")
        bright = self.picture_brightness(concealed, [notice])
        if bright < 60:
            raise Failure(f"the concealed picture should be shown at full brightness (mean {bright:.0f})")

        refused, reason = self.shown(10, REFUSED, "video_refused.png")
        if abs(reason[1] + reason[3] / 2 - (py + ph / 2)) > 3:
            raise Failure(f"the reason should be in the picture's middle: {reason}")
        self.check_said(refused, reason, "refused")
        dim = self.picture_brightness(refused, [notice, reason])
        if not 2 < dim < 0.4 * bright:
            raise Failure(f"the refused picture's stand-in should be dimmed: mean {dim:.0f} against {bright:.0f}")

        whole, _ = self.shown(30, None, "video_whole.png")
        level = self.picture_brightness(whole, [])
        if level < 0.7 * bright:
            raise Failure(f"the whole picture should be at full brightness: mean {level:.0f} against {bright:.0f}")
        for rect in (notice, reason):
            if self.text_pixels(whole, rect) > 0.5 * self.text_pixels(concealed if rect is notice else refused, rect):
                raise Failure(f"the whole picture still shows a text at {rect}")

        self.conn.result("command", {"command": "ui.language", "params": {"language": "th"}})
        thai, notice_th = self.shown(5, CONCEALED_TH.format(self.lost), "video_concealed_th.png")
        self.check_said(thai, notice_th, "concealed, in Thai")
        refused_th, reason_th = self.shown(10, REFUSED_TH, "video_refused_th.png")
        self.check_said(refused_th, reason_th, "refused, in Thai")
        if not self.picture_brightness(refused_th, [notice_th, reason_th]) < 0.4 * bright:
            raise Failure("the refused picture's stand-in should be dimmed in Thai too")
        self.conn.result("command", {"command": "ui.language", "params": {"language": "en"}})


def main():
    executable, ffmpeg = sys.argv[1:3]
    folder = tempfile.mkdtemp(prefix="wavelark-video-window-test-")
    movie = os.path.join(folder, "damaged.mp4")
    lost = make_damaged_movie(ffmpeg, movie)
    program = Program(executable)
    run_with_stand_ins(program, VideoWindowTest(program, ffmpeg, movie, lost), folder)


if __name__ == "__main__":
    main()
