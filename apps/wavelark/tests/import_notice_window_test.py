#!/usr/bin/env python3
"""A WAV file cut short, imported in the real program under Xvfb through
File > Import > Audio... with the X server's pointer (XTEST): Browse… asks a
stand-in yad, which answers the path of a copy of a 30 s sox tone cut after
1,000 bytes of samples, and OK imports it. The clip is the 5 ms the file
holds, and the status line says "cut.wav: shorter than its header says
(0.005 s of 30 s)", drawn where the line was empty before. The same import
in the Thai interface says it in Thai. Then an MBAFF H.264 movie (ffmpeg)
through File > Import > Video...: a Video track clip, and the status line
gives the reason the pictures cannot be shown. The screenshots are written
as import_notice.png, import_notice_th.png and import_notice_video.png to
$WAVELARK_TEST_SHOTS when that is set.

usage: import_notice_window_test.py WAVELARK SOX FFMPEG TONE_CACHE
"""
import os
import shutil
import subprocess
import sys
import tempfile

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import answering_yad, cached_sox_tone, Failure, ProgramTest, Program,  \
    run_with_stand_ins, wait_for

ENGLISH = "{}: shorter than its header says (0.005 s of 30 s)"
# The movie has no sound track, which the status line says after its pictures.
VIDEO = "{0}: the pictures cannot be shown: H.264 High (interlaced (field / MBAFF) coding); " \
        "the Video track shows the clip only; {0}: no usable audio stream (the movie has no sound)"
THAI = "{}: \u0e2a\u0e31\u0e49\u0e19\u0e01\u0e27\u0e48\u0e32\u0e17\u0e35\u0e48\u0e2a\u0e48\u0e27\u0e19\u0e2b\u0e31\u0e27" \
       "\u0e02\u0e2d\u0e07\u0e44\u0e1f\u0e25\u0e4c\u0e23\u0e30\u0e1a\u0e38 (0.005 s \u0e08\u0e32\u0e01 30 s)"


def cut_copy(tone, path):
    """The tone's header (which still declares 30 s) and its first 1,000 bytes of samples."""
    data = open(tone, "rb").read()
    at = data.find(b"data")
    if at < 0:
        raise Failure("no data chunk in the sox tone")
    with open(path, "wb") as f:
        f.write(data[:at + 8 + 1000])


class NoticeTest(ProgramTest):
    def __init__(self, program, ffmpeg, folder, answer):
        super().__init__(program, ffmpeg)
        self.folder, self.answer = folder, answer
        self.pointer = None

    def click(self, name):
        c = wait_for(lambda: self.control(name), f"the {name} button")
        # A dialog is placed by its size of the frame before: it settles first.
        self.program.wait_frames(5)
        x, y, w, h = self.control(name)["rect"]
        cx, cy = x + w / 2, y + h / 2
        self.pointer.play([(cx + (i % 2), cy) for i in range(4)] + [(cx, cy), "down", "up"])

    def import_through_menu(self, menu, source, name, wanted, buttons, shot_name):
        """Imports a copy of `source` named `name` through the menu item's
        path dialog; the session as it is once one track more holds it."""
        browse, ok = buttons
        path = os.path.join(self.folder, name)
        shutil.copyfile(os.path.join(self.folder, source), path)
        with open(self.answer, "w") as f:
            f.write(path)
        tracks = len(self.session()["tracks"])
        rect = wait_for(self.status_rect, "the status line")
        before = self.shot()
        reply = self.conn.result("ui.menu.invoke", {"path": menu})
        if reply.get("dialog") != "path":
            raise Failure(f"{menu} opened {reply}")
        self.click(browse)
        wait_for(lambda: self.inspect()["dialog_record"].get("path") == path, "the chosen path in the field")
        self.program.wait_frames(3)
        self.click(ok)
        session = wait_for(lambda: (lambda s: s if len(s["tracks"]) == tracks + 1 else None)(self.session()),
                           f"{name} imported")
        status = self.inspect()["status"]
        stem = os.path.splitext(name)[0] if menu.endswith("Video...") else name
        if status != wanted.format(stem):
            raise Failure(f"the status line says {status!r}")
        self.check_status_drawn(before, rect)
        shots = os.environ.get("WAVELARK_TEST_SHOTS")
        if shots:
            import base64
            png = base64.b64decode(self.conn.result("ui.screenshot")["png_base64"])
            with open(os.path.join(shots, shot_name), "wb") as f:
                f.write(png)
        return session

    def import_cut_file(self, name, wanted, buttons, shot_name):
        session = self.import_through_menu("File > Import > Audio...", "cut.wav", name, wanted, buttons, shot_name)
        clips = session["tracks"][-1]["clips"]
        if len(clips) != 1 or clips[0]["length"] != 250:
            raise Failure(f"the cut file should be one clip of the 250 frames it holds: {clips}")

    def run(self):
        self.conn.result("ui.set", {"window": "Edit", "show_universe": False})
        self.pointer = self.real_pointer()
        self.import_cut_file("cut one.wav", ENGLISH, ("Browse\u2026", "OK"), "import_notice.png")
        self.conn.result("command", {"command": "ui.language", "params": {"language": "th"}})
        self.program.wait_frames(3)
        self.import_cut_file("cut two.wav", THAI, ("\u0e40\u0e23\u0e35\u0e22\u0e01\u0e14\u0e39\u2026", "\u0e15\u0e01\u0e25\u0e07"),
                             "import_notice_th.png")
        self.conn.result("command", {"command": "ui.language", "params": {"language": "en"}})
        self.program.wait_frames(3)
        session = self.import_through_menu("File > Import > Video...", "mbaff.mp4", "Reel 1.mp4", VIDEO,
                                           ("Browse\u2026", "OK"), "import_notice_video.png")
        videos = [t for t in session["tracks"] if t.get("kind") in ("video", "Video") and t["clips"]]
        if not videos:
            raise Failure(f"the MBAFF movie should be a Video track clip: {session['tracks']}")


def main():
    executable, sox, ffmpeg, tone = sys.argv[1:5]
    cached_sox_tone(sox, tone, seconds=30, channels=2)
    folder = tempfile.mkdtemp(prefix="wavelark-notice-test-")
    cut_copy(tone, os.path.join(folder, "cut.wav"))
    subprocess.run([ffmpeg, "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "1",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-flags", "+ildct+ilme", "-x264opts", "tff=1", "-an",
                    os.path.join(folder, "mbaff.mp4")], check=True)
    answer = answering_yad(folder)
    program = Program(executable)
    run_with_stand_ins(program, NoticeTest(program, ffmpeg, folder, answer), folder)


if __name__ == "__main__":
    main()
