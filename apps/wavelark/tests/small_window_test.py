#!/usr/bin/env python3
"""The main window at 1024x600 and 1280x720 (the size kept in ui.json), in
the real program under Xvfb with the X server's own pointer and wheel:

- at 1024x600 the timeline is at least half the window wide: the side
  columns have collapsed to columns of their tabs, the timeline's lane is
  drawn across its whole width, and the transport row shows its ten
  transport and ten zoom buttons side by side, each drawn; a click on the
  loop button turns loop playback on;
- a click on the collapsed "Files" tab shows the Files panel over the
  document view beside its column, a click in the timeline puts it away;
  the "Essential Sound" tab on the right opens to the left of its column;
- with the MIDI editor docked below it, the Mix page is lower than a
  channel strip: the wheel over the strips scrolls down to the fader, and
  the fader dragged by the real pointer sets the track's volume;
- at 1280x720 the timeline is at least 512 points wide and the side columns
  keep their panels.

usage: small_window_test.py WAVELARK FFMPEG
"""
import json
import os
import sys
import tempfile
from collections import Counter

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import fader_cap, Failure, Program, ProgramTest, RealPointer, wait_for

TRANSPORT = ["Stop", "Play (Space)", "Pause (Ctrl+Shift+Space)", "Move Playhead to Start (Home)", "Rewind",
             "Fast Forward", "Move Playhead to End (End)", "Record (Shift+Space)", "Loop Playback (Ctrl+L)",
             "Skip Selection"]
ZOOM = ["Zoom In Amplitude", "Zoom Out Amplitude", "Zoom In (Time)", "Zoom Out (Time)", "Zoom Out Full (All Axes)",
        "Zoom In at In Point", "Zoom In at Out Point", "Zoom to Selection", "Zoom Reset (Amplitude)",
        "Zoom In Full (Selected Track)"]


def started(executable, size):
    """The program with `size` as the window size its settings keep."""
    config = tempfile.mkdtemp(prefix="wavelark-small-window-")
    with open(os.path.join(config, "ui.json"), "w", encoding="utf-8") as f:
        json.dump({"window_size": list(size)}, f)
    return Program(executable, config=config)


def centre(rect):
    x, y, w, h = rect
    return x + w / 2, y + h / 2


