#!/usr/bin/env python3
"""The Edit window's track rows in the real program (under Xvfb) over its
control connection: a 4 s stereo tone at half scale imported, its clip's
body and waveform found in screenshots where ui.inspect's "edit_layout"
puts the row, clip gain halving the waveform, the selected body, the
volume view's flat curve, a one-note MIDI file's box, a Motion JPEG
movie's pictures and "media offline" once the session is reopened without
its audio.

usage: edit_rows_window_test.py WAVELARK SOX FFMPEG CACHE_DIR

The tone and the movie are made once per build in CACHE_DIR. Where things
are comes from the rows' rules: a Medium audio track's main lane is 109
points, the clip 1 point inside it, the name bar its first 14 points, the
stereo waveform in two bands below, each column ±0.46 x amplitude of a
band about the band's centre.
"""
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, near, ProgramTest, Image, Program, runs, wait_for

BODY = (26, 48, 41)
SELECTED_BODY = (17, 87, 64)
CONTENT = (53, 171, 132)
SELECTED_CONTENT = (69, 214, 166)
LANE = (29, 29, 29)
CURVES = ((240, 240, 240), (40, 42, 48))  # dark, light
OFFLINE = (220, 120, 120)



class EditRowsTest(ProgramTest):
    def __init__(self, program, ffmpeg, cache):
        super().__init__(program, ffmpeg)
        self.cache = cache

    def row_of(self, track):
        def probe():
            for r in self.layout()["rows"]:
                if r[0] == track:
                    return r[1]
            return None
        return wait_for(probe, f"a row for track {track}")

    def clip_span(self, clip):
        """The clip's x range in the window from the session's zoom."""
        zoom = self.session()["zoom"]
        spp = max(zoom["samples_per_px"], 0.01)
        x0 = self.layout()["timeline"][0]
        start = clip["start"]
        return x0 + (start - zoom["scroll"]) / spp, x0 + (start + clip["length"] - zoom["scroll"]) / spp

    def waveform_run(self, image, x, top, bottom, colour):
        """The longest run of the content colour down column x between top and bottom."""
        column = [image.pixel(x, y) for y in range(int(top), int(bottom))]
        found = [(a, b) for a, b in runs([near(p, colour, 10) for p in column], True)]
        if not found:
            return None
        a, b = max(found, key=lambda r: r[1] - r[0])
        return top + a, top + b

    def run(self):
        conn = self.conn
        self.document_view_only()
        # The tone is imported from a copy of its own, which goes before the session is reopened.
        self.folder = tempfile.mkdtemp(prefix="wavelark-rows-")
        try:
            self.rows()
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)

    def rows(self):
        tone = os.path.join(self.folder, "tone.wav")
        shutil.copyfile(os.path.join(self.cache, "rows_tone.wav"), tone)
        self.run_command("file.import_audio", {"path": tone})
        session = self.session()
        audio = [t for t in session["tracks"] if t["clips"]]
        if not audio:
            raise Failure("no clip after the import")
        track = audio[-1]
        clip = track["clips"][0]
        self.run_command("view.zoom_set", {"samples_per_px": 400.0})
        self.run_command("view.scroll", {"to": 0})
        self.run_command("edit.select_none")
        wait_for(lambda: self.session()["zoom"]["samples_per_px"] == 400.0, "the zoom")
        row = self.row_of(track["id"])
        xa, xb = self.clip_span(clip)
        x = int((xa + xb) / 2)
        top = row[1] + 1 + 14          # the content area below the name bar
        bottom = row[1] + 109 - 1
        band = (bottom - top) / 2
        centre = top + band * 1.5      # the lower band's centre

        def body_and_run(body, content):
            image = self.shot()
            if not near(image.pixel(x, int(top + 3)), body):
                return None
            run = self.waveform_run(image, x, centre - band / 2, centre + band / 2, content)
            return (image, run) if run else None

        image, run = wait_for(lambda: body_and_run(BODY, CONTENT), "the clip's body and waveform")
        half = (run[1] - run[0]) / 2 / band
        if abs(half - 0.23) > 0.04 or abs((run[0] + run[1]) / 2 - centre) > 2:
            raise Failure(f"the waveform runs {run} in a band about {centre}: {half:.3f} band heights, not 0.23")
        if not near(image.pixel(int(xb) + 20, int(centre)), LANE):
            raise Failure(f"no lane fill right of the clip: {image.pixel(int(xb) + 20, int(centre))}")

        # ---- clip gain -6.02 dB halves the waveform --------------------------------------------
        self.run_command("clip.gain", {"clips": [clip["id"]], "db": -6.02})
        self.run_command("edit.select_none")

        def halved():
            found = body_and_run(BODY, CONTENT)
            if not found:
                return None
            r = found[1]
            return r if abs((r[1] - r[0]) / 2 / band - 0.115) < 0.03 else None
        wait_for(halved, "the waveform halved by -6.02 dB")

        # ---- the selected body ------------------------------------------------------------------
        self.run_command("edit.select", {"clips": [clip["id"]]})
        wait_for(lambda: near(self.shot().pixel(x, int(top + 3)), SELECTED_BODY), "the selected body")

        # ---- the volume view's flat curve ------------------------------------------------------
        self.run_command("track.view", {"tracks": [track["id"]], "view": "volume"})
        # Volume 0 dB on the -60..12 scale: 60/72 of the 101 points above the lane's bottom less 4.
        want = row[1] + 109 - 4 - (60.0 / 72.0) * (109 - 8)

        def curve():
            image = self.shot()
            column = [image.pixel(int(xb) + 40, y) for y in range(int(row[1]), int(row[1]) + 109)]
            hits = [row[1] + i for i, p in enumerate(column) if any(near(p, c, 30) for c in CURVES)]
            return hits if hits and abs(sum(hits) / len(hits) - want) < 2 else None
        wait_for(curve, f"the volume curve near y {want}")
        self.run_command("track.view", {"tracks": [track["id"]], "view": "waveform"})

        # ---- a MIDI note's box ---------------------------------------------------------------------
        self.run_command("file.import_midi", {"path": os.path.join(self.cache, "rows_note.mid"), "at": 0})
        midi = [t for t in self.session()["tracks"] if t["clips"] and t["id"] != track["id"]][-1]
        mrow = self.row_of(midi["id"])
        self.run_command("edit.select_none")
        # One quarter at 120 bpm: 24000 samples, 60 points; the note in the middle of the usable height.
        mtop = mrow[1] + 1 + 14
        my = mtop + 3 + (mrow[1] + 108 - mtop - 6) / 2
        x0 = self.layout()["timeline"][0]

        def note_box():
            image = self.shot()
            line = [image.pixel(int(x0) + i, int(my)) for i in range(0, 80)]
            bright = [i for i, p in enumerate(line) if sum(p) > 250]
            return bright if len(bright) > 40 else None
        wait_for(note_box, "the MIDI note's box")

        # ---- a movie's pictures ----------------------------------------------------------------------
        self.run_command("file.import_video", {"path": os.path.join(self.cache, "rows_movie.mov")})
        videos = [t for t in self.session()["tracks"] if t.get("kind") in ("video", "Video")]
        if videos:
            vrow = self.row_of(videos[-1]["id"])

            def pictures():
                image = self.shot()
                y = int((vrow[1] + vrow[3]) / 2)
                line = [image.pixel(int(x0) + i, y) for i in range(2, 60)]
                return len({p for p in line if not near(p, LANE, 3)}) > 3
            wait_for(pictures, "the movie's pictures in its row")

        # ---- reopened without its audio: "media offline" --------------------------------------------
        path = os.path.join(self.folder, "session", "rows.wlark")
        self.run_command("session.save_as", {"path": path, "replace": True})
        for root, _, files in os.walk(self.folder):
            for f in files:
                if f.endswith(".wav"):
                    os.remove(os.path.join(root, f))
        self.run_command("session.open", {"path": path})
        session = self.session()
        reopened = [t for t in session["tracks"] if t["clips"] and t["name"] == track["name"]]
        if not reopened:
            raise Failure("the tone's track is gone after reopening")
        orow = self.row_of(reopened[0]["id"])
        self.run_command("view.zoom_set", {"samples_per_px": 400.0})
        self.run_command("view.scroll", {"to": 0})

        def offline():
            image = self.shot()
            for y in range(int(orow[1]) + 15, int(orow[1]) + 108):
                if any(near(image.pixel(px, y), OFFLINE, 40) for px in range(int(x0), int(x0) + 480)):
                    return True
            return False
        wait_for(offline, "\"media offline\" in the reopened clip")


