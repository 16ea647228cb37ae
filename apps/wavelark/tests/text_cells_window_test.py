#!/usr/bin/env python3
"""Texts that used to be cut off or run into their neighbours, in the real
program (under Xvfb): the Essential Sound panel's sentence wraps inside the
panel; the Markers panel's "Location" header stays in its column, left of
"Length"; every Keyboard Shortcuts description in view stays in its
column; the Playback Engine window's "512 samples (resampled to the device
rate when they differ)" is shown whole; the plug-in window's "Open Plugin
Editor" button shows its whole label. Then, in English and in Thai, every
text of the built-in EQ's and ZamEQ2's plug-in windows (the "HPF Slope"
box, "Master Gain"), of the insert slot's menu opened by the real mouse
(its labels keep clear of their arrows, the menu is opaque and its
submenu opens beside it), and of the MIDI editor (the velocity lane's
label left of the first stem) lies inside its cell. Each text is found in
`ui.inspect`'s "text_cells" (the text as laid out and the room it had) and
must lie inside its cell, and the screenshot must show ink inside the
text's rectangle. The screenshots are written to $WAVELARK_TEST_SHOTS when
that is set.

usage: text_cells_window_test.py WAVELARK FFMPEG TEST_PLUGINS_DIR

ZamEQ2 comes from zam-plugins (/usr/lib/clap, installed by scripts/setup);
without it that one window is not checked, and the test says so.
"""
import base64
import os
import shutil
import sys
import tempfile

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, Image, Program, RealPointer, wait_for

BLOCK_SIZE = "512 samples (resampled to the device rate when they differ)"
ASSIGN = "You can also assign one of the following audio types to each clip yourself:"
SLACK = 0.5  # the toolkit lays text out on fractional points
ZAM_EQ = "/usr/lib/clap/ZamEQ2.clap"
MENU_FILL = (249, 249, 249)  # the menus' background
MENU_PADDING = 8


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


def within(cell, rect):
    """The cell lies in the window or region (x, y, width, height)."""
    x, y, w, h = cell["cell"]
    rx, ry, rw, rh = rect
    return x >= rx - SLACK and y >= ry - SLACK and x + w <= rx + rw + SLACK and y + h <= ry + rh + SLACK


