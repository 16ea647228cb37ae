#!/usr/bin/env python3
"""The multitrack editor's envelope lane and overview strip in the real
program (under Xvfb) over its control connection: an audio track with a
clip, its volume lane shown through ui.set, the lane's fill where
ui.inspect's "edit_layout" puts the lowest 96 points of the row; a real
(XTEST) click at the lane's mid-height adds a -24 dB point; a click at the
overview's far left scrolls to 0 and a double-click fits the session.

usage: editor_window_test.py WAVELARK FFMPEG

The lane takes the row's lowest 96 points; its area spans the timeline's
width from one point below the lane's top, 4 points in at either edge, so
mid-height is the middle of the volume range -60..12, -24 dB. The overview
strip is the 36-point band above the rulers, 4 points in.
"""
import base64
import os
import shutil
import struct
import sys
import tempfile
import wave

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, ProgramTest, Program, run_test, RealPointer, wait_for

LANE_FILL = (76, 76, 76)


def near(a, b, tolerance=4):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def write_tone(path):
    """Two seconds of a quiet stereo square wave, 48 kHz, 16 bits."""
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(48000)
        frame = [struct.pack("<hh", 8000, 8000), struct.pack("<hh", -8000, -8000)]
        w.writeframes(b"".join(frame[(i // 50) % 2] for i in range(96000)))


class EditorTest(ProgramTest):
    def keep(self, name):
        """Leaves the screenshot in WAVELARK_SHOT_DIR, when set, for a person to look at."""
        folder = os.environ.get("WAVELARK_SHOT_DIR")
        if folder:
            with open(os.path.join(folder, f"editor_{name}.png"), "wb") as f:
                f.write(base64.b64decode(self.conn.result("ui.screenshot")["png_base64"]))

    def track(self, track_id, detail="summary"):
        return next(t for t in self.conn.result("session.inspect", {"detail": detail})["tracks"] if t["id"] == track_id)

    def row_of(self, track_id, lanes):
        def probe():
            for r in self.layout()["rows"]:
                if r[0] == track_id and (not lanes or r[1][3] - r[1][1] > 96 + 24):
                    return r[1]
            return None
        return wait_for(probe, f"a row for track {track_id}")

    def run(self):
        conn = self.conn
        self.document_view_only()
        folder = tempfile.mkdtemp(prefix="wavelark-editor-")
        try:
            tone = os.path.join(folder, "tone.wav")
            write_tone(tone)
            self.run_command("file.import_audio", {"path": tone})
            self.lane_and_overview()
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def lane_and_overview(self):
        conn = self.conn
        audio = [t for t in self.session()["tracks"] if t["clips"]]
        if not audio:
            raise Failure("no clip after the import")
        track_id = audio[-1]["id"]
        self.run_command("view.zoom_set", {"samples_per_px": 400.0})
        self.run_command("view.scroll", {"to": 0})
        self.run_command("edit.select_none")
        conn.result("ui.set", {"qel_lanes": [[track_id, "volume"]]})
        x0, y0, x1, y1 = self.row_of(track_id, True)
        timeline = self.layout()["timeline"]
        top, bottom = y1 - 95, y1
        wait_for(lambda: near(self.shot().pixel(int(timeline[0] + 300), int((top + bottom) / 2 - 10)), LANE_FILL),
                 "the envelope lane's fill below the row")
        self.keep("lane")

        # ---- a real click at mid-height adds a -24 dB point -----------------------------------
        size = conn.result("ui.inspect")["window_size"]
        pointer = RealPointer.open(size, self.program.wait_frames)
        if pointer is None:
            raise Failure("no XTEST pointer")
        pointer.play(["focus"] + [(timeline[0] + 400 + (i % 2), top - 40) for i in range(8)])
        cx, cy = timeline[0] + 100, (top + bottom) / 2
        pointer.play([(cx, cy), "down", "up", (cx, top - 40)])

        def point():
            for lane in self.track(track_id, "full")["automation"]:
                if lane["param"] == "volume" and lane["points"]:
                    return lane["points"]
            return None
        points = wait_for(point, "a volume point from the click")
        value = points[0]["value"] if isinstance(points[0], dict) else points[0][1]
        if abs(value + 24.0) > 0.8:
            raise Failure(f"the click at mid-height set {value} dB, not -24")

        # ---- the overview: the far left scrolls to 0, a double-click fits ------------------------
        band_top = timeline[1] - 76
        self.run_command("view.scroll", {"to": 480000})
        wait_for(lambda: self.session()["zoom"]["scroll"] == 480000, "the scroll away from 0")
        conn.result("ui.click", {"x": x0 + 5, "y": band_top + 18})
        wait_for(lambda: self.session()["zoom"]["scroll"] == 0, "the far-left click scrolling to 0")
        spp = self.session()["zoom"]["samples_per_px"]
        conn.result("ui.click", {"x": x0 + 5, "y": band_top + 18, "count": 2})
        wait_for(lambda: self.session()["zoom"]["samples_per_px"] != spp, "the double-click fitting the session")


def main():
    program = Program(sys.argv[1])
    run_test(program, EditorTest(program, sys.argv[2]))


if __name__ == "__main__":
    main()
