#!/usr/bin/env python3
"""The dock area of the real program (under Xvfb) driven over its control
connection: a two-group layout set with ui.set, its separator found in
screenshots, moved by a real mouse (XTEST), by ui.dock and by a drag, a tab
dropped on an edge zone of the other group and another dragged out into a
floating window, which its grips then move and resize. The real mouse also
checks what ends a tab drag: a release above the window, a lost focus, Escape.

usage: dock_window_test.py WAVELARK FFMPEG

Where things are is computed from the layout set here by the dock's own
rules (the numbers below), and the dock area's top and bottom are read from
the first screenshot:
- the dock area spans the window's width; a split puts a 4-point separator
  after its first child, whose length is FixedFirst's value, the available
  length (length - 4) times Ratio's, or the available length less
  FixedSecond's;
- the panels used here (the document group, Levels, Markers) have no
  maximum width and small minimums, so no limit moves a separator;
- a tab strip is 26 points high along a group's top and its first tab
  starts at the group's left edge (its width follows the font, so the test
  only grabs a tab 10 points in);
- the dock fills its area in palette entry 5 and every group is outlined in
  it, so a separator shows as a run of that colour: the 4-point gap and the
  next group's 1-point outline (the document body covers its own outline);
- a tab dropped outside every group floats at the pointer less the grab
  offset, with the size of the group it left, pushed inside the dock area.
"""
import base64
import json
import os
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, ProgramTest, Image, Program, RealPointer, runs, wait_for

AREA = (0x16, 0x16, 0x16)      # palette entry 5, the dock's fill and outlines
ACCENT = (0x2D, 0x8C, 0xEB)    # palette entry 14, a hovered separator
SEPARATOR = 4.0
HEADER = 26.0
GRAB = (10.0, 13.0)            # where a tab is taken, from its group's corner


def tabs(*panels):
    return {"Tabs": {"active": 0, "panels": list(panels)}}


def split(axis, size, first, second):
    return {"Split": {"axis": axis, "first": first, "second": second, "size": size}}


def first_length(size, length):
    """The first child's length in a split `length` long (no limit applies)."""
    available = length - SEPARATOR
    (kind, value), = size.items()
    if kind == "FixedFirst":
        return value
    if kind == "Ratio":
        return value * available
    return available - value


