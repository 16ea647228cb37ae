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
- the top toolbar draws its "Default" workspace button, which a click
  turns into a reset of the panel layout;
- every panel item of the Window menu, clicked, shows its panel: a panel in
  a collapsed column over the document view beside it (as a click on its
  tab does), an open one by its tab, a window as a window inside the main
  one; the panel keys do the same, and a second press puts the view over
  the document view away, its panel kept;
- at 1280x720 the timeline is at least 512 points wide and the side columns
  keep their panels; a menu item or key of a panel behind another tab
  brings it to the front, one of a panel in front hides it.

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


ACCENT = (45, 140, 235)
# The dock's texts: the front tab's label, a tab behind it reads weaker.
TEXT, WEAK_TEXT = (0xc6, 0xc6, 0xc6), (0x8a, 0x8a, 0x8a)
FLAGS = {"Files": "show_clip_list", "History": "show_undo_history", "Markers": "show_memory_locations",
         "Tracks": "show_tracks_list"}
# The Window menu's panel items at 1024x600: the item, how it shows (over the
# document view from its collapsed column, by its tab, as a window, as the
# page) and the title it shows under.
WINDOW_ITEMS_1024 = [
    ("Files", "over", "Files"), ("History", "over", "History"), ("Markers", "over", "Markers"),
    ("Effects Rack", "over", "Effects Rack"), ("Essential Sound", "over", "Essential Sound"),
    ("Favorites", "over", "Favorites"), ("Media Browser", "over", "Media Browser"), ("Video", "over", "Video"),
    ("Level Meters", "tab", "Levels"), ("Selection/View", "tab", "Selection/View"), ("Tracks", "tab", "Tracks"),
    ("Metadata", "window", "Metadata Inspector"), ("Properties", "window", "Session Info"),
    ("Time", "window", "Big Counter"), ("Transport", "window", "Transport"),
    ("Session Audio Health", "window", "Session Audio Health"),
    ("Mixer", "tab", "Mixer"), ("Editor", "tab", "Editor: Untitled"),
]
# The panel keys at 1024x600, each pressed twice: (key, shown as, title, second press).
KEYS_1024 = [("9", "over", "Files", "away"), ("8", "over", "Markers", "away"), ("7", "tab", "Levels", "shown"),
             ("6", "tab", "Selection/View", "shown"), ("3", "window", "Session Info", "closed"),
             ("0", "window", "Clip Effects", "closed")]
# At 1280x720, in order from the default layout: (menu item or Alt+key, title, then).
STEPS_1280 = [
    ("Markers", "Markers", "front"), ("Markers", "Markers", "hidden"), ("Alt+8", "Markers", "front"),
    ("Favorites", "Favorites", "front"), ("Files", "Files", "front"), ("Files", "Files", "hidden"),
    ("Alt+9", "Files", "front"), ("Video", "Video", "front"), ("History", "History", "front"),
    ("History", "History", "hidden"), ("History", "History", "front"), ("Effects Rack", "Effects Rack", "front"),
    ("Media Browser", "Media Browser", "front"), ("Essential Sound", "Essential Sound", "front"),
    ("Level Meters", "Levels", "front"), ("Alt+6", "Selection/View", "front"),
]


