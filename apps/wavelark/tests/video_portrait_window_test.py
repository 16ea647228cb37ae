#!/usr/bin/env python3
"""A portrait H.264 movie with periodic intra refresh in the real program's
Video window under Xvfb.

The setup makes a 96x64 movie with ffmpeg/libx264 (intra-refresh=1: after
the first picture no picture is intra, and the P pictures that begin each
refresh wave are sync samples) and gives its track the matrix of a phone's
portrait video (-metadata:s:v:0 rotate=90, written by -c copy), so ffmpeg
and every player show it 64x96. Imported as a Video clip at 0, with the
Video window open, the playhead is located to picture 30 (past the sync
sample at 0.8 s) and then back to picture 3:
  - the picture is drawn upright, a portrait letterbox of 2:3 in the
    picture area, with ffmpeg's picture of that time (turned as ffmpeg turns
    it) in it, and no text over it (no refusal for want of references).
The screenshots are written as video_portrait_30.png and
video_portrait_3.png to $WAVELARK_TEST_SHOTS when that is set.

usage: video_portrait_window_test.py WAVELARK FFMPEG
"""
import base64
import os
import subprocess
import sys
import tempfile

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, ffmpeg_pictures, Image, Program, ProgramTest, run_with_stand_ins, wait_for

RATE = 25
SHOWN_W, SHOWN_H = 64, 96


def make_movie(ffmpeg, folder):
    """The portrait movie, and ffmpeg's RGB pictures of it as shown (64x96)."""
    coded = os.path.join(folder, "coded.mp4")
    movie = os.path.join(folder, "portrait.mp4")
    run = lambda *args: subprocess.run([ffmpeg, "-y", "-loglevel", "error", "-nostdin", *args], check=True)
    run("-f", "lavfi", "-i", f"testsrc2=size=96x64:rate={RATE}", "-vf", "scroll=h=0.013:v=0.007", "-frames:v", "50",
        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-x264-params", "keyint=20:intra-refresh=1", "-an", coded)
    run("-i", coded, "-c", "copy", "-metadata:s:v:0", "rotate=90", movie)
    pictures = ffmpeg_pictures(ffmpeg, movie, SHOWN_W, SHOWN_H)
    if len(pictures) != 50 or len(pictures[-1]) != SHOWN_W * SHOWN_H * 3:
        raise Failure(f"ffmpeg should show 50 pictures of {SHOWN_W}x{SHOWN_H}: {len(pictures)} pictures")
    return movie, pictures


def lit(p):
    return max(p) > 24


class VideoPortraitWindowTest(ProgramTest):
    # The size ffmpeg's pictures are shown at.
    shown_w, shown_h = SHOWN_W, SHOWN_H

    def __init__(self, program, ffmpeg, movie, pictures):
        super().__init__(program, ffmpeg)
        self.movie, self.pictures = movie, pictures

    def video_window(self):
        for w in self.inspect()["windows"]:
            if w["name"].split("###")[-1] == "Video" or w["name"] == "Video":
                return w
        return None

    def area_texts(self, rect):
        x, y, w, h = rect
        return [c["text"] for c in self.inspect()["text_cells"]
                if x <= c["cell"][0] and c["cell"][0] + c["cell"][2] <= x + w + 1 and y <= c["cell"][1]
                and c["cell"][1] + c["cell"][3] <= y + h + 1]

    def picture_box(self, image, rect):
        """The lit part of the Video window below its top row: the picture
        drawn on the black area, as (x, y, w, h)."""
        x, y, w, h = (int(v) for v in rect)
        top = y + 48
        xs, ys = [], []
        for yy in range(top, y + h - 4, 2):
            for xx in range(x + 4, x + w - 4, 2):
                if lit(image.pixel(xx, yy)):
                    xs.append(xx)
                    ys.append(yy)
        if len(xs) < 100:
            return None
        return min(xs), min(ys), max(xs) - min(xs) + 2, max(ys) - min(ys) + 2

    def difference(self, image, box, picture):
        """The mean channel difference between the drawn picture and ffmpeg's,
        over a grid inside it (away from the edges the scaling blurs)."""
        bx, by, bw, bh = box
        w, h = self.shown_w, self.shown_h
        total, count = 0, 0
        for j in range(2, 22):
            for i in range(2, 14):
                sx, sy = (i + 0.5) * w / 16, (j + 0.5) * h / 24
                a = image.pixel(bx + sx * bw / w, by + sy * bh / h)
                k = (int(sy) * w + int(sx)) * 3
                total += sum(abs(a[c] - picture[k + c]) for c in range(3))
                count += 3
        return total / count

    def shows(self, index, name):
        """Locates to picture `index` and waits for the window to draw it
        upright and whole: a 2:3 box nearest to ffmpeg's picture of that
        time, no text over it."""
        self.run_command("transport.locate", {"at": int((index + 0.5) * 48000 / RATE)})

        def drawn():
            window = self.video_window()
            if window is None:
                return None
            png = base64.b64decode(self.conn.result("ui.screenshot")["png_base64"])
            image = Image(png, self.ffmpeg)
            box = self.picture_box(image, window["rect"])
            if box is None:
                return None
            near = self.difference(image, box, self.pictures[index])
            others = min(self.difference(image, box, p) for k, p in enumerate(self.pictures) if abs(k - index) > 4)
            if near > 24 or near * 2 > others:
                return None
            return png, image, box, window["rect"]
        png, image, box, rect = wait_for(drawn, f"the Video window to draw picture {index} upright")
        shots = os.environ.get("WAVELARK_TEST_SHOTS")
        if shots:
            with open(os.path.join(shots, name), "wb") as f:
                f.write(png)
        aspect = box[2] / box[3]
        if abs(aspect - SHOWN_W / SHOWN_H) > 0.06:
            raise Failure(f"picture {index} should be drawn 2:3 upright: box {box}, aspect {aspect:.3f}")
        said = self.area_texts(rect)
        if said:
            raise Failure(f"picture {index} should be drawn without a text over it: {said}")

    def run(self):
        info = self.run_command("file.import_video", {"path": self.movie, "at": 0})["video"]["info"]
        if (info["width"], info["height"]) != (SHOWN_W, SHOWN_H):
            raise Failure(f"the movie should be imported as {SHOWN_W}x{SHOWN_H}: {info}")
        self.run_command("transport.locate", {"at": 0})
        self.conn.result("command", {"command": "window.video", "params": {"value": True}})
        self.shows(30, "video_portrait_30.png")
        self.shows(3, "video_portrait_3.png")


def main():
    executable, ffmpeg = sys.argv[1:3]
    folder = tempfile.mkdtemp(prefix="wavelark-video-portrait-test-")
    movie, pictures = make_movie(ffmpeg, folder)
    program = Program(executable)
    run_with_stand_ins(program, VideoPortraitWindowTest(program, ffmpeg, movie, pictures), folder)


if __name__ == "__main__":
    main()
