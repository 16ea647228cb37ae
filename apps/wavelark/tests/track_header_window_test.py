#!/usr/bin/env python3
"""The Edit window's track headers in the real program (under Xvfb) over its
control connection, with the X server's own pointer: an audio and an aux
track made by commands, their headers placed from ui.inspect's
"edit_layout"; a click on M mutes and paints the button orange, a volume
knob drag up 10 points gives +2 dB and one edit.undo takes it back to 0,
the "sends" mode button draws the mode box, and the height edge released
30 points below the header's top makes the track "mini".

usage: track_header_window_test.py WAVELARK FFMPEG

Where things are comes from the headers' rules: the header is the row's
first 276 points; four buttons 18 points wide 7 apart end 8 points before
its right edge, from 3 to 21 below its top; row 1 starts 23 below the top
and is r = clamp((H - 25) / (rows + 2), 21, 28) high, the volume knob
centred 44 points in; the header-mode bar's buttons are 22 points square,
1 point above the timeline, the "sends" one 54 points in.
"""
import base64
import os
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, near, ProgramTest, Program, run_test, RealPointer, wait_for

ORANGE = (232, 148, 40)
MODE_FILL = (29, 29, 29)
# The 1-point outline on a half point, as it lands on the pixels.
MODE_OUTLINE = (46, 46, 46)



class TrackHeaderTest(ProgramTest):
    def keep(self, name):
        """Leaves the screenshot in WAVELARK_SHOT_DIR, when set, for a person to look at."""
        folder = os.environ.get("WAVELARK_SHOT_DIR")
        if folder:
            with open(os.path.join(folder, f"track_header_{name}.png"), "wb") as f:
                f.write(base64.b64decode(self.conn.result("ui.screenshot")["png_base64"]))

    def track(self, track_id):
        return next(t for t in self.session()["tracks"] if t["id"] == track_id)

    def header_of(self, track_id):
        def probe():
            for r in self.layout()["rows"]:
                if r[0] == track_id:
                    x0, y0, _, y1 = r[1]
                    return x0, y0, x0 + 276.0, y1
            return None
        return wait_for(probe, f"a row for track {track_id}")

    def run(self):
        conn = self.conn
        self.document_view_only(qel_header_mode="io")
        before = {t["id"] for t in self.session()["tracks"]}
        self.run_command("track.new", {"count": 1, "kind": "audio"})
        self.run_command("track.new", {"count": 1, "kind": "aux"})
        made = [t for t in self.session()["tracks"] if t["id"] not in before]
        audio = next(t for t in made if t["kind"] == "audio")
        aux = next(t for t in made if t["kind"] == "aux")
        self.header_of(aux["id"])
        x0, y0, x1, y1 = self.header_of(audio["id"])

        size = conn.result("ui.inspect")["window_size"]
        pointer = RealPointer.open(size, self.program.wait_frames)
        if pointer is None:
            raise Failure("no XTEST pointer")
        # Real pointer events are held off for a few frames after synthetic
        # input: a few moves first use them up.
        pointer.play(["focus"] + [(x1 + 100 + (i % 2), y0 + 50) for i in range(8)])

        # ---- M mutes, and shows the orange fill ----------------------------------------------
        bx = x1 - 8 - 4 * 18 - 3 * 7
        pointer.play([(bx + 9, y0 + 12), "down", "up", (x1 + 100, y0 + 50)])
        wait_for(lambda: self.track(audio["id"])["mute"], "the audio track muted by its M button")
        wait_for(lambda: near(self.shot().pixel(int(bx + 2), int(y0 + 12)), ORANGE), "the M button's orange fill")
        self.keep("mute")

        # ---- a knob drag up 10 points: +2 dB, one undo step ------------------------------------
        H = y1 - y0
        r = min(max((H - 25) / 4, 21), 28)
        kx, ky = x0 + 44, y0 + 23 + r / 2
        steps = [(kx, ky), "down"] + [(kx, ky - i) for i in (2, 4, 6, 8, 10)] + ["up"]
        pointer.play(steps)
        wait_for(lambda: abs(self.track(audio["id"])["volume_db"] - 2.0) < 0.01,
                 "the volume at +2 dB after the drag")
        self.run_command("edit.undo")
        wait_for(lambda: abs(self.track(audio["id"])["volume_db"]) < 1e-6, "the drag undone in one step")
        if not self.track(audio["id"])["mute"]:
            raise Failure("one edit.undo took back more than the drag")

        # ---- the "sends" mode button and the mode box ------------------------------------------
        timeline = self.layout()["timeline"]
        left, top = x0, timeline[1] - 23
        pointer.play([(left + 54 + 11, top + 11), "down", "up", (x1 + 100, y0 + 50)])
        wait_for(lambda: conn.result("ui.inspect")["ui"]["qel_header_mode"] == "sends", "the sends header mode")
        x0, y0, x1, y1 = self.header_of(audio["id"])
        # Row 1 ends at 23 + r below the top (r = 21 up to 109 points high); the box starts a point lower.
        H = y1 - y0
        r = min(max((H - 25) / 4, 21), 28)
        box_y = y0 + 23 + r + 6

        def box():
            image = self.shot()
            return near(image.pixel(int(x0 + 17), int(box_y)), MODE_FILL, 3) and \
                near(image.pixel(int(x0 + 14), int(box_y)), MODE_OUTLINE, 8)
        try:
            wait_for(box, "the sends mode box in the header")
        finally:
            self.keep("sends")

        # ---- the height edge released 30 points below the top: mini -----------------------------
        pointer.play([(x0 + 200, y1 - 2), "down", (x0 + 200, y1 - 20), (x0 + 200, y0 + 40), (x0 + 200, y0 + 30), "up",
                      (x1 + 100, y0 + 10)])
        wait_for(lambda: self.track(audio["id"])["height"] == "mini", "the track made mini by its height edge")


def main():
    program = Program(sys.argv[1])
    run_test(program, TrackHeaderTest(program, sys.argv[2]))


if __name__ == "__main__":
    main()
