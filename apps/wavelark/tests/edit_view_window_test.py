#!/usr/bin/env python3
"""The Edit window's view under the X server's own keyboard, pointer and
wheel (XTEST), in the real program under Xvfb: the time ruler's one-pixel
top line on one row; "Fill Window With Session"
(the \\ key) shows the whole session in the timeline on screen; a click on
the time ruler inside a time selection, then Space, plays from the clicked
point with the playhead drawn there; Ctrl+wheel zooms at the pointer and
Shift+wheel scrolls the timeline sideways.

usage: edit_view_window_test.py WAVELARK SOX FFMPEG TONE_CACHE

The 40 s tone is made by sox once per build at TONE_CACHE. The time ruler
is the 24 points above the timeline (no ruler block is shown), its playhead
cap the 12 points at its bottom in (45, 140, 235).
"""
import os
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import cached_sox_tone, kept_screenshot, Failure, ProgramTest, Program, RealPointer, wait_for

RATE = 48000
CAP = (45, 140, 235)


def tabs(*panels):
    return {"Tabs": {"active": 0, "panels": list(panels)}}


class EditViewTest(ProgramTest):
    def __init__(self, program, ffmpeg, tone):
        super().__init__(program, ffmpeg)
        self.tone = tone

    def zoom(self):
        return self.session()["zoom"]

    def inspect(self):
        return self.conn.result("ui.inspect")

    def settled_zoom(self, before, what):
        """The zoom once it differs from `before` and stays for a few frames."""
        wait_for(lambda: self.zoom() != before, what)
        seen = [None]

        def same():
            now = self.zoom()
            settled, seen[0] = now == seen[0], now
            if not settled:
                self.program.wait_frames(2)
            return settled
        wait_for(same, f"{what} settling")
        return seen[0]

    def clip_end_x(self, image, row_y, x0, x1):
        """The first column right of the clip: right of the last column, from the
        timeline's right end, in the clip body's colour (taken where the clip is)."""
        body = image.pixel(int(self.clip_x), row_y)
        x = int(x1) - 1
        while x > int(x0) and image.pixel(x, row_y) != body:
            x -= 1
        return x + 1

    def clip_end_near(self, want, row_y, x0, x1, what):
        """Waits for the drawn clip to end within 3 points of `want`; the end seen."""
        seen = [None]

        def probe():
            seen[0] = self.clip_end_x(self.shot(), row_y, x0, x1)
            return abs(seen[0] - want) <= 3
        try:
            wait_for(probe, what, within=30)
        except Failure:
            shot = os.path.join(self.program.config, "clip_end.png")
            kept_screenshot(self.conn, self.ffmpeg, shot)
            raise Failure(f"{what}: the clip ends at x {seen[0]}, expected {want:.0f} "
                          f"(timeline {x0}..{x1}, row y {row_y}, {self.zoom()}; see {shot})")
        return seen[0]

    def run(self):
        conn = self.conn
        layout = {"hidden": [], "layout": {"floating": [], "root": tabs("canvas", "mixer")}}
        conn.result("ui.set", {"docking": layout, "window": "Edit", "show_tracks_list": False,
                               "show_clip_list": False, "show_undo_history": False,
                               "show_memory_locations": False, "show_midi_editor": False,
                               "qel_rulers": False, "show_universe": False})
        self.run_command("track.new", {"count": 1, "kind": "audio"})
        self.run_command("file.import_audio", {"path": self.tone})
        end = self.session()["length_samples"]
        if end < 39 * RATE:
            raise Failure(f"the tone's clip ends at {end}")
        # No grid lines across the empty lane: its colour tells where the clip ends.
        self.run_command("view.grid_lines", {"value": False})
        self.run_command("view.zoom_set", {"samples_per_px": 200.0})
        # The row of the track that holds the tone's clip.
        holder = next(t["id"] for t in self.session()["tracks"] if t.get("clips"))
        edit = wait_for(lambda: (lambda l: l if any(r[0] == holder for r in l["rows"]) else None)(self.layout()),
                        "the clip's row")
        x0, y0, x1, y1 = edit["timeline"]
        row = next(r[1] for r in edit["rows"] if r[0] == holder)
        row_y = int(row[1] + (row[3] - row[1]) * 0.75)
        width = x1 - x0
        # A column of the clip's body, whatever the view: just right of the view's left edge
        # while the origin lies inside the clip.
        self.clip_x = x0 + 3

        size = self.inspect()["window_size"]
        self.pointer = RealPointer.open(size, self.program.wait_frames)
        if self.pointer is None:
            raise Failure("no XTEST pointer")
        # Real input is held off for a few frames after synthetic input: moves first use them up.
        self.pointer.play(["focus"] + [(x0 + 100 + (i % 2), y0 + 40) for i in range(8)])

        # ---- the time ruler's top line: one row of (14, 14, 14) between two of the ruler's fill ------
        image = self.shot()
        top = int(y0) - 24
        columns = range(int(x0) + 2, int(x1) - 2, 7)
        line = [image.pixel(x, top) for x in columns]
        if any(p != (14, 14, 14) for p in line):
            raise Failure(f"the ruler's top row is not (14, 14, 14) throughout: {sorted(set(line))[:6]}")
        for y in (top - 1, top + 1):
            fill = sum(1 for x in columns if image.pixel(x, y) == (35, 35, 35))
            if fill < 0.9 * len(columns):
                raise Failure(f"row {y} beside the ruler's top line is not the (35, 35, 35) fill: "
                              f"{sorted(set(image.pixel(x, y) for x in columns))[:6]}")

        # ---- Fill Window With Session: the whole clip in the timeline on screen ----------------
        before = self.zoom()
        self.pointer.chord("backslash")
        zoom = self.settled_zoom(before, "the \\ key's zoom to fit")
        want = end * 1.05 / width
        if abs(zoom["samples_per_px"] - want) > 0.01 * want or zoom["scroll"] != 0:
            raise Failure(f"zoom to fit gave {zoom}, expected {want:.1f} samples per point over {width} points")
        image = self.shot()
        seen_end = self.clip_end_x(image, row_y, x0, x1)
        drawn_end = x0 + end / zoom["samples_per_px"]
        if abs(seen_end - drawn_end) > 3 or seen_end > x1 - 10:
            raise Failure(f"the clip ends at x {seen_end} on screen, expected {drawn_end:.0f} inside {x0}..{x1}")

        # ---- a ruler click inside a time selection, then Space -----------------------------------
        spp = zoom["samples_per_px"]
        self.run_command("edit.select", {"start": 0, "end": 30 * RATE})
        click_x = x0 + 250
        at = round(250 * spp)
        ruler_y = y0 - 12
        self.pointer.play([(click_x, ruler_y), "down", "up"])
        sel = wait_for(lambda: (lambda s: s if abs(s["start"] - at) <= spp else None)(self.session()["selection"]),
                       f"the insertion point at {at} after the ruler click")
        if sel["end"] != sel["start"]:
            raise Failure(f"the time selection {sel} was kept: Play would start at its start")
        state = self.inspect()
        if state["playing"] or abs(state["position"] - at) > spp:
            raise Failure(f"after the ruler click the transport shows {state['position']}, not {at}")
        image = self.shot()
        cap = [dx for dx in range(-3, 4) if image.pixel(int(click_x) + dx, int(y0 - 6)) == CAP]
        if not cap:
            raise Failure(f"no playhead cap at x {click_x}: "
                          f"{[image.pixel(int(click_x) + dx, int(y0 - 6)) for dx in range(-3, 4)]}")
        self.pointer.chord("space")
        playing = wait_for(lambda: (lambda s: s if s["playing"] else None)(self.inspect()), "Space to play")
        if not (sel["start"] <= playing["position"] < sel["start"] + 5 * RATE):
            raise Failure(f"Space played from {playing['position']}, not from the clicked {sel['start']}")
        self.pointer.chord("space")
        wait_for(lambda: not self.inspect()["playing"], "Space to stop")

        # ---- Ctrl+wheel zooms at the pointer ----------------------------------------------------------
        # Towards the user zooms out: the clip's end, on screen, comes nearer the pointer.
        # The view starts later than the session's start, so that the zoom can hold the
        # sample under the pointer (the origin never goes below 0).
        self.run_command("view.scroll", {"to": int(300 * spp)})
        before = self.settled_zoom(zoom, "the view scrolled for the zoom")
        px = 50
        self.pointer.play([(x0 + px, row_y)])
        held = before["scroll"] + px * before["samples_per_px"]
        start_end = self.clip_end_x(self.shot(), row_y, x0, x1)
        self.pointer.wheel(5, ["Control_L"])
        after = self.settled_zoom(before, "Ctrl+wheel to zoom out")
        if not after["samples_per_px"] > before["samples_per_px"] * 1.1:
            raise Failure(f"Ctrl+wheel towards the user went from {before} to {after}: no zoom out")
        under = after["scroll"] + px * after["samples_per_px"]
        if abs(under - held) > 2 * after["samples_per_px"]:
            raise Failure(f"the sample under the pointer moved from {held} to {under}")
        if self.layout()["scroll_y"] != 0:
            raise Failure("Ctrl+wheel scrolled the rows")
        want_end = x0 + (end - after["scroll"]) / after["samples_per_px"]
        zoomed_end = self.clip_end_near(want_end, row_y, x0, x1, "the clip's end after the zoom out")
        if not zoomed_end < start_end - 20:
            raise Failure(f"the clip's end stayed at x {zoomed_end} (from {start_end}) after the zoom out")
        # And away from the user zooms back in.
        self.pointer.wheel(4, ["Control_L"])
        back = self.settled_zoom(after, "Ctrl+wheel to zoom in")
        if abs(back["samples_per_px"] - before["samples_per_px"]) > 0.01 * before["samples_per_px"]:
            raise Failure(f"Ctrl+wheel away from the user gave {back}, not the zoom of {before}")

        # ---- Shift+wheel scrolls the timeline sideways ---------------------------------------------------
        spp2 = spp * 0.5
        self.run_command("view.zoom_set", {"samples_per_px": spp2})
        self.run_command("view.scroll", {"to": int(end - 450 * spp2)})
        base = wait_for(lambda: (lambda z: z if z["samples_per_px"] == spp2 else None)(self.zoom()),
                        "the zoom for the scroll")
        shown_want = x0 + (end - base["scroll"]) / spp2
        shown_end = self.clip_end_near(shown_want, row_y, x0, x1, "the clip's end before the scroll")
        self.pointer.play([(x0 + 300, row_y)])
        self.pointer.wheel(5, ["Shift_L"])
        moved = self.settled_zoom(base, "Shift+wheel to scroll")
        # One notch is 50 points of horizontal scroll, later in time for a turn towards the user.
        if abs(moved["scroll"] - (base["scroll"] + 50 * spp2)) > spp2:
            raise Failure(f"Shift+wheel moved the origin from {base['scroll']} to {moved['scroll']}")
        if moved["samples_per_px"] != spp2 or self.layout()["scroll_y"] != 0:
            raise Failure(f"Shift+wheel changed the zoom or the rows: {moved}, {self.layout()['scroll_y']}")
        self.clip_end_near(shown_end - 50, row_y, x0, x1, "the clip's end after the scroll")


def main():
    cached_sox_tone(sys.argv[2], sys.argv[4], seconds=40)
    program = Program(sys.argv[1])
    try:
        EditViewTest(program, sys.argv[3], sys.argv[4]).run()
    except (Failure, KeyError, TypeError, ValueError, IndexError) as e:
        program.fail(f"{type(e).__name__}: {e}")
    program.quit()
    program.remove_config()
    print("ok")


if __name__ == "__main__":
    main()
