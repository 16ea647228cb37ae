#!/usr/bin/env python3
"""The Mix window in the real program (under Xvfb), started with its audio
side where RtAudio finds no device (the silent clock), driven over its
control connection: a 440 Hz tone at -6 dBFS imported, window.mix, then

- the fader cap found in a screenshot (#464648 with its #e6e6e6 line),
  pressed and moved up 40 px by real (XTEST) input: the track's volume is the
  law's value for 40 px of the groove, the undo history gains exactly one
  "Set Volume", the cap is drawn 40 px higher, and edit.undo gives 0 dB back;
- transport.play: the meter shows the green zone while playing; after
  transport.stop its level falls at least 26 dB per second of the program's
  own clock (`ui.inspect`'s meters) to rest, and it shows only its background;
- a secondary click on insert slot A, then EQ > EQ 1-Band: slot 0 holds
  eq_1band, drawn in the slot's filled colour with "EQ1".

usage: mix_window_test.py WAVELARK SOX FFMPEG TONE_CACHE

Where things are follows the strip's own rules (the default views: inserts
A-E, sends A-E, I / O, colour bar): the groove runs 7 points inside the
fader, its cap 22 high; the fader is 0.6 of the 90-point inner column, the
meters from 4 right of it to 2 short of the column's right; the strip's top
lies 431 points above the groove's top for a mono track (sections 105 + 105
+ 86, group row 22, one pan knob 54, buttons 48, 4 + 7 more); insert slot A
is 15 high at 19 below the top.
"""
import base64
import math
import os
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import (cached_sox_tone, fader_cap, Failure, ProgramTest, Image, Program, RealPointer, runs,
                              wait_for)

GROOVE = (0x0c, 0x0c, 0x0c)
METER_BACK = (0x08, 0x08, 0x08)
METER_GREEN = (0x3c, 0xc8, 0x50)
INSERT_FILL = (0x34, 0x3e, 0x50)


def fader_position(db):
    if db <= -144.0:
        return 0.0
    if db >= -24.0:
        return min(1.0, 0.25 + 0.75 * (min(db, 12.0) + 24.0) / 36.0)
    t = min(max((-24.0 - db) / 120.0, 0.0), 1.0)
    return max(0.0, 0.25 * (1.0 - t ** (2.0 / 3.0)))


def fader_volume(p):
    if p <= 0.0:
        return -144.0
    db = (p - 0.25) / 0.75 * 36.0 - 24.0 if p >= 0.25 else -24.0 - 120.0 * (1.0 - 4.0 * p) ** 1.5
    return min(max(db, -144.0), 12.0)