class DockTest(ProgramTest):
    def __init__(self, program, ffmpeg):
        super().__init__(program, ffmpeg)

    def docking(self):
        return self.conn.result("ui.inspect")["ui"]["docking"]

    def drag(self, x, y, to_x, to_y):
        self.conn.result("ui.drag", {"x": x, "y": y, "to_x": to_x, "to_y": to_y, "steps": 8})

    def wait_layout(self, what, test):
        """Waits until the docking state passes `test`; that state."""
        def probe():
            docking = self.docking()
            return docking if test(docking) else None
        return wait_for(probe, what)

    def separator_at(self, line, start, what):
        """Checks that the area-coloured run in `line` holding `start` is the
        separator [start, start + 4) with at most an outline pixel each side."""
        found = [r for r in runs(line, {AREA, ACCENT}) if r[0] <= start + 1 and r[1] > start + 1]
        lo, hi = int(round(start)), int(round(start + SEPARATOR))
        if not found or not (lo - 1 <= found[0][0] <= lo and hi <= found[0][1] <= hi + 1):
            near = [r for r in runs(line, {AREA, ACCENT}) if 2 < r[0] < len(line) - 3]
            raise Failure(f"{what}: no separator at {lo}..{hi}, dock-coloured runs {near}")

    def wait_floating(self, what, rect):
        """Waits until the one floating window has `rect` (within half a point)."""
        def placed(d):
            windows = d["layout"]["floating"]
            return len(windows) == 1 and all(abs(a - b) <= 0.5 for a, b in zip(windows[0]["rect"], rect))
        try:
            self.wait_layout(what, placed)
        except Failure:
            raise Failure(f"{what}: floating windows {self.docking()['layout']['floating']}, expected {rect}")

    def wait_preview(self, x):
        """Waits until a drop preview (stroked in the accent) crosses column x,
        so the drag is under way before the test goes on."""
        wait_for(lambda: ACCENT in self.shot().column(int(x)), f"a drop preview across x {int(x)}")

    def interior_runs(self, line):
        """The area-coloured runs away from the window's edges."""
        return [r for r in runs(line, {AREA, ACCENT}) if r[0] > 1 and r[1] < len(line) - 1]

    def run(self):
        conn = self.conn
        # ---- a two-group layout from ui.set --------------------------------------------
        layout = {"hidden": [], "layout": {"floating": [], "root": split(
            "Horizontal", {"FixedFirst": 900.0}, tabs("canvas", "mixer"), tabs("levels", "memory"))}}
        # The panel flags agree with it, or the next frame would add or drop panels.
        conn.result("ui.set", {"docking": layout, "window": "Edit", "show_tracks_list": False,
                               "show_clip_list": False, "show_undo_history": False,
                               "show_memory_locations": True, "show_midi_editor": False})
        self.wait_layout("the layout set", lambda d: d == layout)

        image = self.shot()
        width = image.width
        # The dock's top and bottom edges: the outline rows of a Levels column.
        edges = runs(image.column(width - 100), AREA)
        if len(edges) < 2:
            raise Failure(f"no dock outline in column {width - 100}: {edges}")
        top, bottom = edges[0][0], edges[-1][1]
        if not (0 < top < bottom < image.height and bottom - top > 400):
            raise Failure(f"dock area rows {top}..{bottom} in a {image.width}x{image.height} window")
        middle = (top + bottom) // 2
        x = first_length({"FixedFirst": 900.0}, width)
        self.separator_at(image.row(middle), x, "FixedFirst 900")
        if len(self.interior_runs(image.row(middle))) != 1:
            raise Failure(f"more than one separator: {self.interior_runs(image.row(middle))}")

        # ---- a real mouse: press on the separator and move at once ----------------------
        # (before any ui.drag, whose playback holds real pointer input off for
        # a few frames)
        pointer = RealPointer.open((width, image.height), self.program.wait_frames)
        if pointer is None:
            print("note: no XTEST, the real mouse drag is not checked")
        else:
            pointer.move(x + 2, middle)
            pointer.send()
            # Hovered, the separator lights up: the pointer is where it should be.
            wait_for(lambda: self.shot().pixel(x + 2, middle) == ACCENT, "the real pointer over the separator")
            # ... and the window shows the resize cursor it asks for.
            wait_for(lambda: self.conn.result("ui.inspect")["cursor"] == "resize_ew",
                     "the resize cursor over the separator")
            # The press and the first motion arrive together, as they do from a
            # quick hand; the drag still starts where the button went down and
            # follows the pointer's 98 points.
            pointer.button(True)
            pointer.move(x + 40, middle)
            pointer.send()
            self.program.wait_frames()
            pointer.move(x + 100, middle)
            pointer.send()
            self.program.wait_frames()
            pointer.button(False)
            pointer.send()
            before = self.wait_layout("the real mouse drag",
                                      lambda d: d["layout"]["root"]["Split"]["size"] == {"FixedFirst": 900.0 + 98.0})
            # The Levels tab taken up and let go above the window: the window
            # still gets the release (the pointer is captured) and nothing moves.
            tab = (x + 98 + SEPARATOR + GRAB[0], top + GRAB[1])
            pointer.play([tab, "down", (tab[0] - 300, tab[1]), (tab[0] - 300, -40), "up", (200, middle)])
            self.shot()
            if self.docking() != before:
                raise Failure(f"a release above the window changed the layout: {json.dumps(self.docking())}")
            # The window loses the input focus during a tab drag: the drag ends,
            # and the later release on the document group's bottom zone drops nothing.
            target = (x / 2, bottom - 40)
            pointer.play(["focus", tab, "down", (tab[0] - 300, tab[1]), target])
            self.wait_preview(x / 4)
            pointer.play(["unfocus", (target[0] - 10, target[1]), "up", "focus"])
            self.shot()
            if self.docking() != before:
                raise Failure(f"a drag went on after the focus was lost: {json.dumps(self.docking())}")
            # Escape during a tab drag cancels it and does nothing else: the time
            # selection (which Escape clears otherwise) stays, and the button
            # still held afterwards drops nothing.
            selection = {"start": 1000, "end": 48000}
            conn.result("command", {"command": "edit.select", "params": dict(selection, exact=True, tracks=[])})
            pointer.play([tab, "down", (tab[0] - 300, tab[1]), target])
            self.wait_preview(x / 4)
            pointer.play(["escape", "escape up", (target[0] - 10, target[1]), "up"])
            self.shot()
            if self.docking() != before:
                raise Failure(f"a drag went on after Escape: {json.dumps(self.docking())}")
            record = conn.result("session.inspect").get("selection", {})
            kept = {"start": record.get("start"), "end": record.get("end")}
            if kept != selection:
                raise Failure(f"Escape during a drag reached the shortcuts: the selection became {kept}")

        # ---- ui.dock resizes it; the separator follows the split's kind ------------
        size = {"FixedSecond": 500.0}
        conn.result("command", {"command": "ui.dock",
                                "params": {"operation": "resizeSplit", "path": [], "size": size}})
        self.wait_layout("the resize", lambda d: d["layout"]["root"]["Split"]["size"] == size)
        x = first_length(size, width)
        self.separator_at(self.shot().row(middle), x, "after ui.dock FixedSecond 500")

        # ---- a drag moves the separator 250 points left -------------------------------------
        # (the document view keeps the 800 points its timeline's share needs)
        self.drag(x + 2, middle, x + 2 - 250, middle)
        moved = {"FixedSecond": 750.0}
        self.wait_layout("the separator drag", lambda d: d["layout"]["root"]["Split"]["size"] == moved)
        conn.result("ui.move", {"x": 200, "y": middle})
        x = first_length(moved, width)
        image = self.shot()
        self.separator_at(image.row(middle), x, "after the separator drag")
        if len(self.interior_runs(image.row(middle))) != 1:
            raise Failure(f"the old separator stayed: {self.interior_runs(image.row(middle))}")

        # ---- the Levels tab dropped on the bottom edge zone of the document group ------
        right = x + SEPARATOR
        self.drag(right + GRAB[0], top + GRAB[1], x / 2, bottom - 40)
        want = split("Horizontal", moved, split("Vertical", {"Ratio": 0.5}, tabs("canvas", "mixer"), tabs("levels")),
                     tabs("memory"))
        docking = self.wait_layout("the edge drop", lambda d: d["layout"]["root"] != layout["layout"]["root"]
                                   and d["layout"]["root"]["Split"]["size"] == moved
                                   and "Split" in d["layout"]["root"]["Split"]["first"])
        if docking["layout"]["root"] != want:
            raise Failure(f"after the edge drop: {json.dumps(docking['layout']['root'])}")
        # The new separator runs across the left column, half way down.
        y = top + first_length({"Ratio": 0.5}, bottom - top)
        self.separator_at(self.shot().column(int(x / 2)), y, "the document group's new bottom split")

        # ---- the Markers tab dragged out above the dock: a floating window ----------
        pointer = (300.0, top - 10.0)
        self.drag(right + GRAB[0], top + GRAB[1], *pointer)
        docking = self.wait_layout("the float", lambda d: d["layout"]["floating"])
        floating = docking["layout"]["floating"]
        source = (width - right, bottom - top)
        # Pushed down into the dock area; the group it left gives the size.
        rect = [pointer[0] - GRAB[0], max(pointer[1] - GRAB[1], top), source[0], source[1]]
        if len(floating) != 1 or floating[0]["panels"] != ["memory"] or \
                any(abs(a - b) > 0.5 for a, b in zip(floating[0]["rect"], rect)):
            raise Failure(f"floating windows {floating}, expected Markers at {rect}")
        if docking["layout"]["root"] != want["Split"]["first"]:
            raise Failure(f"the docked tree after the float: {json.dumps(docking['layout']['root'])}")
        image = self.shot()
        x0, y0 = int(rect[0]), int(rect[1])
        x1, y1 = x0 + int(rect[2]), y0 + int(rect[3])
        # The window's outline down both sides, over what was docked beneath it.
        for edge in (x0, x1 - 1):
            column = image.column(edge)
            if any(column[y] != AREA for y in range(y0 + int(HEADER), y1 - 1, 7)):
                raise Failure(f"no floating window edge at x {edge}: {sorted(set(column[y0:y1]))[:6]}")
        # (beside the document body, above the new bottom split)
        if image.pixel(x0 - 1, y0 + 100) == AREA:
            raise Failure(f"the floating window's edge is not at x {x0}")
        # Its move grip: a short upright line 6 points in, across the strip's middle.
        grip = image.column(x0 + 6)[y0 + 8:y0 + 19]
        if grip.count(AREA) < 8:
            raise Failure(f"no move grip in the floating window's strip: {grip}")
        # Its strip reads "Markers" in the text colour (light pixels right of the grip).
        strip = image.row(y0 + int(HEADER / 2))[x0 + 14:x0 + 120]
        if not any(min(p) > 0x80 for p in strip):
            raise Failure("no tab label in the floating window's strip")

        # ---- the window moved by its grip, then made smaller by its corner ------------
        self.drag(x0 + 6, y0 + GRAB[1], x0 + 106, y0 + GRAB[1])
        rect[0] += 100
        self.wait_floating("the window move", rect)
        # The resize grip is the window's last 12 × 12 points.
        corner = (rect[0] + rect[2] - 6, rect[1] + rect[3] - 6)
        self.drag(corner[0], corner[1], corner[0] - 200, corner[1] - 300)
        rect[2] -= 200
        rect[3] -= 300
        self.wait_floating("the window resize", rect)
        conn.result("ui.move", {"x": 20, "y": bottom - 20})
        image = self.shot()
        right, low = int(rect[0] + rect[2]) - 1, int(rect[1] + rect[3]) - 1
        if any(image.pixel(right, y) != AREA for y in range(int(rect[1]) + int(HEADER), low, 7)) or \
                any(image.pixel(x, low) != AREA for x in range(int(rect[0]) + 1, right, 7)):
            raise Failure(f"the resized window's right and bottom edges are not at x {right}, y {low}")
        if image.pixel(right + 1, int(rect[1]) + 100) == AREA:
            raise Failure(f"the resized window reaches past x {right}")

        code = self.program.quit()
        if code != 0:
            self.program.fail(f"exit code {code}", running=False)
        state = json.load(open(os.path.join(self.program.config, "ui.json"), encoding="utf-8"))
        kept = state["docking"]["layout"]["floating"]
        if [w["panels"] for w in kept] != [["memory"]]:
            self.program.fail(f"ui.json keeps the floating windows {kept}", running=False)


def main():
    program = Program(sys.argv[1])
    try:
        DockTest(program, sys.argv[2]).run()
    except (Failure, KeyError, TypeError, ValueError) as e:
        program.fail(f"{type(e).__name__}: {e}")
    program.remove_config()
    print("ok")


if __name__ == "__main__":
    main()