def visible_part(entry):
    """The text's rectangle cut to its cell's rows (a scrolled list's edge rows)."""
    x, y, w, h = entry["rect"]
    top, bottom = max(y, entry["cell"][1]), min(y + h, entry["cell"][1] + entry["cell"][3])
    return [x, top, w, max(bottom - top, 0)]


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

    def window_rect(self, suffix):
        for w in self.conn.result("ui.inspect")["windows"]:
            if w["name"].endswith(suffix):
                return w["rect"]
        return None

    def all_inside(self, region, what, across_only=False, least=1):
        """Every text drawn in the region fits its cell and shows ink; the texts."""
        self.program.wait_frames()
        # A scrolled list's rows outside its view are not shown at all.
        shown = [c for c in cells(self.conn) if within(c, region) and c["cell"][2] > 0 and c["cell"][3] > 0 and
                 c["rect"][1] < c["cell"][1] + c["cell"][3] and c["rect"][1] + c["rect"][3] > c["cell"][1]]
        if len(shown) < least:
            raise Failure(f"{what}: {len(shown)} texts drawn, at least {least} expected")
        bad = [c for c in shown if not inside(c, across_only)]
        if bad:
            raise Failure(f"{what}: {len(bad)} of {len(shown)} texts run past their cells, e.g. {bad[:3]}")
        image = self.shot(f"{what.replace(' ', '_')}.png")
        blank = [c for c in shown if not has_ink(image, visible_part(c))]
        if blank:
            raise Failure(f"{what}: no ink where {blank[0]} is drawn")
        return shown

    def prepare_every_window(self):
        """An audio track with the EQ in its first slot, a MIDI clip with three
        notes shown in the docked MIDI editor."""
        execute = lambda name, params: self.conn.result("engine.execute", {"command": name, "params": params})
        execute("track.new", {"count": 1})
        self.audio = self.conn.result("session.inspect")["tracks"][-1]["id"]
        execute("mix.insert", {"track": self.audio, "slot": 0, "plugin": "eq_7band"})
        execute("track.new", {"count": 1, "kind": "midi", "name": "Keys"})
        keys = self.conn.result("session.inspect")["tracks"][-1]["id"]
        execute("midi.new_clip", {"track": keys, "start": 0, "length": {"seconds": 8}})
        clip = next(t for t in self.conn.result("session.inspect")["tracks"] if t["id"] == keys)["clips"][0]["id"]
        for i, pitch in enumerate((60, 64, 67)):
            execute("midi.note_add", {"clip": clip, "pitch": pitch, "start_ticks": i * 960, "length_ticks": 480,
                                      "velocity": 90})
        execute("edit.select", {"clips": [clip]})

    def every_window(self, language):
        """The EQ's window, the MIDI editor and the insert slot's menu, every text inside its cell."""
        self.command("ui.language", {"language": language})
        self.command("ui.set", {"window": "Edit", "show_midi_editor": True, "plugin_windows": [[self.audio, 0]]})
        suffix = f"###plugin-{self.audio}-0"
        window = wait_for(lambda: self.window_rect(suffix), "the EQ's window")
        eq = self.all_inside(window, f"EQ window {language}", across_only=True, least=10)
        # The HPF Slope box shows its choice whole ("12 dB/oct").
        if not any("dB/oct" in c["text"] and c["cell"][2] < 200 for c in eq):
            raise Failure(f"no HPF Slope box among the EQ's texts: {[c['text'] for c in eq]}")
        self.command("ui.set", {"plugin_windows": []})

        midi = wait_for(lambda: self.conn.result("ui.inspect")["midi_body"], "the MIDI editor")
        texts = self.all_inside(midi, f"MIDI editor {language}", least=6)
        # The lane's label keeps left of the first stem (the roll starts 48 points in).
        lane = max(texts, key=lambda c: c["rect"][1])
        if lane["rect"][0] + lane["rect"][2] > midi[0] + 48 - 1:
            raise Failure(f"the velocity label {lane} reaches the first stem at x {midi[0] + 48}")

        self.command("ui.set", {"window": "Mix", "show_midi_editor": False})
        self.insert_menu(language)
        self.command("ui.set", {"window": "Edit"})

    def insert_menu(self, language):
        """The insert slot's menu by the real mouse: an empty slot's right click,
        then the widest category's submenu."""
        # The first strip's first section is its inserts: its caption is 14 points high.
        captions = lambda: sorted((c for c in cells(self.conn) if abs(c["cell"][3] - 14.0) < 0.01),
                                  key=lambda c: (c["cell"][0], c["cell"][1]))
        caption = wait_for(lambda: (captions() or [None])[0], "the strips' captions")
        x, y, w, _ = caption["cell"]
        # The second slot, empty: 15 points below the caption's top, 17 a row.
        at = (x + w / 2, y + 15 + 17 + 7)
        before = {w["name"] for w in self.conn.result("ui.inspect")["windows"]}
        pointer = RealPointer.open(self.conn.result("ui.inspect")["window_size"], self.program.wait_frames)
        if pointer is None:
            raise Failure("no XTEST pointer")
        pointer.play(["focus"] + [(at[0] + i % 2, at[1]) for i in range(6)])
        pointer.xtst.XTestFakeButtonEvent(pointer.display, 3, 1, 0)
        pointer.send()
        self.program.wait_frames()
        pointer.xtst.XTestFakeButtonEvent(pointer.display, 3, 0, 0)
        pointer.send()

        def popup():
            return next((w["rect"] for w in self.conn.result("ui.inspect")["windows"]
                         if w["name"] not in before and w["name"].startswith("##Popup")), None)
        menu = wait_for(popup, "the insert slot's menu")
        rows = self.all_inside(menu, f"insert menu {language}", least=8)
        # Opaque, in the menus' colour, where the slots lie beneath its padding.
        image = self.shot(f"insert_menu_{language}.png")
        for row in rows:
            pixel = image.pixel(menu[0] + 3, row["rect"][1] + row["rect"][3] / 2)
            if pixel != MENU_FILL:
                raise Failure(f"the menu's padding beside {row['text']!r} shows {pixel}, not {MENU_FILL}")
        # The widest category's submenu opens beside the menu, not over its arrows.
        widest = max(rows, key=lambda c: c["rect"][2])
        hover = (widest["rect"][0] + 4, widest["rect"][1] + widest["rect"][3] / 2)
        opened = {w["name"] for w in self.conn.result("ui.inspect")["windows"]} | before
        pointer.play([hover, (hover[0] + 1, hover[1]), (hover[0] + 2, hover[1])])

        def submenu():
            return next((w["rect"] for w in self.conn.result("ui.inspect")["windows"]
                         if w["name"] not in opened and w["name"].startswith("##Menu")), None)
        sub = wait_for(submenu, f"the submenu of {widest['text']!r}")
        if sub[0] < menu[0] + menu[2] - MENU_PADDING:
            raise Failure(f"the submenu at {sub} covers the menu at {menu}")
        self.all_inside(sub, f"insert submenu {language}", least=1)
        pointer.play(["escape", "escape up"])
        wait_for(lambda: popup() is None, "the menu closed by Escape")

    def zam_window(self, language):
        """ZamEQ2's parameter rows: every name ("Master Gain"), control and value whole."""
        self.command("ui.language", {"language": language})
        window = wait_for(lambda: self.window_rect(f"###plugin-{self.zam_track}-0"), "ZamEQ2's window")
        texts = self.all_inside(window, f"ZamEQ2 window {language}", across_only=True, least=10)
        if not any(c["text"].endswith("Master Gain") for c in texts):
            raise Failure(f"no Master Gain row among ZamEQ2's texts: {[c['text'] for c in texts]}")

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
        zam = next((r["id"] for r in rows if r["id"] == "clap:com.zamaudio.ZamEQ2"), None)
        if zam is None:
            print("note: zam-plugins is not installed; ZamEQ2's window is not checked")
            return
        self.conn.result("engine.execute", {"command": "track.new", "params": {}})
        self.zam_track = self.conn.result("session.inspect")["tracks"][-1]["id"]
        self.conn.result("engine.execute", {"command": "mix.insert",
                                            "params": {"track": self.zam_track, "slot": 0, "plugin": zam}})
        self.command("ui.set", {"plugin_windows": [[self.zam_track, 0]]})
        for language in ("en", "th"):
            self.zam_window(language)


def main():
    executable, ffmpeg, test_plugins = sys.argv[1], sys.argv[2], sys.argv[3]
    plugins = tempfile.mkdtemp(prefix="wavelark-text-cells-")
    shutil.copy(os.path.join(test_plugins, "gain.clap"), plugins)
    if os.path.exists(ZAM_EQ):
        shutil.copy(ZAM_EQ, plugins)
    # Only the folder given: no plug-in folder of the machine's own.
    os.environ["WAVELARK_PLUGIN_DEFAULT_PATHS"] = plugins
    os.environ["CLAP_PATH"] = plugins
    os.environ["HOME"] = plugins  # no $HOME/.clap
    program = Program(executable)
    with program.checked():
        test = TextCellsTest(program, ffmpeg)
        test.run()
        test.prepare_every_window()
        for language in ("en", "th"):
            test.every_window(language)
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
