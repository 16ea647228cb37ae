#!/usr/bin/env python3
"""The Edit window's frame in the real program (under Xvfb) driven over its
control connection: 30 new tracks and a 4 s tone imported at 48000 Hz, the
rows and the timeline read from ui.inspect's "edit_layout", the ruler block
and the Universe switched on with ui.set and found in screenshots, the wheel,
a real (XTEST) drag of the horizontal thumb, a Universe click and a
Bars|Beats click.

usage: edit_frame_window_test.py WAVELARK SOX FFMPEG TONE_CACHE

The tone is made by sox once per build at TONE_CACHE. Where things are is
computed by the window's own rules:
- the timeline starts `track_header_width` (276 with no header columns)
  right of the body and 76 points below it, 55 more with Bars|Beats, Tempo
  and Meter in the ruler block (4 + 3 x 17);
- the ruler rows start 3 points into the block, 17 points each;
- the horizontal bar is the 14 points below the timeline, the thumb from
  B - 11 to B - 3, and a drag of dx points moves the origin by
  extent x dx / W samples;
- the Universe's inner rectangle is the panel less 8 points left and right.
"""
import base64
import os
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import cached_sox_tone, Failure, ProgramTest, Image, Program, RealPointer, wait_for

TEMPO = {(104, 170, 124), (52, 128, 88)}
METER = {(92, 158, 184), (44, 108, 140)}
STOPPED = (214, 30, 30)


def tabs(*panels):
    return {"Tabs": {"active": 0, "panels": list(panels)}}


