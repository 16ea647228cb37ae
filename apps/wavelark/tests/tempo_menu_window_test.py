#!/usr/bin/env python3
"""Tempo from the menu, in the real program (under Xvfb) with the X server's
own pointer and keyboard (XTEST): Multitrack › Event › Tempo Operations
lists "Tempo Operations Window" first; "Constant..." runs nothing but opens
that window turned to "constant" (no "invalid tempo NaN" on the status
line); a Ctrl+click into its start field, 90 typed and Enter, then Apply
set the session's tempo to 90 bpm. The screenshot goes to
$WAVELARK_TEST_SHOTS when that is set.

usage: tempo_menu_window_test.py WAVELARK FFMPEG
"""
import os
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, kept_screenshot, Program, ProgramTest, RealPointer, rect_centre, wait_for


class TempoMenuTest(ProgramTest):
    def cell(self, text):
        return next((c for c in self.inspect()["text_cells"] if c["text"] == text), None)

    def tempo(self):
        return self.session()["tempo"]

    def apply_constant_90(self, pointer):
        """In the window turned to constant: 90 typed into the start field,
        then Apply, and the session's tempo 90 bpm."""
        field = wait_for(lambda: next((c for c in self.inspect()["text_cells"] if c["text"].startswith("start bpm")),
                                      None), "the start field")
        pointer.type_into(rect_centre(field["cell"]), ("9", "0", "Return"))
        wait_for(lambda: self.cell("start bpm 90.00"), "90 in the start field")
        apply = wait_for(lambda: self.cell("Apply"), "the Apply button")
        pointer.play([rect_centre(apply["cell"]), "down", "up"])
        wait_for(lambda: self.tempo() == [{"bpm": 90.0, "tick": 0}] or None, "the tempo at 90 bpm")

    def run(self):
        pointer = RealPointer.open(self.inspect()["window_size"], self.program.wait_frames)
        if pointer is None:
            raise Failure("no XTEST pointer")
        pointer.play(["focus"])
        before = self.tempo()
        pointer.hover_menu_path(self.menu_entry, ("Multitrack", "Event", "Tempo Operations"))
        submenu = wait_for(lambda: (lambda m: m if len(m) >= 3 and m[-1][0]["label"] != "Time Operations" else None)(
            self.inspect()["menus"]["open"]), "the Tempo Operations submenu")[-1]
        labels = [e["label"] for e in submenu]
        if labels[:2] != ["Tempo Operations Window", "Constant..."]:
            raise Failure(f"Tempo Operations lists {labels}")
        pointer.play([rect_centre(submenu[1]["rect"]), "down", "up"])
        wait_for(lambda: self.inspect()["ui"].get("show_tempo_ops") or None, "the Tempo Operations window")
        wait_for(lambda: self.cell("constant"), "the window turned to constant")
        if self.tempo() != before:
            raise Failure(f"Constant... changed the tempo to {self.tempo()} before asking")
        if "NaN" in self.inspect()["status"]:
            raise Failure(f"the status line says {self.inspect()['status']!r}")

        self.apply_constant_90(pointer)
        shots = os.environ.get("WAVELARK_TEST_SHOTS")
        if shots:
            kept_screenshot(self.conn, self.ffmpeg, os.path.join(shots, "tempo_constant.png"))


def main():
    executable, ffmpeg = sys.argv[1], sys.argv[2]
    program = Program(executable)
    with program.checked():
        TempoMenuTest(program, ffmpeg).run()
    print("ok")


if __name__ == "__main__":
    main()