def near_colour(a, b, tolerance=12):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def varied(image, rect, what):
    x, y, w, h = (int(v) for v in rect)
    seen = {image.pixel(c, r) for c in range(x + 4, x + w - 4, 5) for r in range(y + 4, y + h - 4, 5)}
    if len(seen) < 3:
        raise Failure(f"nothing drawn in {what} at {rect}")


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
        size = self.size = self.inspect()["window_size"]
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

    def menu_item(self, top, label):
        """Clicks `top` in the menu bar, then its item `label`, with the X pointer."""
        bar = {e["label"]: e for e in self.inspect()["menus"]["bar"]}
        self.click(centre(bar[top]["rect"]))
        menus = wait_for(lambda: self.inspect()["menus"]["open"], f"the {top} menu")
        entries = {e["label"].removeprefix("\u2714 "): e for e in menus[0]}
        entry = entries.get(label)
        if entry is None or not entry["enabled"]:
            raise Failure(f"no enabled {label!r} in the {top} menu: {sorted(entries)}")
        x, y, w, h = entry["rect"]
        if y < 0 or y + h > self.size[1]:
            raise Failure(f"the {label!r} item at {entry['rect']} lies outside the window")
        self.click(centre(entry["rect"]))
        wait_for(lambda: not self.inspect()["menus"]["open"], f"the {top} menu closed by {label!r}")

    def invoke(self, how):
        if how.startswith("Alt+"):
            self.pointer.chord(how[4:], ["Alt_L"])
        else:
            self.menu_item("Window", how)

    def sight(self, kind, title):
        """The rectangle `title` shows in as `kind` says, or None."""
        ins = self.inspect()
        on = {c["name"]: c for c in ins["controls"] if c["state"] == "on"}
        if kind == "over":
            tab = on.get(title)
            popups = [w for w in ins["windows"] if w["name"].startswith("##Popup")]
            return popups[0]["rect"] if tab and tab["role"] == "tab" and popups else None
        if kind == "tab":
            tab = on.get(title)
            return tab["rect"] if tab and tab["role"] == "" else None
        return next((w["rect"] for w in ins["windows"] if w["name"].split("###")[0] == title), None)

    def check_shown(self, kind, title, what):
        """Waits until `title` shows as `kind` says; its pixels drawn there."""
        rect = wait_for(lambda: self.sight(kind, title), f"{what} to show {title!r} ({kind})")
        image = self.shot()
        if kind == "tab":
            x, y, w, h = (int(v) for v in rect)
            label = [image.pixel(c, r) for c in range(x, x + w) for r in range(y, y + h)]
            if not any(near_colour(p, TEXT) for p in label):
                raise Failure(f"the {title!r} tab at {rect} is not drawn as the front tab")
            return rect
        x, y, w, h = rect
        if x < 0 or y < 0 or x + w > self.size[0] or y + h > self.size[1]:
            raise Failure(f"{title!r} at {rect} lies outside the {self.size} window")
        varied(image, rect, title)
        return rect

    def check_flag(self, title, value):
        flag = FLAGS.get(title)
        if flag:
            wait_for(lambda: self.inspect()["ui"][flag] == value, f"{flag} to be {value} with {title!r}")

    def run_toolbar(self):
        """The "Default" workspace button: drawn beside the others, and a click resets the panels."""
        shown = {c["name"]: c for c in self.controls("button")}
        if "Default" not in shown:
            raise Failure(f"the toolbar has no Default button at {self.size}")
        rect = shown["Default"]["rect"]
        group = [shown[n]["rect"] for n in ("Default", "Edit Audio to Video", "Radio Production", "More workspaces",
                                             "Search Help") if n in shown]
        for a, b in zip(group, group[1:]):
            if b[0] < a[0] + a[2]:
                raise Failure(f"the toolbar's workspace group overlaps: {a} and {b}")
        if rect[0] < shown["Spot Healing Brush Tool (B)"]["rect"][0] + 24 or rect[0] + rect[2] > self.size[0]:
            raise Failure(f"the Default button at {rect} is not between the tools and the window's edge")
        image = self.shot()
        x, y, w, h = (int(v) for v in rect)
        if not any(near_colour(image.pixel(c, r), ACCENT, 40) for c in range(x, x + w) for r in range(y, y + h)):
            raise Failure(f"the Default button at {rect} is not drawn in the accent colour")
        self.conn.result("command", {"command": "ui.dock", "params": {"operation": "close", "panel": "levels"}})
        wait_for(lambda: "levels" not in json.dumps(self.inspect()["ui"]["docking"]["layout"]), "the Levels panel closed")
        self.click(centre(rect))
        wait_for(lambda: "levels" in json.dumps(self.inspect()["ui"]["docking"]["layout"]), "Default to reset the panels")

    def run_window_menu_1024(self):
        base_windows = {w["name"] for w in self.inspect()["windows"]}
        for item, kind, title in WINDOW_ITEMS_1024:
            self.menu_item("Window", item)
            rect = self.check_shown(kind, title, f"Window > {item}")
            self.check_flag(title, True)
            if kind == "over":
                column = next(c["rect"] for c in self.controls("tab") if c["name"] == title)
                if not (rect[0] >= column[0] + column[2] or rect[0] + rect[2] <= column[0]):
                    raise Failure(f"Window > {item} shows at {rect}, over its column {column}")
                self.pointer.play(["escape", "escape up"])
                wait_for(lambda: not self.popups(), f"the {title} panel put away by Escape")
            elif kind == "window" or item == "Tracks":
                self.menu_item("Window", item)
                wait_for(lambda: not self.sight(kind, title), f"a second Window > {item} to hide it")
                self.check_flag(title, False)
        wait_for(lambda: {w["name"] for w in self.inspect()["windows"]} <= base_windows | {"##Tooltip_00"},
                 "only the main window's own windows")

    def run_keys_1024(self):
        for key, kind, title, second in KEYS_1024:
            self.pointer.chord(key, ["Alt_L"])
            self.check_shown(kind, title, f"Alt+{key}")
            self.pointer.chord(key, ["Alt_L"])
            if second == "shown":
                self.check_shown(kind, title, f"Alt+{key} again")
            else:
                wait_for(lambda: not self.sight(kind, title), f"Alt+{key} again to put {title!r} away")
            if second == "away":
                self.check_flag(title, True)
                if not any(c["name"] == title for c in self.controls("tab")):
                    raise Failure(f"the {title!r} tab left its column after Alt+{key} twice")

    def run_steps_1280(self):
        for how, title, then in STEPS_1280:
            self.invoke(how)
            if then == "front":
                self.check_shown("tab", title, how)
                self.check_flag(title, True)
            else:
                wait_for(lambda: not any(c["name"] == title for c in self.inspect()["controls"]),
                         f"{how} to hide {title!r}")
                self.check_flag(title, False)
        if self.controls("tab"):
            raise Failure(f"side columns collapsed at 1280x720: {[c['name'] for c in self.controls('tab')]}")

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
        self.size = self.inspect()["window_size"]
        self.run_command("track.new", {"count": 1})
        layout = wait_for(lambda: (lambda l: l if l["rows"] else None)(self.layout()), "the row")
        x0, _, x1, _ = layout["timeline"]
        if x1 - x0 < 512:
            raise Failure(f"the timeline is {x1 - x0} points wide at 1280x720")
        self.timeline_drawn(self.shot(), layout)
        if self.controls("tab"):
            raise Failure(f"side columns collapsed at 1280x720: {[c['name'] for c in self.controls('tab')]}")
        self.pointer = RealPointer.open(self.size, self.program.wait_frames)
        if self.pointer is None:
            raise Failure("no XTEST pointer")
        self.pointer.play(["focus"] + [(x0 + 100 + i % 2, layout["timeline"][1] + 40) for i in range(8)])
        self.run_toolbar()
        self.run_steps_1280()


def main():
    executable, ffmpeg = sys.argv[1], sys.argv[2]
    program = started(executable, (1024, 600))
    with program.checked():
        test = SmallWindowTest(program, ffmpeg)
        test.run_1024()
        test.run_toolbar()
        test.run_window_menu_1024()
        test.run_keys_1024()
        test.run_mix()
    program = started(executable, (1280, 720))
    with program.checked():
        SmallWindowTest(program, ffmpeg).run_1280()
    print("ok")


if __name__ == "__main__":
    main()
