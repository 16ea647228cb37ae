#!/usr/bin/env python3
"""The file chooser beside the frame loop, in the real program under Xvfb:
a stand-in yad first on PATH stays open until the test lets it answer, so
nothing races a clock. Browse… of the Import Audio dialog is clicked with
the X server's pointer (XTEST); while the chooser is open the control
connection answers, the window draws a track added meanwhile, and the path
field fills only when the chooser answers; OK then imports that file.

usage: file_chooser_window_test.py WAVELARK SOX FFMPEG TONE_CACHE
"""
import os
import sys
import tempfile

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import cached_sox_tone, Failure, ProgramTest, Program, RealPointer, run_with_stand_ins, \
    stand_in_yad, wait_for


def waiting_yad(folder, answer):
    """A yad first on PATH that says it is open, waits for the file `go`, then answers."""
    started, go = os.path.join(folder, "started"), os.path.join(folder, "go")
    stand_in_yad(folder, [f": > '{started}'", f"while [ ! -e '{go}' ]; do sleep 0.02; done",
                          f"printf '%s|\\n' '{answer}'"])
    return started, go


class ChooserTest(ProgramTest):
    def __init__(self, program, ffmpeg, tone, started, go):
        super().__init__(program, ffmpeg)
        self.tone, self.started, self.go = tone, started, go

    def run(self):
        conn = self.conn
        conn.result("ui.set", {"window": "Edit", "show_universe": False})
        self.run_command("track.new", {"count": 1, "kind": "audio"})
        reply = conn.result("ui.menu.invoke", {"path": "File > Import > Audio..."})
        if reply["dialog"] != "path":
            raise Failure(f"Import Audio opened {reply}")
        wait_for(lambda: self.control("Browse\u2026"), "the Browse… button")
        # The dialog is placed by its size of the frame before: it settles first.
        self.program.wait_frames(5)
        browse = self.control("Browse\u2026")
        x, y, w, h = browse["rect"]
        pointer = RealPointer.open(self.inspect()["window_size"], self.program.wait_frames)
        if pointer is None:
            raise Failure("no XTEST pointer")
        cx, cy = x + w / 2, y + h / 2
        pointer.play(["focus"] + [(cx + (i % 2), cy) for i in range(8)])
        pointer.play([(cx, cy), "down", "up"])
        wait_for(lambda: os.path.exists(self.started), "the chooser to start")

        # ---- the chooser is open: the window keeps answering and drawing -------------------------
        frame = self.program.frame()
        self.program.wait_frames(5)
        if self.program.frame() < frame + 5:
            raise Failure("the frame loop stopped while the chooser is open")
        rows_before = len(self.layout()["rows"])
        before = self.shot()
        self.run_command("track.new", {"count": 1, "kind": "audio"})
        layout = wait_for(lambda: (lambda l: l if len(l["rows"]) == rows_before + 1 else None)(self.layout()),
                          "the new track's row while the chooser is open")
        new_row = layout["rows"][-1][1]
        after = self.shot()
        mid_y = int((new_row[1] + new_row[3]) / 2)
        changed = sum(1 for xx in range(int(new_row[0]), int(new_row[2]), 4)
                      if before.pixel(xx, mid_y) != after.pixel(xx, mid_y))
        if changed < 10:
            raise Failure(f"the window did not draw the new row while the chooser is open ({changed} changes)")
        record = self.inspect()["dialog_record"]
        if record.get("path") == self.tone:
            raise Failure("the field has the answer before the chooser gave it")

        # ---- the answer fills the field, and OK imports it --------------------------------------------
        with open(self.go, "w"):
            pass
        wait_for(lambda: self.inspect()["dialog_record"].get("path") == self.tone, "the chosen path in the field")
        self.program.wait_frames(3)
        ok = wait_for(lambda: self.control("OK"), "the OK button")
        x, y, w, h = ok["rect"]
        pointer.play([(x + w / 2, y + h / 2), "down", "up"])
        wait_for(lambda: self.session()["length_samples"] > 0, "the chosen file imported")
        if self.inspect()["dialog"] is not None:
            raise Failure("the dialog stayed open after OK")


def main():
    cached_sox_tone(sys.argv[2], sys.argv[4])
    folder = tempfile.mkdtemp(prefix="wavelark-chooser-test-")
    started, go = waiting_yad(folder, sys.argv[4])
    program = Program(sys.argv[1])
    run_with_stand_ins(program, ChooserTest(program, sys.argv[3], sys.argv[4], started, go), folder)


if __name__ == "__main__":
    main()
