#!/usr/bin/env python3
"""The Mix window's strips scrolled across by Shift and the wheel, in the
real program (under Xvfb) with the X server's own pointer and keyboard
(XTEST): the demo session's strips and six more overflow the panel; a plain turn of the
wheel leaves them where they are across, a turn towards the user with
Shift held moves them left (the strips further right come into view), and
a turn away moves them back. Where the strips are is read from the text
cells of their section captions.

usage: mix_strips_window_test.py WAVELARK FFMPEG
"""
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, Program, ProgramTest, RealPointer, wait_for


class MixStripsTest(ProgramTest):
    def first_caption_x(self):
        xs = [c["rect"][0] for c in self.inspect()["text_cells"] if c["text"] == "SENDS A-E"]
        return min(xs) if xs else None

    def settled_x(self):
        """The first caption's place once two reads in a row agree."""
        last = [self.first_caption_x()]

        def same():
            now = self.first_caption_x()
            agreed, last[0] = now == last[0], now
            return now if agreed and now is not None else None
        return wait_for(same, "the strips at rest")

    def run(self):
        # Six more strips than the demo's nine: twice the panel's width.
        self.run_command("track.new", {"count": 6})
        self.conn.result("ui.set", {"window": "Mix"})
        wait_for(self.first_caption_x, "the strips' captions")
        pointer = RealPointer.open(self.inspect()["window_size"], self.program.wait_frames)
        if pointer is None:
            raise Failure("no XTEST pointer")
        start = self.settled_x()
        cell = next(c["cell"] for c in self.inspect()["text_cells"] if c["text"] == "SENDS A-E")
        # Over a strip's empty send slots, where no control takes the wheel.
        over = (cell[0] + cell[2] / 2, cell[1] + 15 + 17 * 3 + 7)
        pointer.play(["focus", over, (over[0] + 1, over[1])])
        pointer.wheel(5)
        if self.settled_x() != start:
            raise Failure(f"a plain wheel turn moved the strips across from {start} to {self.first_caption_x()}")
        for _ in range(3):
            pointer.wheel(5, ("Shift_L",))
        across = wait_for(lambda: (lambda x: x if x is not None and x < start - 20 else None)(self.first_caption_x()),
                          "Shift and the wheel to move the strips left")
        for _ in range(3):
            pointer.wheel(4, ("Shift_L",))
        back = wait_for(lambda: (lambda x: x if x is not None and x > across + 20 else None)(self.first_caption_x()),
                        "Shift and the wheel turned away to move them back")
        if abs(back - start) > 1:
            raise Failure(f"the strips came back to {back}, not {start}")


def main():
    executable, ffmpeg = sys.argv[1], sys.argv[2]
    program = Program(executable, ["--demo"])
    with program.checked():
        MixStripsTest(program, ffmpeg).run()
    print("ok")


if __name__ == "__main__":
    main()
