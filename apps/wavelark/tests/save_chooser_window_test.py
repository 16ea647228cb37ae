#!/usr/bin/env python3
"""Items whose command writes a file ask for it with the Save chooser, in the
real program under Xvfb with the X server's own pointer and keyboard
(XTEST) and a stand-in yad that records its arguments and answers as yad
does under --quoted-output.

"Save Track Preset…" from the command search proposes the track's name
with .json; Browse… runs yad with --save, --confirm-overwrite, the proposed
name and the Track Preset filter; the name answered without its ending
gets it, drawn in the field, and OK writes the preset there. "Load Track
Preset" from the search asks with the Open chooser (no --save) and brings
the strip's level back; before that, an answer that names no file from the
root fills nothing and the status line says so. The same item from its menu (Multitrack › More
Track Commands) over the preset that is there: the chooser asked, the
dialog does not ask again, and OK writes it anew. File › Export ›
Multitrack Mixdown › Entire Session…: Browse… asks with --save and the WAV
filter, a .flac answer turns the format to FLAC, and Bounce writes a FLAC
file there. The screenshots are written as save_chooser_*.png to
$WAVELARK_TEST_SHOTS when that is set.

usage: save_chooser_window_test.py WAVELARK SOX FFMPEG TONE_CACHE
"""
import json
import os
import subprocess
import sys
import tempfile

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import cached_sox_tone, Failure, kept_screenshot, PointerTest, Program, recording_yad, \
    run_with_stand_ins, wait_for


UNREADABLE = "Nothing was chosen: the file chooser's answer could not be read"


