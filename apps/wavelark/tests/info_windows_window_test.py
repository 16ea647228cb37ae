#!/usr/bin/env python3
"""The colour palette and the Write Automation window of the real program
(under Xvfb) under the X server's own pointer (XTEST): with two tracks and
the first selected, "Window > Color Palette" is opened by `ui.menu.invoke`,
the swatch (222, 196, 72) is found in a screenshot and clicked, and the
saved session holds that colour on the first track only. In "Window >
Automation" the first enabled-parameter box, found by its check mark in a
screenshot, is unchecked by a click: the session's flags gain
automation.enable.volume.off and the undo history one step. The screenshots
are written as palette.png and automation.png to $WAVELARK_INFO_SHOTS
(else the settings folder, kept when the test fails).

usage: info_windows_window_test.py WAVELARK FFMPEG
"""
import json
import os
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, Program, ProgramTest, RealPointer, wait_for

SWATCH = (222, 196, 72)


def window_rect(inspect, title):
    for w in inspect["windows"]:
        if w["name"].endswith("###" + title):
            return w["rect"]
    return None


def pixels_of(image, rect, wanted, near=0):
    """Every (x, y) inside `rect` whose colour is within `near` of `wanted`."""
    x0, y0, w, h = (int(v) for v in rect)
    out = []
    for y in range(max(y0, 0), min(y0 + h, image.height)):
        for x in range(max(x0, 0), min(x0 + w, image.width)):
            p = image.pixel(x, y)
            if all(abs(p[i] - wanted[i]) <= near for i in range(3)):
                out.append((x, y))
    return out


class InfoWindowsTest(ProgramTest):
    def __init__(self, program, ffmpeg):
        super().__init__(program, ffmpeg)
        self.shots = os.environ.get("WAVELARK_INFO_SHOTS", program.config)

    def saved(self):
        path = os.path.join(self.program.config, "saved.wlark")
        self.run_command("session.save_copy", {"path": path, "replace": True})
        with open(path, encoding="utf-8") as f:
            return json.load(f)

    def save_shot(self, name):
        import base64
        with open(os.path.join(self.shots, name), "wb") as f:
            f.write(base64.b64decode(self.conn.result("ui.screenshot")["png_base64"]))

    def shown(self, title):
        return wait_for(lambda: window_rect(self.conn.result("ui.inspect"), title), f"the {title} window")

    def run(self):
        self.run_command("track.new", {"count": 2, "kind": "audio"})
        ids = [t["id"] for t in self.session()["tracks"] if t.get("kind", "Audio") != "Master"]
        if len(ids) < 2:
            raise Failure(f"{len(ids)} tracks after track.new")
        first, second = ids[0], ids[1]
        self.run_command("edit.select", {"tracks": [first]})
        before = {t["id"]: t["color"] for t in self.saved()["tracks"]}

        self.conn.result("ui.menu.invoke", {"path": "Window > Color Palette"})
        rect = self.shown("Color Palette")
        self.program.wait_frames()
        size = self.conn.result("ui.inspect")["window_size"]
        pointer = RealPointer.open(size, self.program.wait_frames)
        if pointer is None:
            raise Failure("libXtst is not available")
        pointer.focus(True)

        found = pixels_of(self.shot(), rect, SWATCH)
        if len(found) < 400:
            raise Failure(f"the swatch {SWATCH} covers {len(found)} pixels of the palette window")
        self.save_shot("palette.png")
        xs, ys = [p[0] for p in found], [p[1] for p in found]
        centre = ((min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2)
        pointer.play([centre, "down", "up"])

        def coloured():
            c = {t["id"]: t["color"] for t in self.saved()["tracks"]}
            return c if list(c[first][:3]) == list(SWATCH) else None
        colours = wait_for(coloured, "the first track to take the swatch's colour")
        if colours[second] != before[second]:
            raise Failure(f"the second track changed colour: {colours[second]}")

        # ---- the Automation window's first box --------------------------------------------------
        self.conn.result("ui.menu.invoke", {"path": "Window > Color Palette"})
        self.conn.result("ui.menu.invoke", {"path": "Window > Automation"})
        rect = self.shown("Automation")
        self.program.wait_frames()
        shot = self.shot()
        self.save_shot("automation.png")
        x0, y0, w, h = rect
        # The check marks: the style's accent over the box, the same in each of the seven.
        marks = self.check_marks(shot, rect)
        if len(marks) != 7:
            raise Failure(f"{len(marks)} checked boxes in the Automation window, not 7")
        undo_before = self.session().get("undo")
        pointer.play([marks[0], "down", "up"])

        def flagged():
            flags = self.saved().get("edit", {}).get("flags", [])
            return "automation.enable.volume.off" in flags
        wait_for(flagged, "the volume box to add its flag")
        undo = self.session().get("undo")
        if undo == undo_before or "Automation" not in str(undo):
            raise Failure(f"the undo history's newest step is {undo!r}, was {undo_before!r}")
        self.run_command("edit.undo")
        if flagged():
            raise Failure("undo left the volume flag in place")

    def check_marks(self, shot, rect):
        """Centres of the check marks, top to bottom: runs of one bright
        non-grey colour stacked in one column at the window's left."""
        x0, y0, w, h = (int(v) for v in rect)
        hits = {}
        for y in range(y0, min(y0 + h, shot.height)):
            for x in range(x0 + 4, min(x0 + 40, shot.width)):
                p = shot.pixel(x, y)
                if max(p) - min(p) > 80 and max(p) > 150:
                    hits.setdefault(p, []).append((x, y))
        if not hits:
            return []
        colour = max(hits, key=lambda c: len(hits[c]))
        rows = sorted({y for _, y in hits[colour]})
        groups, start = [], None
        for i, y in enumerate(rows):
            if start is None:
                start = y
            if i + 1 == len(rows) or rows[i + 1] > y + 2:
                xs = [x for x, yy in hits[colour] if start <= yy <= y]
                groups.append(((min(xs) + max(xs)) / 2, (start + y) / 2))
                start = None
        return groups


def main():
    program = Program(sys.argv[1])
    test = InfoWindowsTest(program, sys.argv[2])
    with program.checked():
        test.run()
    print("info windows window test: ok")


if __name__ == "__main__":
    main()