def make_fixtures(sox, ffmpeg, cache):
    os.makedirs(cache, exist_ok=True)
    tone = os.path.join(cache, "rows_tone.wav")
    if not os.path.exists(tone):
        part = tone + ".part.wav"
        subprocess.run([sox, "-n", "-r", "48000", "-c", "2", "-b", "16", part, "synth", "4", "sine", "440", "vol", "0.5"],
                       check=True)
        os.replace(part, tone)
    note = os.path.join(cache, "rows_note.mid")
    if not os.path.exists(note):
        # One track, 960 ticks a quarter, one note 60 of a quarter at velocity 127.
        events = bytes([0x00, 0x90, 60, 127, 0x87, 0x40, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00])
        data = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 960) + b"MTrk" + struct.pack(">I", len(events)) + events
        with open(note + ".part", "wb") as f:
            f.write(data)
        os.replace(note + ".part", note)
    movie = os.path.join(cache, "rows_movie.mov")
    if not os.path.exists(movie):
        part = os.path.join(cache, "rows_movie.part.mov")
        subprocess.run([ffmpeg, "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25",
                        "-t", "2", "-c:v", "mjpeg", "-q:v", "4", part], check=True)
        os.replace(part, movie)


def main():
    make_fixtures(sys.argv[2], sys.argv[3], sys.argv[4])
    program = Program(sys.argv[1])
    try:
        EditRowsTest(program, sys.argv[3], sys.argv[4]).run()
    except (Failure, KeyError, TypeError, ValueError, IndexError) as e:
        program.fail(f"{type(e).__name__}: {e}")
    program.quit()
    program.remove_config()
    print("ok")


if __name__ == "__main__":
    main()
