#!/usr/bin/env python3
"""A MIDI clip dragged into slower bars keeps its notes, in the real program
(under Xvfb) with the X server's own pointer (XTEST): eight quarter notes
imported from a MIDI file at 120 bpm make a 4 s clip on an instrument track;
60 bpm holds from bar 5 (8 s). The clip dragged by the pointer from bar 1 to
bar 5 is drawn while held as the 8 s it will last there, lands at 8 s
lasting 8 s, the Edit window draws all eight notes' boxes inside it, and a
bounce sounds all eight, a second apart. The screenshots go to
$WAVELARK_TEST_SHOTS when that is set.

usage: midi_drag_window_test.py WAVELARK FFMPEG
"""
import os
import shutil
import sys
import tempfile

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from tempo_notes_window_test import eight_quarters_file, onsets, TempoNotesTest
from wavelark_control import Failure, kept_screenshot, Program, run_test, wait_for

RATE = 48000
SPP = 800.0
WHITE = (255, 255, 255)


class MidiDragTest(TempoNotesTest):
    def keep(self, name):
        shots = os.environ.get("WAVELARK_TEST_SHOTS")
        if shots:
            kept_screenshot(self.conn, self.ffmpeg, os.path.join(shots, f"midi_drag_{name}.png"))

    def run(self):
        self.folder = tempfile.mkdtemp(prefix="wavelark-midi-drag-")
        try:
            self.drag()
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)

    def drag(self):
        self.document_view_only()
        midi = os.path.join(self.folder, "quarters.mid")
        eight_quarters_file(midi)
        self.run_command("file.import_midi", {"path": midi, "at": 0})
        self.run_command("event.tempo", {"bpm": 60, "at": 8 * RATE})
        keys = self.keys()
        clip = keys["clips"][0]
        if (clip["start"], clip["length"]) != (0, 4 * RATE):
            raise Failure(f"the imported clip is {clip}")
        # The drag lands on a bar line, wherever the pointer's last step ends.
        self.run_command("edit.mode", {"mode": "grid"})
        self.run_command("view.grid", {"value": "1 bar"})
        self.run_command("view.zoom_set", {"samples_per_px": SPP})
        self.run_command("view.scroll", {"to": 0})
        self.run_command("edit.select_none")
        row = wait_for(lambda: next((r[1] for r in self.layout()["rows"] if r[0] == keys["id"]), None), "the track's row")
        # At 120 bpm a quarter is 24000 samples, 30 points.
        wait_for(lambda: self.note_boxes(row, 30), "the eight notes at 120 bpm")

        # Grabbed in its lower half (the Smart tool's Grabber), a quarter in,
        # and dragged 480 points (8 s) on; held there, the outline shows
        # where it will land: from 480 to 960 points, as long as two bars
        # take at 60 bpm, not the 240 points it lasts now.
        x0 = self.layout()["timeline"][0]
        y = int(row[1] + (row[3] - row[1]) * 0.75)
        start = (int(x0 + 30), y)
        end = (int(x0 + 30 + 480), y)
        self.pointer = self.real_pointer()
        self.pointer.play([(start[0] + (i % 2), y) for i in range(6)] + [start, "down"])
        self.pointer.play([(start[0] + 48 * i, y) for i in range(1, 11)] + [end])
        def outline():
            # Its top edge, two points thick, two below the row's top.
            image = self.shot()
            top = [image.pixel(int(x0 + x), y) for x in (490, 700, 900, 950) for y in range(int(row[1] + 1), int(row[1] + 5))]
            return image if sum(p == WHITE for p in top) >= 4 and all(
                any(image.pixel(int(x0 + x), y) == WHITE for y in range(int(row[1] + 1), int(row[1] + 5)))
                for x in (490, 700, 900, 950)) else None
        wait_for(outline, "the held clip's outline from 480 to 960 points")
        self.keep("held")
        self.pointer.play(["up"])

        moved = wait_for(lambda: (lambda c: c if c["start"] != 0 else None)(self.keys()["clips"][0]), "the clip moved")
        if (moved["start"], moved["length"]) != (8 * RATE, 8 * RATE):
            raise Failure(f"the dragged clip is {moved}, not 8 s long at 8 s")
        status = self.inspect()["status"]
        if "error" in status.lower() or "bad parameters" in status or "not moved" in status:
            raise Failure(f"the status line says {status!r}")
        # Drawn whole: a quarter is a second there (60 points), the eight
        # notes' boxes from 480 points on, the clip ending at 960.
        image = wait_for(lambda: self.note_boxes(row, 60, left=480), "the eight notes at 60 bpm inside the moved clip")
        mid = int(row[1] + 60)
        lane = image.pixel(int(x0 + 975), mid)
        if image.pixel(int(x0 + 955), mid) == lane:
            raise Failure(f"the clip does not reach 960 points: {image.pixel(int(x0 + 955), mid)}")
        self.keep("landed")

        # Undo takes the drag back in one step.
        self.run_command("edit.undo")
        back = self.keys()["clips"][0]
        if (back["start"], back["length"]) != (0, 4 * RATE):
            raise Failure(f"after undo the clip is {back}")
        self.run_command("edit.redo")

        bounce = os.path.join(self.folder, "bounce.wav")
        self.run_command("file.bounce_mix", {"path": bounce, "range": "session", "bit_depth": "16"})
        found, seconds = onsets(bounce)
        want = [8.0 + i for i in range(8)]
        if len(found) != 8 or any(abs(a - b) > 0.03 for a, b in zip(found, want)):
            raise Failure(f"the bounce ({seconds:.2f} s) sounds notes at {found}, not at {want}")


def main():
    executable, ffmpeg = sys.argv[1], sys.argv[2]
    program = Program(executable)
    run_test(program, MidiDragTest(program, ffmpeg))


if __name__ == "__main__":
    main()
