#!/usr/bin/env python3
"""Texts that used to be cut off or run into their neighbours, in the real
program (under Xvfb): the Essential Sound panel's sentence wraps inside the
panel; the Markers panel's "Location" header stays in its column, left of
"Length"; every Keyboard Shortcuts description in view stays in its
column; the Playback Engine window's "512 samples (resampled to the device
rate when they differ)" is shown whole; the plug-in window's "Open Plugin
Editor" button shows its whole label. Each text is found in `ui.inspect`'s
"text_cells" (the text as laid out and the room it had) and must lie inside
its cell, and the screenshot must show ink inside the text's rectangle.
The screenshots are written to $WAVELARK_TEST_SHOTS when that is set.

usage: text_cells_window_test.py WAVELARK FFMPEG TEST_PLUGINS_DIR
"""
import base64
import os
import shutil
import sys
import tempfile

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, Image, Program, wait_for

BLOCK_SIZE = "512 samples (resampled to the device rate when they differ)"
ASSIGN = "You can also assign one of the following audio types to each clip yourself:"
SLACK = 0.5  # the toolkit lays text out on fractional points


def cells(conn, text=None):
    found = conn.result("ui.inspect").get("text_cells", [])
    return [c for c in found if text is None or c["text"] == text]


def inside(entry, across_only=False):
    """The text within its cell; `across_only` for a scrolled list, whose
    rows at its top and bottom edges are cut by the scrolling alone."""
    x, y, w, h = entry["rect"]
    cx, cy, cw, ch = entry["cell"]
    across = cw > 0 and ch > 0 and x >= cx - SLACK and x + w <= cx + cw + SLACK
    return across and (across_only or (y >= cy - SLACK and y + h <= cy + ch + SLACK))


def has_ink(image, rect):
    """More than one colour inside the rectangle: the text was drawn there."""
    x, y, w, h = (int(round(v)) for v in rect)
    colours = {image.pixel(c, r) for r in range(max(y, 0), min(y + h, image.height))
               for c in range(max(x, 0), min(x + w, image.width))}
    return len(colours) > 1


class TextCellsTest:
    def __init__(self, program, ffmpeg):
        self.program = program
        self.conn = program.conn
        self.ffmpeg = ffmpeg
        self.shots = os.environ.get("WAVELARK_TEST_SHOTS")

    def command(self, name, params=None):
        return self.conn.result("command", {"command": name, "params": params or {}})

    def shot(self, name):
        png = base64.b64decode(self.conn.result("ui.screenshot")["png_base64"])
        if self.shots:
            with open(os.path.join(self.shots, name), "wb") as f:
                f.write(png)
        return Image(png, self.ffmpeg)

    def fitted(self, text, what):
        """The text's one entry, once drawn; it must fit its cell and show ink."""
        entry = wait_for(lambda: (cells(self.conn, text) or [None])[0], f"{what} drawn")
        self.program.wait_frames()
        entry = cells(self.conn, text)[0]
        if not inside(entry):
            raise Failure(f"{what} runs past its cell: text {entry['rect']}, cell {entry['cell']}")
        image = self.shot(what.replace(" ", "_") + ".png")
        if not has_ink(image, entry["rect"]):
            raise Failure(f"{what}: no ink in {entry['rect']}")
        return entry

    def run(self):
        # Essential Sound: the sentence wraps at the panel's edge.
        # The panel of the default workspace, brought to the front of its group.
        self.conn.call("command", {"command": "ui.dock", "params": {"operation": "open", "panel": "essential_sound"}})
        self.command("ui.dock", {"operation": "activate", "panel": "essential_sound"})
        sentence = self.fitted(ASSIGN, "Essential Sound sentence")
        line = cells(self.conn, "No Selection")
        if line and sentence["cell"][2] < 400 and sentence["rect"][3] < 1.5 * line[0]["rect"][3]:
            raise Failure(f"the sentence did not wrap in a {sentence['cell'][2]}-point panel: {sentence['rect']}")

        # Markers: "Location" in its column, left of "Length".
        self.command("markers.add", {})
        self.command("markers.add", {"kind": "selection"})
        self.conn.call("command", {"command": "ui.dock", "params": {"operation": "open", "panel": "memory"}})
        self.command("ui.dock", {"operation": "activate", "panel": "memory"})
        location = self.fitted("Location", "Markers Location header")
        length = self.fitted("Length", "Markers Length header")
        if location["rect"][0] + location["rect"][2] > length["rect"][0] + SLACK:
            raise Failure(f"Location {location['rect']} overlaps Length {length['rect']}")

        # Keyboard Shortcuts: every description in view inside its column.
        self.command("window.shortcuts")
        wait_for(lambda: len(cells(self.conn)) > 20, "the shortcut rows")
        self.program.wait_frames()
        self.shot("keyboard_shortcuts.png")
        shown = [c for c in cells(self.conn) if c["cell"][2] > 0]
        bad = [c for c in shown if not inside(c, across_only=True)]
        if bad:
            raise Failure(f"{len(bad)} shortcut texts run past their cells, e.g. {bad[0]}")
        self.command("window.shortcuts")

        # Playback Engine: the block size text whole.
        self.command("window.playback_engine")
        self.fitted(BLOCK_SIZE, "Playback Engine block size")
        self.command("window.playback_engine")

    def plugin_button(self, plugins):
        """The plug-in window of a hosted plug-in: the editor button's label whole."""
        rows = self.command("engine.clap_plugins")
        if not any(r["id"] == "clap:tovrin.test.gain" for r in rows):
            raise Failure(f"the test plug-in was not found in {plugins}: {rows}")
        self.conn.result("engine.execute", {"command": "track.new", "params": {}})
        track = self.conn.result("session.inspect")["tracks"][0]["id"]
        self.conn.result("engine.execute", {"command": "mix.insert",
                                            "params": {"track": track, "slot": 0,
                                                       "plugin": "clap:tovrin.test.gain"}})
        self.command("ui.set", {"plugin_windows": [[track, 0]]})
        self.fitted("Open Plugin Editor", "plug-in window editor button")


def main():
    executable, ffmpeg, test_plugins = sys.argv[1], sys.argv[2], sys.argv[3]
    plugins = tempfile.mkdtemp(prefix="wavelark-text-cells-")
    shutil.copy(os.path.join(test_plugins, "gain.clap"), plugins)
    os.environ["CLAP_PATH"] = plugins
    os.environ["HOME"] = plugins  # no $HOME/.clap
    program = Program(executable)
    with program.checked():
        TextCellsTest(program, ffmpeg).run()
    # A program holding a CLAP plug-in does not yet end cleanly (its module's
    # unloading at exit is mended elsewhere): this one is stopped instead.
    program = Program(executable)
    try:
        TextCellsTest(program, ffmpeg).plugin_button(plugins)
    except Failure as e:
        program.fail(str(e))
    finally:
        program.proc.kill()
        program.proc.wait()
        program.remove_config()
        shutil.rmtree(plugins, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