class SaveChooserTest(PointerTest):
    def __init__(self, program, ffmpeg, folder, tone, answer, calls):
        super().__init__(program, ffmpeg)
        self.folder, self.tone, self.answer, self.calls = folder, tone, answer, calls

    def keep(self, name):
        shots = os.environ.get("WAVELARK_TEST_SHOTS")
        if shots:
            kept_screenshot(self.conn, self.ffmpeg, os.path.join(shots, f"save_chooser_{name}.png"))

    def record(self):
        return self.inspect()["dialog_record"] or {}

    def browse(self, answer, field_path):
        """Browse… clicked, the chooser answering `answer`; the field then
        reads `field_path`. The chooser's arguments."""
        with open(self.answer, "w") as f:
            f.write(answer)
        calls = len(self.calls())
        self.click("Browse\u2026")
        wait_for(lambda: self.record().get("path") == field_path, f"the field to read {field_path!r}")
        self.program.wait_frames(3)
        made = self.calls()
        if len(made) != calls + 1:
            raise Failure(f"Browse\u2026 ran yad {len(made) - calls} times")
        return made[-1]

    def volume(self, track):
        return next(t for t in self.session()["tracks"] if t["id"] == track)["volume_db"]

    def asks_save(self, args, name, filter_text):
        for wanted in ("--save", "--quoted-output", f"--filename={name}", f"--file-filter={filter_text}"):
            if wanted not in args:
                raise Failure(f"the Save chooser was run without {wanted!r}: {args}")
        if not any(a.startswith("--confirm-overwrite") for a in args):
            raise Failure(f"the Save chooser was run without asking before a file is replaced: {args}")

    def field_drawn(self, before, rect):
        """The field's new text drawn over `before`."""
        after = self.shot()
        x, y, w, h = (int(v) for v in rect)
        changed = sum(1 for yy in range(y + 2, y + h - 2) for xx in range(x + 2, x + w - 2)
                      if before.pixel(xx, yy) != after.pixel(xx, yy))
        if changed < 100:
            raise Failure(f"the field at {rect} did not draw its new text ({changed} pixels changed)")

    def run(self):
        self.conn.result("ui.set", {"window": "Edit", "show_universe": False})
        self.pointer = self.real_pointer()
        self.run_command("file.import_audio", {"path": self.tone})
        track = self.session()["tracks"][-1]["id"]
        self.run_command("track.rename", {"track": track, "name": "Bass"})
        self.run_command("mix.volume", {"tracks": [track], "db": -6.0})
        self.run_command("edit.select", {"tracks": [track]})
        presets = os.path.join(self.folder, "presets")
        os.makedirs(presets)
        preset = os.path.join(presets, "My Bass.json")

        # ---- the search: Save Track Preset… asks with the Save chooser ---------------------------------
        self.search("save track preset")
        record = wait_for(self.record, "the Save Track Preset dialog")
        proposed = os.path.join(self.folder, "Bass.json")
        if record.get("command") != "track.save_preset" or record.get("path") != proposed:
            raise Failure(f"Save Track Preset... opened {record}")
        wait_for(lambda: self.control(record["title"]), "the path field")
        # A dialog is placed by its size of the frame before: it settles first.
        self.program.wait_frames(5)
        field = self.control(record["title"])["rect"]
        before = self.shot()
        args = self.browse(os.path.join(presets, "My Bass"), preset)
        self.asks_save(args, proposed, "Track Preset | *.json")
        self.field_drawn(before, field)
        if self.control("Replace"):
            raise Failure("a new preset's dialog asks to replace it")
        self.keep("save_preset")
        self.click("OK")
        wait_for(lambda: os.path.isfile(preset) and self.inspect()["dialog"] is None, "the preset written")
        with open(preset) as f:
            written = json.load(f)
        if written.get("format") != "wavelark-track-preset" or abs(written["mixer"]["volume_db"] + 6.0) > 1e-3:
            raise Failure(f"the preset holds {written}")

        # ---- the search: Load Track Preset asks with the Open chooser --------------------------------
        self.run_command("mix.volume", {"tracks": [track], "db": 0.0})
        self.search("load track preset")
        record = wait_for(self.record, "the Load Track Preset dialog")
        if record.get("command") != "track.load_preset":
            raise Failure(f"Load Track Preset opened {record}")
        # A chooser answer that names no file from the root (yad answers
        # "(null)" for a name it cannot read) fills nothing and is said.
        field_text = record.get("path")
        status_at = wait_for(self.status_rect, "the status line")
        before = self.shot()
        with open(self.answer, "w") as f:
            f.write("My Bass.json")
        calls = len(self.calls())
        self.click("Browse\u2026")
        wait_for(lambda: self.inspect()["status"] == UNREADABLE, "the status line to say why nothing was chosen")
        if len(self.calls()) != calls + 1 or self.record().get("path") != field_text:
            raise Failure(f"an answer naming no file left the field {self.record().get('path')!r}")
        self.check_status_drawn(before, status_at)
        self.keep("unreadable_answer")
        args = self.browse(preset, preset)
        if "--save" in args or any(a.startswith("--confirm-overwrite") for a in args) or \
                "--file-filter=Track Preset | *.json" not in args:
            raise Failure(f"the Open chooser was run with {args}")
        self.click("OK")
        wait_for(lambda: abs(self.volume(track) + 6.0) < 1e-3, "the preset's level back on the strip")

        # ---- its menu, over the preset that is there: asked once, by the chooser ----------------------
        self.run_command("mix.volume", {"tracks": [track], "db": -12.0})
        entries = self.open_menu(["Multitrack", "More Track Commands"])
        item = next((e for e in entries if e["label"] == "Save Track Preset..."), None)
        if item is None or not item["enabled"]:
            raise Failure(f"More Track Commands holds {[e['label'] for e in entries]}")
        self.click_at(item["rect"])
        record = wait_for(self.record, "the Save Track Preset dialog from its menu")
        if record.get("command") != "track.save_preset":
            raise Failure(f"the menu's Save Track Preset... opened {record}")
        self.asks_save(self.browse(preset, preset), proposed, "Track Preset | *.json")
        if self.control("Replace") or not self.control("OK"):
            raise Failure("the dialog asks again to replace the file the chooser answered")
        self.keep("replace_once")
        self.click("OK")

        def rewritten():
            with open(preset) as f:
                return abs(json.load(f)["mixer"]["volume_db"] + 12.0) < 1e-3
        wait_for(rewritten, "the preset written anew")

        # ---- an export: the mixdown's file with the Save chooser -------------------------------------
        entries = self.open_menu(["File", "Export", "Multitrack Mixdown"])
        item = next((e for e in entries if e["label"] == "Entire Session..."), None)
        if item is None:
            raise Failure(f"Multitrack Mixdown holds {[e['label'] for e in entries]}")
        self.click_at(item["rect"])
        record = wait_for(lambda: self.record() if self.inspect()["dialog"] == "bounce" else None, "the Bounce dialog")
        out = os.path.join(self.folder, "out")
        os.makedirs(out)
        bounce = os.path.join(out, "mix.flac")
        wait_for(lambda: self.control("File"), "the bounce's file field")
        self.program.wait_frames(5)
        field = self.control("File")["rect"]
        before = self.shot()
        args = self.browse(bounce, bounce)
        self.asks_save(args, record["path"], "WAV Audio | *.wav")
        if self.record().get("format") != "flac":
            raise Failure(f"a .flac answer left the format {self.record().get('format')!r}")
        self.field_drawn(before, field)
        self.keep("bounce")
        self.click("Bounce")
        wait_for(lambda: os.path.isfile(bounce) and self.inspect()["dialog"] is None, "the bounce written")
        probe = subprocess.run([self.ffmpeg, "-hide_banner", "-i", bounce], capture_output=True, text=True).stderr
        if "Audio: flac" not in probe:
            raise Failure(f"ffmpeg reads the bounce as {probe}")


def main():
    executable, sox, ffmpeg, tone = sys.argv[1:5]
    cached_sox_tone(sox, tone, seconds=1)
    folder = tempfile.mkdtemp(prefix="wavelark-save-chooser-test-")
    answer, calls = recording_yad(folder)
    # The dialogs start in the home folder: this test's own.
    os.environ["HOME"] = folder
    program = Program(executable)
    run_with_stand_ins(program, SaveChooserTest(program, ffmpeg, folder, tone, answer, calls), folder)


if __name__ == "__main__":
    main()
