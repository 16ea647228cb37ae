#!/usr/bin/env python3
"""Zoom and the keys the interface shows, in the real program under Xvfb
with the X server's own keyboard, pointer and wheel:

- Alt+= and Alt+- (View > Zoom > Zoom In / Out Vertically) double and halve
  the waveforms' vertical zoom: the clip's drawn waveform grows and shrinks
  back;
- Alt+3 (beside Window > Properties) opens the session's Properties window;
- in the waveform editor, Ctrl+O opens the Open dialog, whose path, typed
  and confirmed with Enter, opens the file as a second audio document;
- the waveform editor shows its whole file across the view, so Ctrl+wheel
  and Shift+wheel over it leave the view as it was, its zoom buttons are
  unavailable, and the session's own zoom behind it does not change;
- the MIDI editor's roll always shows its whole clip: Ctrl+wheel over it
  leaves it as drawn, while the plain wheel scrolls its pitches.

usage: zoom_keys_window_test.py WAVELARK SOX FFMPEG CACHE_DIR

The tones are made by sox once per build in CACHE_DIR: 4 s at -12 dBFS and
2 s, both mono at 48 kHz.
"""
import os
import shutil
import sys
import tempfile

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import cached_sox_tone, Failure, near, Program, ProgramTest, RealPointer, runs, wait_for

CONTENT = (53, 171, 132)  # a clip's waveform
PEAK = (63, 196, 103)     # the waveform editor's peaks
ZOOM_BUTTONS = ["Zoom In Amplitude", "Zoom Out Amplitude", "Zoom In (Time)", "Zoom Out (Time)",
                "Zoom Out Full (All Axes)"]


