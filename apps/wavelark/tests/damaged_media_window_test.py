#!/usr/bin/env python3
"""Damaged and missing material in the real program (under Xvfb), with the
X server's own pointer (XTEST) for the drag: a session whose snare file is
gone opens with the status line naming it and the Files panel marking it
Offline; in Thai both read in Thai; a document with a clip at sample 10^18
and one 1000 samples short of nothing opens repaired, saying so; one whose
sample rate is -5 is refused in plain words; a MIDI clip's end dragged
outward with the Trim tool stays as it was, its line stops at the edge and
no undo step is left. The screenshots are written to $WAVELARK_SHOTS (else
the settings folder, kept when the test fails).

usage: damaged_media_window_test.py WAVELARK FFMPEG SOX
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
from wavelark_control import Failure, Program, ProgramTest, ink, RealPointer, kept_screenshot, wait_for

SPP = 400.0
STATUS_HEIGHT = 24
WHITE = (255, 255, 255)
LONGEST = 2 ** 41  # the longest session, in samples either side of zero


class DamagedMediaTest(ProgramTest):
    def __init__(self, program, ffmpeg, sox):
        super().__init__(program, ffmpeg)
        self.sox = sox
        self.shots = os.environ.get("WAVELARK_SHOTS", program.config)

    def shot(self, name):
        return kept_screenshot(self.conn, self.ffmpeg, os.path.join(self.shots, f"damaged_media_{name}.png"))

    def status_strip(self, image):
        return (0, image.height - STATUS_HEIGHT + 2, image.width // 2, STATUS_HEIGHT - 4)

    def tone(self, path, freq):
        subprocess.run([self.sox, "-n", "-r", "48000", "-c", "1", "-b", "16", path, "synth", "1", "sine", str(freq)],
                       check=True)

    def open_session(self, path):
        return self.conn.call("command", {"command": "session.open", "params": {"path": path}})

    def run(self):
        home = tempfile.mkdtemp(prefix="wavelark-damaged-")
        kick, snare = os.path.join(home, "kick.wav"), os.path.join(home, "snare.wav")
        self.tone(kick, 110)
        self.tone(snare, 220)
        self.run_command("file.import_audio", {"path": kick})
        self.run_command("file.import_audio", {"path": snare})
        midi = self.run_command("track.new", {"kind": "midi"})["tracks"][0]
        made = self.run_command("midi.new_clip", {"track": midi, "start": 0, "length": 48000})
        song = os.path.join(home, "Song", "Song")
        self.run_command("session.save_as", {"path": song})
        audio = os.path.join(home, "Song", "Audio Files")
        gone = [n for n in os.listdir(audio) if n.startswith("snare")]
        if len(gone) != 1:
            raise Failure(f"the saved audio files are {os.listdir(audio)}")
        os.remove(os.path.join(audio, gone[0]))
        os.remove(snare)

        # ---- the missing file: the status line names it, the Files panel marks it --------------------
        reply = self.open_session(song + ".wlark")
        if not reply.get("ok") or len(reply["result"]["missing"]) != 1:
            raise Failure(f"session.open answered {reply}")
        status = self.inspect()["status"]
        if not status.startswith("Media not found: snare") or "Offline" not in status:
            raise Failure(f"the status line reads {status!r}")
        offline = wait_for(lambda: self.cells("Offline"), "the Offline mark in the Files panel")
        if len(offline) != 1:
            raise Failure(f"{len(offline)} Offline marks for one missing file")
        image = self.shot("offline")
        background = image.pixel(int(offline[0]["cell"][0]) + int(offline[0]["cell"][2]) - 2,
                                 int(offline[0]["cell"][1]) + 2)
        if ink(image, offline[0]["rect"], background) < 15:
            raise Failure(f"no ink where Offline is drawn at {offline[0]['rect']}")
        english_strip = ink(image, self.status_strip(image), image.pixel(2, image.height - 4))
        if english_strip < 40:
            raise Failure("the status strip shows no text")

        # ---- the same in Thai -------------------------------------------------------------------------
        self.conn.result("command", {"command": "ui.language", "params": {"language": "th"}})
        thai_mark = "\u0e2d\u0e2d\u0e1f\u0e44\u0e25\u0e19\u0e4c"  # ออฟไลน์
        marks = wait_for(lambda: self.cells(thai_mark), "the Offline mark in Thai")
        image_th = self.shot("offline_thai")
        if ink(image_th, marks[0]["rect"], background) < 15:
            raise Failure("no ink where the Thai Offline mark is drawn")
        strip = self.status_strip(image)
        diff = sum(1 for y in range(int(strip[1]), int(strip[1] + strip[3])) for x in range(0, int(strip[2]), 2)
                   if image.pixel(x, y) != image_th.pixel(x, y))
        if diff < 100:
            raise Failure(f"the status strip looks the same in Thai ({diff} pixels differ)")

        # ---- a damaged document: values out of range -----------------------------------------------------
        doc = json.load(open(song + ".wlark", encoding="utf-8"))
        clips = [c for t in doc["tracks"] for p in t["playlists"] for c in p["clips"]]
        far = next(c for c in clips if "Midi" not in c["content"])
        short = next(c for c in clips if "Midi" in c["content"])
        far["start"] = 10 ** 18
        short["length"] = -1000
        damaged = os.path.join(home, "Song", "Damaged.wlark")
        json.dump(doc, open(damaged, "w", encoding="utf-8"), ensure_ascii=False)
        reply = self.open_session(damaged)
        if not reply.get("ok") or len(reply["result"].get("repaired", [])) != 2:
            raise Failure(f"the damaged session answered {reply}")
        status = self.inspect()["status"]
        if "Opened with 2 repairs, the first: " not in status:
            raise Failure(f"the status line after the damaged open reads {status!r}")
        full = self.conn.result("session.inspect", {"detail": "full"})
        starts = [c["start"] + c["length"] for t in full["tracks"] for c in t["clips"] if c["id"] == far["id"]]
        if starts != [LONGEST]:
            raise Failure(f"the far clip ends at {starts}, not at the longest session's end {LONGEST}")
        if any(c["id"] == short["id"] for t in full["tracks"] for c in t["clips"]):
            raise Failure("the clip of length -1000 was kept")
        image = self.shot("repaired_thai")
        if ink(image, self.status_strip(image), image.pixel(2, image.height - 4)) < 40:
            raise Failure("the status strip shows nothing after the damaged open")

        # A value of the wrong kind: refused by its field's name.
        doc["sample_rate"] = -5
        refused_path = os.path.join(home, "Song", "Refused.wlark")
        json.dump(doc, open(refused_path, "w", encoding="utf-8"), ensure_ascii=False)
        reply = self.open_session(refused_path)
        want = "not a Tovrin Audio session: `sample_rate` must be a whole number from 0 to 4294967295, not -5"
        if reply.get("ok") or want not in reply.get("error", ""):
            raise Failure(f"the session with sample rate -5 answered {reply}")
        self.conn.result("command", {"command": "ui.language", "params": {"language": "en"}})

        # ---- a MIDI clip's end dragged outward: nothing changes, nothing to undo ----------------------------
        reply = self.open_session(song + ".wlark")
        if not reply.get("ok"):
            raise Failure(f"reopening the song answered {reply}")
        layout = {"hidden": [], "layout": {"floating": [], "root": {"Tabs": {"active": 0, "panels": ["canvas", "mixer"]}}}}
        self.conn.result("ui.set", {"docking": layout, "window": "Edit", "show_tracks_list": False,
                                    "show_clip_list": False, "show_undo_history": False,
                                    "show_memory_locations": False, "show_midi_editor": False,
                                    "qel_rulers": False, "show_universe": False})
        self.run_command("view.zoom_set", {"samples_per_px": SPP})
        self.run_command("view.scroll", {"to": 0})
        self.run_command("edit.tool", {"tool": "trim"})
        clip = next(c for t in self.session()["tracks"] if t["id"] == midi for c in t["clips"])
        if clip["id"] != made["clip"]:
            raise Failure(f"the MIDI clip is {clip}, not {made}")
        undo_before = self.run_command("engine.history")["undo"]
        # The layout of the frame before: it settles once the new docking is drawn.
        def settled():
            first = self.layout()
            self.program.wait_frames(3)
            second = self.layout()
            row = {r[0]: r[1] for r in second["rows"]}.get(midi)
            return (second, row) if row and first["timeline"] == second["timeline"] and first["rows"] == second["rows"] \
                else None
        placed, rows = wait_for(settled, "the MIDI track's row in the new layout")
        x0 = placed["timeline"][0]
        end_x = x0 + (clip["start"] + clip["length"]) / SPP
        y = int((rows[1] + rows[3]) / 2)
        size = self.inspect()["window_size"]
        pointer = RealPointer.open(size, self.program.wait_frames)
        if pointer is None:
            raise Failure("no XTEST pointer")
        pointer.play(["focus"])
        start = int(end_x) - 2
        pointer.play([(start + (i % 2), y) for i in range(6)] + [(start, y), "down"])
        pointer.play([(start + 12 * i, y) for i in range(1, 11)])
        held = self.shot("midi_edge_held")
        line = [x for x in range(int(end_x) - 8, int(end_x) + 140) if held.pixel(x, y - 6) == WHITE]
        pointer.play(["up"])
        self.program.wait_frames()
        if not line or max(line) > end_x + 4:
            raise Failure(f"the trim line is drawn at {line}, not at the clip's end {end_x}")
        after = next(c for t in self.session()["tracks"] if t["id"] == midi for c in t["clips"])
        if after["length"] != clip["length"] or after["start"] != clip["start"]:
            raise Failure(f"the MIDI clip went from {clip} to {after}")
        undo_after = self.run_command("engine.history")["undo"]
        if undo_after != undo_before:
            raise Failure(f"the drag left undo steps {undo_after}, before {undo_before}")
        shutil.rmtree(home, ignore_errors=True)


def main():
    program = Program(sys.argv[1])
    with program.checked():
        try:
            DamagedMediaTest(program, sys.argv[2], sys.argv[3]).run()
        except (KeyError, TypeError, ValueError, IndexError, StopIteration, subprocess.CalledProcessError) as e:
            raise Failure(f"{type(e).__name__}: {e}")
    print("ok")


if __name__ == "__main__":
    main()
