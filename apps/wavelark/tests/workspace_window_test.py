#!/usr/bin/env python3
"""The multitrack workspace's bars and panels in the real program (under
Xvfb) driven over its control connection: the toolbar's editor switch and
"Default", the transport strip's Play, a time typed into Selection/View, a
sox file in Files placed with "Insert into Multitrack", a double-click on
the marker row and a click on the time ruler.

usage: workspace_window_test.py WAVELARK SOX FFMPEG TONE_CACHE

Controls are found by their accessibility labels in ui.inspect's
"controls"; clicks are the X server's own pointer (XTEST) where it can be
had, the typing and the double-click go through the control connection's
input queue, which feeds the same event path.
"""
import os
import sys

sys.dont_write_bytecode = True
from wavelark_control import cached_sox_tone, Failure, ProgramTest, kept_screenshot, Program, RealPointer, wait_for

ACCENT = (45, 140, 235)


class WorkspaceTest(ProgramTest):
    def __init__(self, program, ffmpeg, tone):
        super().__init__(program, ffmpeg)
        self.tone = tone
        self.pointer = None

    def controls(self):
        return self.conn.result("ui.inspect")["controls"]

    def control(self, name, prefix=False):
        def find():
            for c in self.controls():
                if c["name"] == name or (prefix and c["name"].startswith(name)):
                    return c
            return None
        return wait_for(find, f"the control {name!r}")

    def saved_shot(self, name):
        """A screenshot, also kept as a file for a person to look at."""
        return kept_screenshot(self.conn, self.ffmpeg, os.path.join(os.environ.get("TMPDIR", "/tmp"), name))

    def click(self, x, y):
        if self.pointer is None:
            self.conn.result("ui.click", {"x": x, "y": y})
            return
        # The press is held for a few frames, as a person's is, before the release.
        self.pointer.play([(x + 1, y), (x, y)])
        self.pointer.button(True)
        self.pointer.send()
        self.program.wait_frames(6)
        self.pointer.button(False)
        self.pointer.send()
        self.program.wait_frames()

    def click_control(self, name, prefix=False):
        c = self.control(name, prefix)
        x, y, w, h = c["rect"]
        self.click(x + w / 2, y + h / 2)
        return c

    def run(self):
        conn = self.conn
        # No ruler block and no Universe: the lanes start 76 points below the editor's top.
        conn.result("ui.set", {"qel_rulers": False, "show_universe": False})
        size = conn.result("ui.inspect")["window_size"]
        self.pointer = RealPointer.open(size, self.program.wait_frames)
        if self.pointer is not None:
            self.pointer.play(["focus"] + [(300 + i % 2, 300) for i in range(6)])

        # ---- the editor switch ------------------------------------------------------------------
        self.click_control("Waveform Editor (9)")
        wait_for(lambda: self.control("Waveform Editor (9)")["state"] == "on", "the Waveform segment selected")
        tools = [c for c in self.controls() if c["name"].startswith("Move Tool")]
        if not tools or tools[0]["enabled"]:
            raise Failure(f"the tools stay available in the Waveform editor: {tools}")
        self.click_control("Multitrack Editor (0)")
        wait_for(lambda: self.control("Multitrack Editor (0)")["state"] == "on", "the Multitrack segment selected")

        # ---- "Default" resets the dock ----------------------------------------------------------
        plain = {"hidden": [], "layout": {"floating": [], "root": {"Tabs": {"active": 0, "panels": ["canvas", "mixer"]}}}}
        conn.result("ui.set", {"docking": plain})
        wait_for(lambda: not any(c["name"].startswith("Selection Start") for c in self.controls()),
                 "the dock with the document view alone")
        self.click_control("Default")
        self.control("Selection Start", prefix=True)
        self.control("Click: reset the clip indicators")

        # ---- Play turns its icon to the accent and the transport plays ----------------------------
        play = self.click_control("Play (Space)")
        wait_for(lambda: conn.result("ui.inspect")["playing"], "ui.inspect reporting playing")
        x0, y0, w, h = [int(v) for v in play["rect"]]
        x1, y1 = x0 + w, y0 + h
        wait_for(lambda: (lambda i: any(i.pixel(x, y) == ACCENT for x in range(x0, x1) for y in range(y0, y1)))(
            self.saved_shot("wavelark_workspace_playing.png")), "the Play icon in the accent colour")
        self.click_control("Stop")
        wait_for(lambda: not conn.result("ui.inspect")["playing"], "the transport stopped")

        # ---- a time typed into Selection Start moves the selection ------------------------------------
        self.run_command("view.main_counter", {"format": "samples"})
        self.run_command("edit.select", {"tracks": [], "start": 0, "end": 192000})
        self.click_control("Selection Start: 0")
        self.program.wait_frames()
        conn.result("ui.text", {"text": "96000"})
        self.program.wait_frames()
        conn.result("ui.key", {"key": "Enter"})
        wait_for(lambda: (self.session()["selection"]["start"], self.session()["selection"]["end"]) == (96000, 192000),
                 "the selection from 96000 to 192000")

        # ---- a sox file in Files, placed with "Insert into Multitrack" -----------------------------------
        self.run_command("file.import_audio", {"path": self.tone})
        session = self.session()
        sources = session.get("sources") or []
        if not sources:
            raise Failure(f"no source after the import: {list(session.keys())}")
        clips_before = sum(len(t.get("clips", [])) for t in session["tracks"])
        self.run_command("edit.select", {"sources": [sources[-1]["id"]]})
        wait_for(lambda: self.control("Insert into Multitrack")["enabled"], "Insert into Multitrack offered")
        self.click_control("Insert into Multitrack")
        wait_for(lambda: sum(len(t.get("clips", [])) for t in self.session()["tracks"]) > clips_before,
                 "a new clip from Insert into Multitrack")

        # ---- the marker row and the time ruler ---------------------------------------------------------
        self.run_command("view.scroll", {"to": 0})
        self.run_command("view.zoom_set", {"samples_per_px": 100.0})
        layout = self.layout()
        tx0, ty0 = layout["timeline"][0], layout["timeline"][1]
        # The body's top: the overview (36), the marker row (16) and the time ruler (24) above the lanes.
        top = ty0 - 76
        markers_before = len(self.session().get("markers", []))
        # A loaded machine may stretch the two clicks past the double-click time: a few tries.
        for _ in range(3):
            conn.result("ui.click", {"x": tx0 + 200, "y": top + 44, "count": 2})
            try:
                wait_for(lambda: len(self.session().get("markers", [])) > markers_before, "a marker", within=10)
                break
            except Failure:
                pass
        wait_for(lambda: len(self.session().get("markers", [])) > markers_before, "a marker from the double-click")
        added = self.session()["markers"][-1]
        if abs(added["start"] - 200 * 100) > 100:
            raise Failure(f"the marker was added at {added['start']}, not about 20000")
        self.click(tx0 + 300, top + 64)
        wait_for(lambda: abs(conn.result("ui.inspect")["position"] - 30000) <= 100, "the ruler click locating")
        self.saved_shot("wavelark_workspace.png")


def main():
    cached_sox_tone(sys.argv[2], sys.argv[4], seconds=2)
    program = Program(sys.argv[1], audio=True)
    try:
        WorkspaceTest(program, sys.argv[3], sys.argv[4]).run()
    except (Failure, KeyError, TypeError, ValueError, IndexError) as e:
        program.fail(f"{type(e).__name__}: {e}")
    program.quit()
    program.remove_config()
    print("ok")


if __name__ == "__main__":
    main()