class EditFrameTest(ProgramTest):
    def __init__(self, program, ffmpeg, tone):
        super().__init__(program, ffmpeg)
        self.tone = tone

    def zoom(self):
        return self.session()["zoom"]

    def run(self):
        conn = self.conn
        layout = {"hidden": [], "layout": {"floating": [], "root": tabs("canvas", "mixer")}}
        conn.result("ui.set", {"docking": layout, "window": "Edit", "show_tracks_list": False,
                               "show_clip_list": False, "show_undo_history": False,
                               "show_memory_locations": False, "show_midi_editor": False,
                               "qel_rulers": False, "show_universe": False})
        self.run_command("track.new", {"count": 30, "kind": "audio"})
        self.run_command("file.import_audio", {"path": self.tone})
        session = self.session()
        ids = [t["id"] for t in session["tracks"] if not t.get("hidden")]
        if len(ids) < 30:
            raise Failure(f"{len(ids)} tracks after track.new and the import")
        # The tone's track in a colour nothing else on screen has, for the Universe check.
        track_colour = (214, 102, 38)
        self.run_command("track.color", {"tracks": [ids[-1]], "color": list(track_colour)})

        # ---- every row in order, one point apart ---------------------------------------------
        edit = wait_for(lambda: (lambda l: l if [r[0] for r in l["rows"]] == ids else None)(self.layout()),
                        "a row for every track in session order")
        rows = edit["rows"]
        for a, b in zip(rows, rows[1:]):
            if b[1][1] != a[1][3] + 1:
                raise Failure(f"rows {a} and {b} are not one point apart")

        # ---- the Universe, then the ruler block 55 points deep --------------------------------
        conn.result("ui.set", {"show_universe": True})
        plain = wait_for(lambda: (lambda l: l if l["timeline"][1] != edit["timeline"][1] else None)(self.layout()),
                         "the Universe panel above the dock")
        conn.result("ui.set", {"qel_rulers": True})
        ruled = wait_for(lambda: (lambda l: l if l["timeline"][1] != plain["timeline"][1] else None)(self.layout()),
                         "the ruler block")
        x0, y0, x1, y1 = ruled["timeline"]
        if y0 - plain["timeline"][1] != 55:
            raise Failure(f"the rulers moved the timeline by {y0 - plain['timeline'][1]}, not 55")

        top = y0 - 131   # the window's top: 76 + 4 + 3 x 17 above the timeline
        bars_y = top + 76 + 3 + 8
        tempo_y = top + 76 + 3 + 17 + 8
        meter_y = top + 76 + 3 + 34 + 8
        image = wait_for(lambda: (lambda i: i if i.pixel(int(x0) + 300, int(tempo_y)) in TEMPO else None)(
            self.shot()), "the Tempo ruler's fill")
        if image.pixel(int(x0) + 300, int(meter_y)) not in METER:
            raise Failure(f"no Meter fill at y {meter_y}: {image.pixel(int(x0) + 300, int(meter_y))}")
        if image.pixel(int(x0) + 300, int(tempo_y)) not in TEMPO:
            raise Failure("no Tempo fill")
        # The stopped position at x(insertion) = x0 (insertion 0, origin 0).
        column = [image.pixel(x, int((y0 + y1) / 2)) for x in range(int(x0) - 1, int(x0) + 2)]
        if not any(p[0] > 150 and p[1] < 90 and p[2] < 90 for p in column):
            raise Failure(f"no stopped line at x {x0}: {column}")
        # The tone's clip in its track's colour, in the Universe above the dock.
        colour = track_colour
        band = [y for y in range(0, int(top)) if colour in image.row(y)]
        if not band:
            raise Failure(f"no Universe block in the track colour {colour}")
        universe_y = band[0]

        # ---- the wheel scrolls the rows only ------------------------------------------------
        before = self.zoom()["scroll"]
        conn.result("ui.scroll", {"x": x0 + 200, "y": y0 + 100, "dy": -300})
        scrolled = wait_for(lambda: (lambda l: l if l["scroll_y"] > 0 else None)(self.layout()), "scroll_y moved")
        if self.zoom()["scroll"] != before:
            raise Failure("a vertical wheel moved the timeline origin")
        if scrolled["rows"][0][1][1] >= y0:
            raise Failure("the first row did not move up")

        # ---- a real drag of the horizontal thumb ------------------------------------------------
        zoom = self.zoom()
        spp = max(zoom["samples_per_px"], 0.01)
        width = x1 - x0
        total = max(1, self.session_content_end() + 48000 * 30)
        extent = max(zoom["scroll"] + width * spp, total)
        size = self.conn.result("ui.inspect")["window_size"]
        pointer = RealPointer.open(size, self.program.wait_frames)
        if pointer is not None:
            bar_y = y1 + 7
            start = x0 + 5
            # Real pointer events are held off for a few frames after synthetic
            # input: a few moves first use them up.
            pointer.play(["focus"] + [(start + (i % 2), bar_y) for i in range(8)])
            pointer.play([(start, bar_y), "down", (start + 20, bar_y), (start + 40, bar_y),
                          (start + 60, bar_y), (start + 80, bar_y), "up"])
            wait_for(lambda: self.zoom()["scroll"] != zoom["scroll"], "the thumb drag moving the origin")
            seen = [None]

            def settled():
                now = self.zoom()["scroll"]
                same, seen[0] = now == seen[0], now
                return same
            wait_for(settled, "the origin settling after the drag")
            moved = seen[0]
            want = zoom["scroll"] + extent * 80 / width
            if abs(moved - want) > 0.02 * want:
                raise Failure(f"the thumb drag moved the origin to {moved}, expected about {want}")

        # ---- a Universe click centres the view ------------------------------------------------
        self.run_command("view.zoom_set", {"samples_per_px": 50.0})
        self.run_command("view.scroll", {"to": 0})
        total_u = self.session_content_end() + 480000
        ux0 = 8.0
        uw = size[0] - 16.0
        # The tone is on the last track, the lowest band: aim higher in the panel.
        conn.result("ui.click", {"x": ux0 + uw * 0.5, "y": universe_y - 20})
        visible = max(width, 100) * 50.0
        want = int(max(0.0, min(1.0, 0.5 - visible / total_u * 0.5)) * total_u)
        got = wait_for(lambda: (lambda z: z if z["scroll"] != 0 else None)(self.zoom()), "the Universe click")["scroll"]
        # The press scrolls and so does the release a frame later: both are in before the next step.
        self.program.wait_frames()
        got = self.zoom()["scroll"]
        if abs(got - want) > 0.01 * total_u:
            raise Failure(f"the Universe click scrolled to {got}, expected about {want}")

        # ---- a Bars|Beats click moves the insertion -----------------------------------------------
        self.run_command("view.scroll", {"to": 0})
        wait_for(lambda: self.zoom()["scroll"] == 0, "the origin back at 0")
        conn.result("ui.click", {"x": x0 + 300, "y": bars_y})
        want = round(300 * 50.0)
        try:
            wait_for(lambda: abs(self.session()["selection"]["start"] - want) <= 50,
                     f"the insertion near {want} after a Bars|Beats click")
        except Failure as e:
            raise Failure(f"{e}; the selection {self.session()['selection']}, the view {self.zoom()}")

    def session_content_end(self):
        return self.session()["length_samples"]


def main():
    cached_sox_tone(sys.argv[2], sys.argv[4])
    program = Program(sys.argv[1])
    try:
        EditFrameTest(program, sys.argv[3], sys.argv[4]).run()
    except (Failure, KeyError, TypeError, ValueError, IndexError) as e:
        program.fail(f"{type(e).__name__}: {e}")
    program.quit()
    program.remove_config()
    print("ok")


if __name__ == "__main__":
    main()
