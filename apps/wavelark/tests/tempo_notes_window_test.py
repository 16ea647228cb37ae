#!/usr/bin/env python3
"""A tempo change keeps a MIDI clip's notes, in the real program (under Xvfb)
with the X server's own pointer and keyboard (XTEST): eight quarter notes
imported from a MIDI file at 120 bpm make a 4 s clip; Multitrack › Event ›
Tempo Operations › Constant..., 90 typed into its start field and Apply
set 90 bpm, and then the clip lasts 16/3 s, the Edit window draws all eight
notes' boxes inside it, and a bounce of the session sounds all eight notes
where 90 bpm puts them (the last at 4.67 s, after the clip's old end). The
screenshot goes to $WAVELARK_TEST_SHOTS when that is set.

usage: tempo_notes_window_test.py WAVELARK FFMPEG
"""
import os
import shutil
import struct
import sys
import tempfile
import wave

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, kept_screenshot, Program, RealPointer, near, rect_centre, run_test, wait_for
# The menu test's way of setting a constant tempo in the Tempo Operations window.
from tempo_menu_window_test import TempoMenuTest

RATE = 48000
SPP = 400.0
LANE = (29, 29, 29)


def eight_quarters_file(path):
    """Format 0, 960 ticks a quarter, no tempo (120 bpm): eight notes 60, one
    on each quarter, a sixteenth long but the last a whole quarter, so that
    the clip holds 7680 ticks."""
    events = b""
    for i in range(8):
        rest = b"\x00" if i == 0 else b"\x85\x50"  # 720 ticks to the next quarter
        length = b"\x87\x40" if i == 7 else b"\x81\x70"  # 960 or 240 ticks on
        events += rest + bytes([0x90, 60, 100]) + length + bytes([0x80, 60, 0])
    events += b"\x00\xFF\x2F\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 960) + b"MTrk" + struct.pack(">I", len(events)) + events)


def onsets(path):
    """The times (s) where the bounce's level rises out of a quiet stretch:
    10 ms windows, loud above a third of the loudest, quiet below a tenth."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise Failure(f"{path} is {w.getsampwidth() * 8}-bit")
        channels, frames = w.getnchannels(), w.getnframes()
        data = w.readframes(frames)
    samples = struct.unpack(f"<{len(data) // 2}h", data)[0::channels]
    step = RATE // 100
    levels = [max((abs(v) for v in samples[k:k + step]), default=0) for k in range(0, len(samples), step)]
    peak = max(levels, default=0)
    if peak < 300:
        raise Failure(f"the bounce is silent (peak {peak})")
    found, quiet = [], True
    for k, level in enumerate(levels):
        if quiet and level > peak / 3:
            found.append(k * step / RATE)
            quiet = False
        elif level < peak / 10:
            quiet = True
    return found, len(samples) / RATE


class TempoNotesTest(TempoMenuTest):
    def keys(self):
        return next(t for t in self.session()["tracks"] if t["clips"])

    def note_boxes(self, row, spacing, left=0):
        """The screenshot when each of the eight notes' boxes is drawn a
        quarter (`spacing` points) after the one before, the first `left`
        points into the timeline, with the clip's body in the rest after each
        sixteenth; else None."""
        top = row[1] + 1 + 14
        y = int(top + 3 + (row[1] + 108 - top - 6) / 2)
        x0 = self.layout()["timeline"][0] + left
        image = self.shot()
        for i in range(8):
            box = image.pixel(int(x0 + i * spacing + spacing / 8), y)
            if sum(box) <= 250:
                return None
            gap = image.pixel(int(x0 + i * spacing + spacing * 0.6), y)
            if i < 7 and (sum(gap) > 250 or near(gap, LANE, 4)):
                return None
        return image

    def run(self):
        self.folder = tempfile.mkdtemp(prefix="wavelark-tempo-notes-")
        try:
            self.notes()
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)

    def notes(self):
        self.document_view_only()
        midi = os.path.join(self.folder, "quarters.mid")
        eight_quarters_file(midi)
        self.run_command("file.import_midi", {"path": midi, "at": 0})
        keys = self.keys()
        clip = keys["clips"][0]
        if (clip["start"], clip["length"]) != (0, 4 * RATE):
            raise Failure(f"the imported clip is {clip}")
        self.run_command("view.zoom_set", {"samples_per_px": SPP})
        self.run_command("view.scroll", {"to": 0})
        self.run_command("edit.select_none")
        row = wait_for(lambda: next((r[1] for r in self.layout()["rows"] if r[0] == keys["id"]), None), "the track's row")
        # At 120 bpm a quarter is 24000 samples, 60 points.
        wait_for(lambda: self.note_boxes(row, 60), "the eight notes at 120 bpm")

        pointer = RealPointer.open(self.inspect()["window_size"], self.program.wait_frames)
        if pointer is None:
            raise Failure("no XTEST pointer")
        pointer.play(["focus"])
        pointer.hover_menu_path(self.menu_entry, ("Multitrack", "Event", "Tempo Operations"))
        constant = wait_for(lambda: self.menu_entry("Constant..."), "Constant... in Tempo Operations")
        pointer.play([rect_centre(constant["rect"]), "down", "up"])
        wait_for(lambda: self.cell("constant"), "the Tempo Operations window turned to constant")
        self.apply_constant_90(pointer)

        # The notes are ticks: at 90 bpm the clip holds all eight for 16/3 s.
        clip = self.keys()["clips"][0]
        if (clip["start"], clip["length"]) != (0, 256000):
            raise Failure(f"after 90 bpm the clip is {clip}, not 256000 samples long")
        status = self.inspect()["status"]
        if "error" in status.lower() or "bad parameters" in status:
            raise Failure(f"the status line says {status!r}")

        # Drawn whole: a quarter is now 32000 samples (80 points), the last
        # note 560 points in and the clip's end at 640.
        self.conn.result("ui.set", {"show_tempo_ops": False})
        image = wait_for(lambda: self.note_boxes(row, 80), "the eight notes at 90 bpm inside the clip")
        x0 = self.layout()["timeline"][0]
        mid = int(row[1] + 60)
        if near(image.pixel(int(x0 + 636), mid), LANE, 4) or not near(image.pixel(int(x0 + 650), mid), LANE, 4):
            raise Failure(f"the clip does not end at 640 points: {image.pixel(int(x0 + 636), mid)}, "
                          f"{image.pixel(int(x0 + 650), mid)}")
        shots = os.environ.get("WAVELARK_TEST_SHOTS")
        if shots:
            kept_screenshot(self.conn, self.ffmpeg, os.path.join(shots, "tempo_notes.png"))

        bounce = os.path.join(self.folder, "bounce.wav")
        self.run_command("file.bounce_mix", {"path": bounce, "range": "session", "bit_depth": "16"})
        found, seconds = onsets(bounce)
        want = [i * 2 / 3 for i in range(8)]
        if len(found) != 8 or any(abs(a - b) > 0.03 for a, b in zip(found, want)):
            raise Failure(f"the bounce ({seconds:.2f} s) sounds notes at {found}, not at {want}")


def main():
    executable, ffmpeg = sys.argv[1], sys.argv[2]
    program = Program(executable)
    run_test(program, TempoNotesTest(program, ffmpeg))


if __name__ == "__main__":
    main()