class MixWindowTest(ProgramTest):
    def __init__(self, program, ffmpeg, tone):
        super().__init__(program, ffmpeg)
        self.tone = tone

    def track(self):
        return self.run_command("session.inspect", {"detail": "full"})["tracks"][0]

    def find_cap(self, image):
        return fader_cap(image)

    def groove(self, image, x):
        """The groove's [top, bottom) at column x, across the cap."""
        found = runs(image.column(x), GROOVE)
        return found[0][0], found[-1][1]

    def run(self):
        conn = self.conn
        device = conn.result("ui.inspect")["audio_device"]
        if device != "No audio device (silent)":
            raise Failure(f"audio device {device!r}, not the silent one")
        self.run_command("file.import_audio", {"path": self.tone})
        self.run_command("window.mix")
        image = wait_for(lambda: (lambda i: i if self.find_cap(i) else None)(self.shot()), "the fader cap")
        cx, cy = self.find_cap(image)
        top, bottom = self.groove(image, cx)
        length = bottom - top - 1
        # 0 dB sits at 0.75 of the travel from the groove's bottom.
        if abs((bottom - 1 - cy) - 0.75 * length) > 2:
            raise Failure(f"cap at {cy}, groove {top}..{bottom}: not at 0 dB")

        # ---- a real drag of the cap 40 points up -------------------------------------------
        before = self.run_command("engine.history")["undo"]
        size = conn.result("ui.inspect")["window_size"]
        pointer = RealPointer.open(size, self.program.wait_frames)
        if pointer is None:
            raise Failure("no XTEST pointer")
        pointer.play(["focus"] + [(cx + (i % 2), cy) for i in range(8)])
        pointer.play([(cx, cy), "down"] + [(cx, cy - 10 * k) for k in range(1, 5)] + ["up"])
        want = fader_volume(fader_position(0.0) + 40.0 / length)
        got = wait_for(lambda: (lambda v: v if v != 0.0 else None)(self.track()["volume_db"]), "the volume moving")
        wait_for(lambda: self.track()["volume_db"] == got or None, "the volume settling")
        got = self.track()["volume_db"]
        if abs(got - want) > 0.35:
            raise Failure(f"the drag set {got} dB, the law gives {want} for 40 of {length} points")
        after = self.run_command("engine.history")["undo"]
        added = after[len(before):]
        if len(after) != len(before) + 1 or added[0] != "Set Volume":
            raise Failure(f"the drag made the undo steps {added}, not one Set Volume")
        moved = wait_for(lambda: (lambda c: c if c and c[1] != cy else None)(self.find_cap(self.shot())),
                         "the cap drawn higher")
        if abs((cy - moved[1]) - 40) > 2:
            raise Failure(f"the cap moved from {cy} to {moved[1]}, not 40 points up")
        self.run_command("edit.undo")
        if self.track()["volume_db"] != 0.0:
            raise Failure(f"edit.undo left {self.track()['volume_db']} dB")

        # ---- the meter while playing and after the stop --------------------------------------
        # The meters from 4 right of the fader (0.6 x 90 from the inner left) to 2 short of the column.
        inner_left = cx - 27
        meter_x = (inner_left + 58, inner_left + 88)
        meter_y = (top + 10, bottom - 2)

        def meter_colours(i):
            return {i.pixel(x, y) for x in range(meter_x[0] + 2, meter_x[1] - 2, 3)
                    for y in range(meter_y[0], meter_y[1], 3)}
        self.run_command("transport.play")
        wait_for(lambda: METER_GREEN in meter_colours(self.shot()), "the meter lit while playing")
        self.run_command("transport.stop")
        # The fall is timed by the program's own clock (the frames' steps the
        # meters move by), sampled until the track's meter is at rest.
        track_id = str(self.track()["id"])
        samples = []

        def at_rest_level():
            meters = conn.result("ui.inspect")["meters"]
            level = max(meters["tracks"][track_id])
            samples.append((meters["clock"], level))
            return level == 0.0
        wait_for(at_rest_level, "the meter's level at rest after the stop", within=60)
        lit = [(c, v) for c, v in samples if v > 0.0]
        if lit:
            # Never slower than 26 dB per second: from the first level seen
            # after the stop to each later one, allowing a quarter second for
            # the last levels the playback side published.
            c0, v0 = lit[0]
            for c, v in lit[1:]:
                fell = 20.0 * math.log10(v0 / v)
                if fell < 26.0 * (c - c0 - 0.25) - 0.5:
                    raise Failure(f"the meter fell {fell:.1f} dB in {c - c0:.2f} s of the program's clock: {samples}")
        wait_for(lambda: meter_colours(self.shot()) == {METER_BACK}, "the meter drawn at rest after the stop",
                 within=60)

        # ---- an insert chosen from slot A's menu -----------------------------------------------
        strip_top = top - 431
        slot_y = strip_top + 4 + 15 + 7
        slot_x = inner_left + 45
        conn.result("ui.click", {"x": slot_x, "y": slot_y, "button": "secondary"})
        # The menu opens at the pointer; its first entry, EQ, is the row just
        # below it, inside the menu's 8 points of padding (x right of its label).
        eq_x, eq_y = slot_x + 60, slot_y + 8 + 7
        plain = self.shot().pixel(eq_x, eq_y)
        conn.result("ui.move", {"x": eq_x, "y": eq_y})
        image = wait_for(lambda: (lambda i: i if i.pixel(eq_x, eq_y) != plain else None)(self.shot()),
                         "the EQ entry highlighted")
        # The highlight spans the menu; the submenu opens right of it with EQ 1-Band on the same row.
        lit = image.pixel(eq_x, eq_y)
        right = next(e for b, e in runs(image.row(eq_y), lit) if b <= eq_x < e)
        conn.result("ui.click", {"x": right + 30, "y": eq_y})
        wait_for(lambda: (lambda t: t["inserts"] and t["inserts"][0].get("plugin") == "eq_1band")(self.track()),
                 "eq_1band in slot 0")
        image = wait_for(lambda: (lambda i: i if INSERT_FILL in i.row(int(slot_y)) else None)(self.shot()),
                         "the filled slot")
        if image.pixel(int(inner_left + 6), int(slot_y)) != INSERT_FILL:
            raise Failure(f"slot A drawn in {image.pixel(int(inner_left + 6), int(slot_y))}")


def main():
    cached_sox_tone(sys.argv[2], sys.argv[4], effects=("vol", "0.5"))
    program = Program(sys.argv[1], audio=True)
    try:
        MixWindowTest(program, sys.argv[3], sys.argv[4]).run()
    except (Failure, KeyError, TypeError, ValueError, IndexError) as e:
        program.fail(f"{type(e).__name__}: {e}")
    program.quit()
    program.remove_config()
    print("ok")


if __name__ == "__main__":
    main()