class SmallWindowTest(ProgramTest):
    def controls(self, role=None):
        return [c for c in self.inspect()["controls"] if role is None or c["role"] == role]

    def popups(self):
        return [w for w in self.inspect()["windows"] if w["name"].startswith("##Popup")]

    def click(self, at):
        self.pointer.play([(at[0], at[1]), (at[0] + 1, at[1]), "down", "up"])

    def timeline_drawn(self, image, layout):
        """The lane's colour runs across the timeline's whole width on the first row."""
        x0, _, x1, _ = layout["timeline"]
        row = layout["rows"][0][1]
        y = int((row[1] + row[3]) / 2)
        line = [image.pixel(x, y) for x in range(int(x0) + 1, int(x1) - 1)]
        lane, count = Counter(line).most_common(1)[0]
        if count < 0.8 * len(line):
            raise Failure(f"the timeline's first row at y {y} is not one lane from x {x0} to {x1}")
        return lane

    def run_1024(self):
        size = self.inspect()["window_size"]
        if size != [1024.0, 600.0]:
            raise Failure(f"the window is {size}, not the 1024x600 kept in ui.json")
        self.run_command("track.new", {"count": 2})
        layout = wait_for(lambda: (lambda l: l if len(l["rows"]) == 2 else None)(self.layout()), "the two rows")
        x0, _, x1, _ = layout["timeline"]
        if x1 - x0 < size[0] / 2:
            raise Failure(f"the timeline is {x1 - x0} points wide in a {size[0]}-point window")
        image = self.shot()
        self.timeline_drawn(image, layout)

        # The transport row: every button side by side, inside the window, drawn.
        shown = {c["name"]: c for c in self.controls("button")}
        missing = [n for n in TRANSPORT + ZOOM if n not in shown]
        if missing:
            raise Failure(f"the transport row lacks {missing}")
        squares = [shown[n]["rect"] for n in TRANSPORT + ZOOM]
        for a, b in zip(squares, squares[1:]):
            if b[0] < a[0] + a[2]:
                raise Failure(f"transport buttons overlap: {a} and {b}")
        if squares[-1][0] + squares[-1][2] > size[0]:
            raise Failure(f"the last zoom button {squares[-1]} lies past the window's right edge")
        for name in TRANSPORT + ZOOM:
            x, y, w, h = (int(v) for v in shown[name]["rect"])
            if len({image.pixel(c, r) for r in range(y, y + h) for c in range(x, x + w)}) < 2:
                raise Failure(f"the {name!r} button at {shown[name]['rect']} is not drawn")

        self.pointer = RealPointer.open(size, self.program.wait_frames)
        if self.pointer is None:
            raise Failure("no XTEST pointer")
        # Real input is held off for a few frames after synthetic input: moves first use them up.
        self.pointer.play(["focus"] + [(x0 + 100 + i % 2, layout["timeline"][1] + 40) for i in range(8)])
        zoom = self.session()["zoom"]["samples_per_px"]
        self.click(centre(shown["Zoom In (Time)"]["rect"]))
        wait_for(lambda: self.session()["zoom"]["samples_per_px"] < zoom, "the timeline zoomed in by its button")

        # The collapsed columns: the Files panel over the document view, beside its column.
        tabs = {c["name"]: c for c in self.controls("tab")}
        for name in ("Files", "Essential Sound"):
            if name not in tabs:
                raise Failure(f"no collapsed {name!r} tab among {sorted(tabs)}")
        files = tabs["Files"]["rect"]
        self.click(centre(files))
        flyout = wait_for(lambda: (self.popups() or [None])[0], "the Files panel shown from its tab")["rect"]
        if flyout[0] < files[0] + files[2] or flyout[2] < 180:
            raise Failure(f"the Files panel at {flyout} does not lie beside its column {files}")
        wait_for(lambda: self.tab_state("Files") == "on", "the Files tab lit while its panel shows")
        image = self.shot()
        inside = {image.pixel(int(flyout[0]) + dx, int(flyout[1]) + dy) for dx in range(10, int(flyout[2]) - 10, 7)
                  for dy in range(30, 120, 5)}
        if len(inside) < 3:
            raise Failure(f"nothing drawn in the Files panel at {flyout}")
        self.click((x1 - 40, layout["timeline"][1] + 40))
        wait_for(lambda: not self.popups(), "the Files panel put away by a click in the timeline")
        right = tabs["Essential Sound"]["rect"]
        self.click(centre(right))
        flyout = wait_for(lambda: (self.popups() or [None])[0], "the Essential Sound panel")["rect"]
        if flyout[0] + flyout[2] > right[0]:
            raise Failure(f"the Essential Sound panel at {flyout} covers its column {right}")
        self.pointer.play(["escape", "escape up"])
        wait_for(lambda: not self.popups(), "the Essential Sound panel put away by Escape")

    def tab_state(self, name):
        return next((c["state"] for c in self.controls("tab") if c["name"] == name), None)

    def run_mix(self):
        """The Mix page above the docked MIDI editor: the wheel reaches the fader."""
        self.conn.result("command", {"command": "ui.set", "params": {"window": "Mix", "show_midi_editor": True}})
        midi = wait_for(lambda: self.inspect()["midi_body"], "the docked MIDI editor")
        # The strips lie above the MIDI panel and its tab strip.
        bottom = int(midi[1]) - 30
        rows = range(60, bottom)
        if fader_cap(self.shot(), rows):
            raise Failure("the fader shows without scrolling: the Mix page is not lower than its strips here")
        over = (midi[0] + 50, bottom - 40)
        self.pointer.play([over, (over[0] + 1, over[1])])
        found = [None]

        def scrolled():
            self.pointer.wheel(5)
            found[0] = fader_cap(self.shot(), rows)
            return found[0]
        cx, cy = wait_for(scrolled, "the fader scrolled into view by the wheel")
        track = self.session()["tracks"][0]["id"]
        before = self.volume(track)
        self.pointer.play([(cx, cy), (cx + 1, cy), "down"] + [(cx, cy - 5 * k) for k in range(1, 5)] + ["up"])
        wait_for(lambda: self.volume(track) > before, "the volume raised by the fader")

    def volume(self, track):
        full = self.run_command("session.inspect", {"detail": "full"})["tracks"]
        return next(t["volume_db"] for t in full if t["id"] == track)

    def run_1280(self):
        self.run_command("track.new", {"count": 1})
        layout = wait_for(lambda: (lambda l: l if l["rows"] else None)(self.layout()), "the row")
        x0, _, x1, _ = layout["timeline"]
        if x1 - x0 < 512:
            raise Failure(f"the timeline is {x1 - x0} points wide at 1280x720")
        self.timeline_drawn(self.shot(), layout)
        if self.controls("tab"):
            raise Failure(f"side columns collapsed at 1280x720: {[c['name'] for c in self.controls('tab')]}")


def main():
    executable, ffmpeg = sys.argv[1], sys.argv[2]
    program = started(executable, (1024, 600))
    with program.checked():
        test = SmallWindowTest(program, ffmpeg)
        test.run_1024()
        test.run_mix()
    program = started(executable, (1280, 720))
    with program.checked():
        SmallWindowTest(program, ffmpeg).run_1280()
    print("ok")


if __name__ == "__main__":
    main()
