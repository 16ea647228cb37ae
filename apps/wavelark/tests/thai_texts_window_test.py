#!/usr/bin/env python3
"""The last English texts of the Thai interface, in the real program
(under Xvfb), each read from `ui.inspect`'s text cells (the text as laid
out and the room it had): the built-in EQ's plug-in window names its
preset "<factory default>" and its switched-off HPF in Thai, each inside
its cell; the File menu, opened by the X server's own pointer (XTEST),
shows Ctrl+S beside Save alone, not beside Save All too; the automation
mode popup of a track header, opened by the pointer, holds every Thai
label inside the popup with room to spare. The screenshots go to
$WAVELARK_TEST_SHOTS when that is set.

usage: thai_texts_window_test.py WAVELARK FFMPEG
"""
import base64
import os
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, Image, Program, ProgramTest, RealPointer, rect_centre, wait_for

FACTORY_DEFAULT = "<\u0E04\u0E48\u0E32\u0E40\u0E23\u0E34\u0E48\u0E21\u0E15\u0E49\u0E19\u0E08\u0E32\u0E01\u0E42\u0E23\u0E07\u0E07\u0E32\u0E19>"
OFF = "\u0E1B\u0E34\u0E14"
SAVE = "\u0E1A\u0E31\u0E19\u0E17\u0E36\u0E01"
SAVE_ALL = "\u0E1A\u0E31\u0E19\u0E17\u0E36\u0E01\u0E17\u0E31\u0E49\u0E07\u0E2B\u0E21\u0E14"
AUTOMATION_MODE = "\u0E42\u0E2B\u0E21\u0E14\u0E2D\u0E2D\u0E42\u0E15\u0E40\u0E21\u0E0A\u0E31\u0E19\u0E02\u0E2D\u0E07\u0E41\u0E17\u0E23\u0E47\u0E01"
TOUCH_LATCH = "\u0E2A\u0E31\u0E21\u0E1C\u0E31\u0E2A/\u0E04\u0E49\u0E32\u0E07"
SLACK = 0.5  # the toolkit lays text out on fractional points


def inside(entry):
    x, y, w, h = entry["rect"]
    cx, cy, cw, ch = entry["cell"]
    return x >= cx - SLACK and x + w <= cx + cw + SLACK and y >= cy - SLACK and y + h <= cy + ch + SLACK


def within(rect, region, margin=0.0):
    x, y, w, h = rect
    rx, ry, rw, rh = region
    return x >= rx + margin - SLACK and x + w <= rx + rw - margin + SLACK and y >= ry - SLACK and y + h <= ry + rh + SLACK


class ThaiTextsTest(ProgramTest):
    def __init__(self, program, ffmpeg):
        super().__init__(program, ffmpeg)
        self.shots = os.environ.get("WAVELARK_TEST_SHOTS")

    def keep(self, name):
        png = base64.b64decode(self.conn.result("ui.screenshot")["png_base64"])
        if self.shots:
            with open(os.path.join(self.shots, name), "wb") as f:
                f.write(png)
        return Image(png, self.ffmpeg)

    def cells(self, region=None):
        found = self.inspect()["text_cells"]
        return [c for c in found if region is None or within(c["rect"], region)]

    def window_rect(self, suffix):
        return next((w["rect"] for w in self.inspect()["windows"] if w["name"].endswith(suffix)), None)

    def popup_after(self, before):
        return next((w["rect"] for w in self.inspect()["windows"]
                     if w["name"] not in before and w["name"].startswith("##Popup")), None)

    def plugin_window(self):
        """The EQ's preset and its HPF switch, in Thai, inside their cells."""
        self.run_command("track.new", {"count": 1})
        track = self.session()["tracks"][-1]["id"]
        self.run_command("mix.insert", {"track": track, "slot": 0, "plugin": "eq_7band"})
        self.conn.result("ui.set", {"window": "Edit", "plugin_windows": [[track, 0]]})
        window = wait_for(lambda: self.window_rect(f"###plugin-{track}-0"), "the EQ's window")

        def texts():
            found = {c["text"]: c for c in self.cells(window)}
            return found if FACTORY_DEFAULT in found and OFF in found else None
        found = wait_for(texts, "the EQ's preset and its HPF in Thai")
        self.keep("thai_eq_window.png")
        for text in (FACTORY_DEFAULT, OFF):
            if not inside(found[text]):
                raise Failure(f"{text!r} runs past its cell: {found[text]}")
        english = [t for t in found if t in ("<factory default>", "Off", "On")]
        if english:
            raise Failure(f"the Thai EQ window shows {english}")
        self.conn.result("ui.set", {"plugin_windows": []})

    def file_menu(self):
        """Ctrl+S beside Save, and beside no other entry of the menu."""
        bar = wait_for(lambda: self.inspect()["menus"]["bar"] or None, "the menu bar")
        self.pointer.play([rect_centre(bar[0]["rect"]), "down", "up"])
        menu = wait_for(lambda: (self.inspect()["menus"]["open"] or [None])[0], "the File menu")
        entries = {e["label"]: e for e in menu}
        if entries.get(SAVE, {}).get("shortcut") != "Ctrl+S" or SAVE_ALL not in entries:
            raise Failure(f"the Thai File menu: {[(e['label'], e['shortcut']) for e in menu]}")
        keyed = [e["label"] for e in menu if e["shortcut"] == "Ctrl+S"]
        if keyed != [SAVE]:
            raise Failure(f"Ctrl+S shows beside {keyed}")
        labels = {c["text"]: c for c in self.cells() if c["text"] in (SAVE, SAVE_ALL)}
        for text in (SAVE, SAVE_ALL):
            if text not in labels or not inside(labels[text]):
                raise Failure(f"the File menu's {text!r}: {labels.get(text)}")
        self.keep("thai_file_menu.png")
        self.pointer.play(["escape", "escape up"])
        wait_for(lambda: not self.inspect()["menus"]["open"], "the File menu closed")

    def automation_popup(self):
        """Every label of a header's automation mode popup inside the popup,
        a margin short of its right edge."""
        control = wait_for(lambda: self.control(AUTOMATION_MODE), "a track header's automation mode")
        before = {w["name"] for w in self.inspect()["windows"]}
        at = rect_centre(control["rect"])
        self.pointer.play([at, (at[0] + 1, at[1]), "down", "up"])
        popup = wait_for(lambda: self.popup_after(before), "the automation mode popup")
        rows = wait_for(lambda: (lambda r: r if len(r) == 7 else None)(self.cells(popup)), "the seven modes")
        self.keep("thai_automation_popup.png")
        if not any(c["text"] == TOUCH_LATCH for c in rows):
            raise Failure(f"the popup's rows: {[c['text'] for c in rows]}")
        for row in rows:
            if not inside(row) or not within(row["rect"], popup, margin=2.0):
                raise Failure(f"{row['text']!r} at {row['rect']} has no room in the popup {popup}")
        self.pointer.play(["escape", "escape up"])

    def run(self):
        self.pointer = RealPointer.open(self.inspect()["window_size"], self.program.wait_frames)
        if self.pointer is None:
            raise Failure("no XTEST pointer")
        self.pointer.play(["focus"])
        self.plugin_window()
        self.file_menu()
        self.automation_popup()


def main():
    executable, ffmpeg = sys.argv[1], sys.argv[2]
    program = Program(executable, language="th")
    with program.checked():
        ThaiTextsTest(program, ffmpeg).run()
    print("ok")


if __name__ == "__main__":
    main()