class ZoomKeysTest(ProgramTest):
    def __init__(self, program, ffmpeg, folder):
        super().__init__(program, ffmpeg)
        self.folder = folder

    def waveform_zoom(self):
        # A factor of 1 changes nothing and answers the zoom.
        return self.run_command("view.waveform_zoom", {"factor": 1})["waveform_zoom"]

    def wave_height(self, x, top, bottom):
        """The longest run of the waveform's colour down column x."""
        image = self.shot()
        column = [near(image.pixel(x, y), CONTENT, 10) for y in range(int(top), int(bottom))]
        found = runs(column, True)
        return max((b - a for a, b in found), default=0)

    def run(self):
        self.document_view_only()
        self.run_command("file.import_audio", {"path": os.path.join(self.folder, "quiet.wav")})
        track = next(t for t in self.session()["tracks"] if t["clips"])
        self.run_command("view.zoom_set", {"samples_per_px": 400.0})
        self.run_command("view.scroll", {"to": 0})
        self.run_command("edit.select_none")
        row = wait_for(lambda: next((r[1] for r in self.layout()["rows"] if r[0] == track["id"]), None), "the row")
        x0 = self.layout()["timeline"][0]
        x = int(x0 + 100)
        top, bottom = row[1] + 15, row[3] - 1
        before = wait_for(lambda: self.wave_height(x, top, bottom), "the clip's waveform")

        self.pointer = RealPointer.open(self.inspect()["window_size"], self.program.wait_frames)
        if self.pointer is None:
            raise Failure("no XTEST pointer")
        self.pointer.play(["focus"] + [(x + i % 2, row[1] - 30) for i in range(8)])

        # ---- Alt+= and Alt+- ------------------------------------------------------------------
        self.pointer.chord("equal", ["Alt_L"])
        wait_for(lambda: self.waveform_zoom() == 2.0, "the vertical zoom doubled by Alt+=")
        grown = wait_for(lambda: (lambda h: h if h > before * 1.3 else None)(self.wave_height(x, top, bottom)),
                         "the waveform drawn taller")
        self.pointer.chord("minus", ["Alt_L"])
        wait_for(lambda: self.waveform_zoom() == 1.0, "the vertical zoom halved by Alt+-")
        wait_for(lambda: abs(self.wave_height(x, top, bottom) - before) <= 2, "the waveform back to its height")
        if not grown > before:
            raise Failure(f"the waveform ran {before} then {grown} points")

        # ---- Alt+3: Window > Properties ----------------------------------------------------------------
        self.pointer.chord("3", ["Alt_L"])
        window = wait_for(lambda: next((w for w in self.inspect()["windows"] if w["name"].startswith("Session Info")),
                                       None), "the Properties window opened by Alt+3")
        if not self.inspect()["ui"]["show_session_info"]:
            raise Failure("Alt+3 drew the Properties window without its flag")
        x1, y1, w1, h1 = (int(v) for v in window["rect"])
        image = self.shot()
        if len({image.pixel(c, r) for r in range(y1 + 20, y1 + min(h1, 120), 3) for c in range(x1 + 5, x1 + w1 - 5, 5)}) < 3:
            raise Failure(f"nothing drawn in the Properties window at {window['rect']}")
        self.pointer.chord("3", ["Alt_L"])
        wait_for(lambda: not self.inspect()["ui"]["show_session_info"], "the Properties window closed by Alt+3")

        self.waveform_editor()
        self.midi_editor()

    def waveform_editor(self):
        session_zoom = self.session()["zoom"]
        self.conn.result("command", {"command": "waveform.open", "params": {"path": os.path.join(self.folder, "quiet.wav")}})
        view = wait_for(lambda: self.inspect()["waveform_view"], "the waveform view")
        left, top, right, bottom = view
        y = int((top + 22 + bottom) / 2)

        def peaks_reach(edge):
            image = self.shot()
            return any(near(image.pixel(edge, r), PEAK, 4) for r in range(int(top) + 23, int(bottom) - 1))
        wait_for(lambda: peaks_reach(int(right) - 3), "the file's peaks up to the view's right end")
        # The zoom buttons are unavailable here.
        controls = {c["name"]: c for c in self.inspect()["controls"]}
        usable = [n for n in ZOOM_BUTTONS if controls.get(n, {}).get("enabled")]
        if usable:
            raise Failure(f"zoom buttons available in the waveform editor: {usable}")
        # Ctrl+wheel and Shift+wheel: the whole file stays across the view.
        centre = (int((left + right) / 2), y)
        self.pointer.play([centre, (centre[0] + 1, centre[1])])
        for button, mods in ((4, ["Control_L"]), (5, ["Control_L"]), (4, ["Shift_L"]), (5, ["Shift_L"])):
            self.pointer.wheel(button, mods)
        if self.inspect()["waveform_view"] != view or not peaks_reach(int(right) - 3) or not peaks_reach(int(left) + 2):
            raise Failure(f"the waveform view moved off its whole file: {self.inspect()['waveform_view']} after {view}")
        if self.session()["zoom"] != session_zoom:
            raise Failure(f"the wheel over the waveform editor changed the session's zoom to {self.session()['zoom']}")

        # ---- Ctrl+O: the Open dialog, a path, Enter ----------------------------------------------------
        self.pointer.chord("o", ["Control_L"])
        record = wait_for(lambda: self.inspect()["dialog_record"], "the Open dialog from Ctrl+O")
        if record.get("command") != "session.open":
            raise Failure(f"Ctrl+O opened {record}")
        field = wait_for(lambda: next((c for c in self.inspect()["controls"] if c["role"] == "text_field"), None),
                         "the dialog's path field")
        fx, fy, fw, fh = field["rect"]
        self.pointer.play([(fx + fw / 2, fy + fh / 2), (fx + fw / 2 + 1, fy + fh / 2), "down", "up"])
        self.pointer.chord("a", ["Control_L"])
        second = os.path.join(self.folder, "second.wav")
        self.conn.result("ui.text", {"text": second})
        self.program.wait_frames()
        self.pointer.chord("Return")
        opened = wait_for(lambda: (lambda d: d if d and d.get("path") == second else None)(self.inspect()["waveform"]),
                          "the typed file open in the waveform editor")
        if opened["frames"] != 2 * 48000:
            raise Failure(f"the second file opened with {opened['frames']} frames")
        self.conn.result("command", {"command": "waveform.mode", "params": {"waveform": False}})

    def midi_editor(self):
        """The roll keeps its whole clip: Ctrl+wheel draws the same roll, the plain wheel scrolls."""
        self.run_command("track.new", {"count": 1, "kind": "midi", "name": "Keys"})
        keys = self.session()["tracks"][-1]["id"]
        self.run_command("midi.new_clip", {"track": keys, "start": 0, "length": {"seconds": 4}})
        clip = next(t for t in self.session()["tracks"] if t["id"] == keys)["clips"][0]["id"]
        self.run_command("midi.note_add", {"clip": clip, "pitch": 60, "start_ticks": 0, "length_ticks": 960,
                                           "velocity": 100})
        self.run_command("edit.select", {"clips": [clip]})
        self.conn.result("ui.set", {"show_midi_editor": True})
        body = wait_for(lambda: self.inspect()["midi_body"], "the MIDI editor")
        bx, by, bw, bh = body
        roll = (int(bx + 48), int(by + 22), int(bx + bw - 4), int(by + bh - 68))
        at = ((roll[0] + roll[2]) / 2, (roll[1] + roll[3]) / 2)
        self.pointer.play([at, (at[0] + 1, at[1])])

        def drawn():
            image = self.shot()
            return [image.pixel(c, r) for r in range(roll[1], roll[3], 3) for c in range(roll[0], roll[2], 9)]
        self.program.wait_frames()
        still = drawn()
        for button in (4, 5):
            self.pointer.wheel(button, ["Control_L"])
        if drawn() != still:
            raise Failure("Ctrl+wheel changed the MIDI editor's roll, which always shows its whole clip")
        self.pointer.wheel(4)
        wait_for(lambda: drawn() != still, "the plain wheel scrolling the roll's pitches")


def main():
    executable, sox, ffmpeg, cache = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    cached_sox_tone(sox, os.path.join(cache, "zoom_keys_quiet.wav"), seconds=4, effects=("gain", "-12"))
    cached_sox_tone(sox, os.path.join(cache, "zoom_keys_second.wav"), seconds=2)
    folder = tempfile.mkdtemp(prefix="wavelark-zoom-keys-")
    shutil.copyfile(os.path.join(cache, "zoom_keys_quiet.wav"), os.path.join(folder, "quiet.wav"))
    shutil.copyfile(os.path.join(cache, "zoom_keys_second.wav"), os.path.join(folder, "second.wav"))
    os.environ["HOME"] = folder  # the dialogs propose paths under it
    program = Program(executable)
    try:
        with program.checked():
            ZoomKeysTest(program, ffmpeg, folder).run()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
