#!/usr/bin/env python3
"""A movie cut at a recovery point in the real program's Video window under Xvfb.

The setup makes a 96x64 movie with ffmpeg/libx264 (intra-refresh=1: after
the first picture no picture is intra; each refresh wave begins with a P
picture carrying a recovery point message) and cuts it at 1.7 s by stream
copy, so no IDR or intra picture is left. ffmpeg shows its pictures from the
one the first recovery point names on. Imported as a Video clip at 0, with
the Video window open, the playhead is located:
  - to the first picture: the window says "the picture is not whole yet:
    the movie starts at a recovery point, and its pictures are whole from
    … s on", never that the stream is invalid, and draws no picture;
  - to a picture past that one: ffmpeg's picture of that time is drawn,
    with no text over it.
The screenshots are written as video_recovery_first.png and
video_recovery_whole.png to $WAVELARK_TEST_SHOTS when that is set.

usage: video_recovery_window_test.py WAVELARK FFMPEG
"""
import base64
import os
import subprocess
import sys
import tempfile

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, ffmpeg_pictures, Image, Program, run_with_stand_ins, wait_for
# The portrait test's way of finding the window's texts and its drawn picture.
from video_portrait_window_test import VideoPortraitWindowTest, lit

RATE = 25
W, H = 96, 64
NOT_WHOLE = "the picture is not whole yet: the movie starts at a recovery point, and its pictures are whole from "


def make_movie(ffmpeg, folder):
    """The cut movie, and ffmpeg's RGB pictures of it (those it shows)."""
    uncut = os.path.join(folder, "uncut.mp4")
    movie = os.path.join(folder, "cut.mp4")
    run = lambda *args: subprocess.run([ffmpeg, "-y", "-loglevel", "error", "-nostdin", *args], check=True)
    run("-f", "lavfi", "-i", f"testsrc2=size={W}x{H}:rate={RATE}", "-vf", "scroll=h=0.013:v=0.007", "-frames:v",
        "100", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-x264-params", "keyint=20:intra-refresh=1", "-an", uncut)
    run("-ss", "1.7", "-i", uncut, "-c", "copy", movie)
    return movie, ffmpeg_pictures(ffmpeg, movie, W, H)


class VideoRecoveryWindowTest(VideoPortraitWindowTest):
    shown_w, shown_h = W, H

    def locate(self, index):
        self.run_command("transport.locate", {"at": int((index + 0.5) * 48000 / RATE)})

    def screenshot(self, name):
        png = base64.b64decode(self.conn.result("ui.screenshot")["png_base64"])
        shots = os.environ.get("WAVELARK_TEST_SHOTS")
        if shots:
            with open(os.path.join(shots, name), "wb") as f:
                f.write(png)
        return Image(png, self.ffmpeg)

    def run(self):
        video = self.run_command("file.import_video", {"path": self.movie, "at": 0})["video"]
        if not video["info"]["decodable"] or video["picture_error"] is not None:
            raise Failure(f"the movie's pictures should be decodable: {video}")
        count = video["info"]["frame_count"]
        leading = count - len(self.pictures)
        if not self.pictures or leading <= 0:
            raise Failure(f"ffmpeg should show fewer pictures than the movie has: {len(self.pictures)} of {count}")
        self.locate(0)
        self.conn.result("command", {"command": "window.video", "params": {"value": True}})

        def said():
            window = self.video_window()
            if window is None:
                return None
            rect = window["rect"]
            texts = self.area_texts(rect)
            return (rect, texts) if any(t.startswith(NOT_WHOLE) for t in texts) else None
        rect, texts = wait_for(said, "the Video window to say the first picture is not whole yet")
        if any("invalid" in t for t in texts):
            raise Failure(f"a valid stream is said to be invalid: {texts}")
        self.program.wait_frames(3)
        first = self.screenshot("video_recovery_first.png")
        x, y, w, h = (int(v) for v in rect)
        # No picture: the area stays dark but for the text.
        lit_points = sum(1 for yy in range(y + 48, y + h - 4, 4) for xx in range(x + 4, x + w - 4, 4)
                         if lit(first.pixel(xx, yy)) and not max(first.pixel(xx, yy)) - min(first.pixel(xx, yy)) < 20)
        if lit_points > 20:
            raise Failure(f"no picture should be drawn before the first whole one: {lit_points} coloured points")

        index = leading + 30
        self.locate(index)
        peer = self.pictures[index - leading]

        def drawn():
            window = self.video_window()
            if window is None:
                return None
            rect = window["rect"]
            image = self.screenshot("video_recovery_whole.png")
            box = self.picture_box(image, rect)
            if box is None:
                return None
            near = self.difference(image, box, peer)
            others = min(self.difference(image, box, p) for k, p in enumerate(self.pictures)
                         if abs(k - (index - leading)) > 4)
            return (rect, near) if near <= 24 and near * 2 <= others else None
        rect, _ = wait_for(drawn, f"the Video window to draw ffmpeg's picture {index - leading} at picture {index}")
        texts = self.area_texts(rect)
        if texts:
            raise Failure(f"a whole picture should be drawn without a text over it: {texts}")


def main():
    executable, ffmpeg = sys.argv[1:3]
    folder = tempfile.mkdtemp(prefix="wavelark-video-recovery-test-")
    movie, pictures = make_movie(ffmpeg, folder)
    program = Program(executable)
    run_with_stand_ins(program, VideoRecoveryWindowTest(program, ffmpeg, movie, pictures), folder)


if __name__ == "__main__":
    main()
