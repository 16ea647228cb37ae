#!/usr/bin/env python3
"""Clips on other kinds of track in the real program (under Xvfb), moved and
committed with the X server's own pointer (XTEST), each checked by a bounce:

- a mono tone's clip dragged onto a MIDI track's lane is refused (its drag
  line red while held, the status line saying why) and plays on; dragged
  over that lane and back it moves along its own track;
- a stereo tone's clip dragged onto a 5.1 track bounces within 1.5 dB of
  the same clip on its stereo track;
- a stereo track with pan and volume and pan automation, committed from
  Multitrack > Bounce to New Track > Selected Track, bounces as before.

usage: clip_placement_window_test.py WAVELARK SOX FFMPEG DATA

The tones (4 s, 440 Hz at half scale, 48 kHz) are made once per build in DATA.
"""
import os
import struct
import sys
import wave

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import cached_sox_tone, Failure, near, Program, run_test, ProgramTest, RealPointer, wait_for

SPP = 400.0
SECOND = 48000
REFUSED = "The clip was not moved: audio clips go on audio tracks"
# The refusal's red in the dark and the light look.
REDS = ((214, 52, 46), (190, 42, 38))
WHITE = (255, 255, 255)


def wav_channels(path):
    """Both channels of a 16-bit stereo WAV, as lists of integers."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 2:
            raise Failure(f"{path} is {w.getsampwidth() * 8}-bit, {w.getnchannels()} channels")
        data = w.readframes(w.getnframes())
    samples = struct.unpack(f"<{len(data) // 2}h", data)
    return samples[0::2], samples[1::2]


class ClipPlacementTest(ProgramTest):
    def __init__(self, program, ffmpeg, mono, stereo):
        super().__init__(program, ffmpeg)
        self.mono, self.stereo = mono, stereo

    def track(self, track):
        return next(t for t in self.session()["tracks"] if t["id"] == track)

    def clips(self, track):
        return self.track(track)["clips"]

    def rows(self):
        return {r[0]: r[1] for r in self.layout()["rows"]}

    def status(self):
        return self.conn.result("ui.inspect")["status"]

    def keep_shot(self, name):
        """A screenshot file for a person to look at, when WAVELARK_SHOTS names a folder."""
        folder = os.environ.get("WAVELARK_SHOTS")
        if folder:
            self.conn.result("ui.screenshot", {"path": os.path.join(folder, f"clip_placement_{name}.png")})

    def new_track(self, params):
        before = {t["id"] for t in self.session()["tracks"]}
        self.run_command("track.new", dict(params, count=1))
        return next(t["id"] for t in self.session()["tracks"] if t["id"] not in before)

    def imported(self, path):
        before = {t["id"] for t in self.session()["tracks"]}
        self.run_command("file.import_audio", {"path": path})
        return next(t["id"] for t in self.session()["tracks"] if t["id"] not in before)

    def only_playing(self, track):
        for t in self.tracks:
            self.run_command("mix.mute", {"tracks": [t], "value": t != track})

    def bounce(self, name, end=5 * SECOND):
        path = os.path.join(self.program.config, name)
        result = self.run_command("file.bounce_mix", {"path": path, "bit_depth": 16, "dither": False,
                                                      "start": 0, "end": end})
        if result.get("lufs") is None:
            raise Failure(f"the bounce {name} is silent: {result}")
        return result["lufs"], path

    def press_at(self, x, y):
        self.pointer.play([(x + (i % 2), y) for i in range(6)] + [(x, y), "down"])

    def outline_colour(self, row, x_left, colours):
        """Whether the drag line is drawn in one of `colours` along the row's top edge."""
        image = self.shot()
        for x in range(int(x_left) + 20, int(x_left) + 60, 4):
            for y in range(int(row[1]) + 1, int(row[1]) + 5):
                if any(near(image.pixel(x, y), c, 20) for c in colours):
                    return True
        return False

    def centre(self, track):
        row = self.rows()[track]
        return int((row[1] + row[3]) / 2)

    def run(self):
        self.document_view_only()
        self.run_command("edit.tool", {"tool": "grabber"})
        first = self.imported(self.mono)
        midi = self.new_track({"kind": "midi"})
        second = self.new_track({"kind": "audio"})
        stereo = self.imported(self.stereo)
        surround = self.new_track({"kind": "audio", "format": "5.1"})
        committed = self.imported(self.stereo)
        self.tracks = [first, midi, second, stereo, surround, committed]
        self.run_command("view.zoom_set", {"samples_per_px": SPP})
        self.run_command("view.scroll", {"to": 0})
        self.run_command("edit.select_none")
        wait_for(lambda: self.session()["zoom"]["samples_per_px"] == SPP, "the zoom")
        wait_for(lambda: all(t in self.rows() for t in self.tracks), "every row in view")
        x0 = self.layout()["timeline"][0]
        size = self.conn.result("ui.inspect")["window_size"]
        self.pointer = RealPointer.open(size, self.program.wait_frames)
        if self.pointer is None:
            raise Failure("no XTEST pointer")
        self.pointer.play(["focus"])

        # ---- a mono clip onto a MIDI track's lane: refused, and it plays on -----------------------------
        self.only_playing(first)
        level, _ = self.bounce("first.wav")
        clip = self.clips(first)[0]
        x, y = int(x0 + 150), self.centre(first)
        self.press_at(x, y)
        self.pointer.play([(x + 10 * i, y + (self.centre(midi) - y) * i // 5) for i in range(1, 6)])
        rows = self.rows()
        self.keep_shot("refused")
        wait_for(lambda: self.outline_colour(rows[midi], x0 + 50, REDS), "the red drag line over the MIDI lane")
        self.pointer.play(["up"])
        wait_for(lambda: self.status() == REFUSED, f"the status line to say {REFUSED!r}")
        if self.clips(midi) or [(c["id"], c["start"]) for c in self.clips(first)] != [(clip["id"], clip["start"])]:
            raise Failure(f"the refused drop moved the clip: {self.clips(first)}, MIDI track {self.clips(midi)}")
        again, _ = self.bounce("refused.wav")
        if abs(again - level) > 0.1:
            raise Failure(f"after the refused drop the bounce is {again} LUFS, before it {level}")

        # Over the MIDI lane and back: white again over its own track, moved along it.
        self.press_at(x, y)
        self.pointer.play([(x + 20 * i, y + (self.centre(midi) - y) * i // 5) for i in range(1, 6)])
        self.pointer.play([(x + 100, y + (self.centre(midi) - y) * (5 - i) // 5) for i in range(1, 6)])
        rows = self.rows()
        wait_for(lambda: self.outline_colour(rows[first], x0 + 100, (WHITE,)), "the white drag line back on its track")
        self.pointer.play(["up"])
        moved = wait_for(lambda: (lambda c: c if c and c[0]["start"] != clip["start"] else None)(self.clips(first)),
                         "the clip moved along its track")
        if moved[0]["start"] != clip["start"] + int(100 * SPP) or self.clips(midi):
            raise Failure(f"the drag back left the clip at {moved[0]['start']}, MIDI track {self.clips(midi)}")
        if self.status() == REFUSED:
            raise Failure("the refusal still shows after the clip moved")
        back, _ = self.bounce("moved.wav")
        if abs(back - level) > 0.3:  # the loudness blocks fall on the tone differently
            raise Failure(f"the clip moved along its track bounces at {back} LUFS, before {level}")

        # ---- a stereo clip onto a 5.1 track keeps its level --------------------------------------------
        self.only_playing(stereo)
        on_stereo, _ = self.bounce("stereo.wav")
        x, y = int(x0 + 150), self.centre(stereo)
        self.press_at(x, y)
        self.pointer.play([(x, y + (self.centre(surround) - y) * i // 5) for i in range(1, 6)])
        self.pointer.play(["up"])
        wait_for(lambda: self.clips(surround) and not self.clips(stereo), "the clip on the 5.1 track")
        self.only_playing(surround)
        on_surround, _ = self.bounce("surround.wav")
        if abs(on_surround - on_stereo) > 1.5:
            raise Failure(f"the stereo clip bounces at {on_surround} LUFS on the 5.1 track, {on_stereo} on its own")

        # ---- a committed track sounds as it did ----------------------------------------------------------
        self.only_playing(committed)
        self.run_command("mix.pan", {"tracks": [committed], "pan": -0.48, "index": 0})
        self.run_command("mix.pan", {"tracks": [committed], "pan": 1.0, "index": 1})
        self.run_command("mix.volume", {"tracks": [committed], "db": -3.0})
        for at, value in ((0, -30.0), (SECOND, 0.0), (2 * SECOND, -12.0), (3 * SECOND, 6.0), (4 * SECOND, -6.0)):
            self.run_command("automation.set_point", {"track": committed, "param": "volume", "at": at, "value": value})
        for at, value in ((0, -1.0), (2 * SECOND, 1.0), (4 * SECOND, 0.0)):
            self.run_command("automation.set_point", {"track": committed, "param": "pan", "at": at, "value": value})
        self.run_command("edit.select", {"tracks": [committed], "exact": True})
        before_level, before_path = self.bounce("before_commit.wav")
        inspect = self.conn.result("ui.inspect")
        bar = {e["label"]: e for e in inspect["menus"]["bar"]}

        def middle(entry):
            ex, ey, ew, eh = entry["rect"]
            return int(ex + ew / 2), int(ey + eh / 2)

        self.pointer.play([middle(bar["Multitrack"]), "down", "up"])
        menu = wait_for(lambda: self.conn.result("ui.inspect")["menus"]["open"], "the Multitrack menu")[0]
        parent = next((e for e in menu if e["label"] == "Bounce to New Track"), None)
        if parent is None:
            raise Failure(f"no Bounce to New Track in {[e['label'] for e in menu]}")
        px, py = middle(parent)
        self.pointer.play([(px - 20, py), (px, py)])
        opened = wait_for(lambda: (lambda o: o if len(o) >= 2 else None)(self.conn.result("ui.inspect")["menus"]["open"]),
                          "the Bounce to New Track submenu")
        item = next((e for e in opened[-1] if e["label"] == "Selected Track"), None)
        if item is None or not item["enabled"]:
            raise Failure(f"no enabled Selected Track in {opened[-1]}")
        ix, iy = middle(item)
        self.pointer.play([(int(parent["rect"][0] + parent["rect"][2]) - 4, py), (ix, iy), "down", "up"])
        made = wait_for(lambda: next((t for t in self.session()["tracks"] if t["name"].endswith(".cm")), None),
                        "the committed track")
        old = self.track(committed)
        if not old.get("hidden") or made.get("kind") not in ("audio", "Audio"):
            raise Failure(f"the commit left the track {old} and made {made}")
        self.keep_shot("committed")
        after_level, after_path = self.bounce("after_commit.wav")
        before, after = wav_channels(before_path), wav_channels(after_path)
        worst = max(abs(a - b) for side in range(2) for a, b in zip(before[side], after[side]))
        loudest = max(abs(v) for side in before for v in side)
        if loudest < 1000 or worst > 2 or abs(after_level - before_level) > 0.05:
            raise Failure(f"the committed track bounces at {after_level} LUFS, before {before_level}; "
                          f"samples differ by up to {worst} of {loudest}")
        print(f"mono clip {level:.2f} LUFS, refused {again:.2f}, moved {back:.2f}; stereo clip {on_stereo:.2f} LUFS, "
              f"on 5.1 {on_surround:.2f}; commit {before_level:.2f} -> {after_level:.2f} LUFS, {worst} LSB apart")


def main():
    sox, ffmpeg, data = sys.argv[2], sys.argv[3], sys.argv[4]
    mono = os.path.join(data, "clip_placement_mono.wav")
    stereo = os.path.join(data, "clip_placement_stereo.wav")
    cached_sox_tone(sox, mono, effects=("vol", "0.5"))
    cached_sox_tone(sox, stereo, channels=2, effects=("vol", "0.5"))
    program = Program(sys.argv[1])
    run_test(program, ClipPlacementTest(program, ffmpeg, mono, stereo))


if __name__ == "__main__":
    main()
