#!/usr/bin/env python3
"""A plug-in's own state, changed in its editor and never stored, through the
commands that record, copy or bring back its insert, in the real program
under Xvfb with our test cells module: eight cells kept in its state alone
(no parameter), turned over by real clicks (XTEST) in its own X11 editor, its
audio the input times (cells + 1) / 256. After each command a bounce hears
which cells play:

- remove the insert, then undo (by the real Ctrl+Z): the edited cells; a redo
  and another undo, the same;
- delete the track, then undo: the same;
- duplicate the track: the copy plays the edited cells too;
- a track preset of the same plug-in loaded over an edited one: the preset's
  cells, with the editor that was open opening again on them (its pixels
  read), kept by a save and the session opened again.

usage: plugin_running_state_window_test.py WAVELARK FFMPEG CLAP_CELLS_DIR
"""
import base64
import json
import os
import shutil
import struct
import sys
import tempfile
import wave

sys.dont_write_bytecode = True
from clap_editor_window_test import Screen
from wavelark_control import Failure, Program, RealPointer, ink, kept_screenshot, wait_for, wav_left

CELLS = "clap:tovrin.test.cells"
EDITOR = "Tovrin Test Cells"
CELL_WIDTH, CELL_HEIGHT = 30, 40
LEVEL = 16000


def heard(cells):
    """The 16-bit sample a bounce holds for the level through these cells."""
    return LEVEL * (cells + 1) / 256


def write_level_wav(path, frames=48000):
    """A 16-bit stereo WAV holding LEVEL throughout."""
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(struct.pack("<hh", LEVEL, LEVEL) * frames)


class Test:
    def __init__(self, program, ffmpeg, home):
        self.program = program
        self.conn = program.conn
        self.ffmpeg = ffmpeg
        self.home = home
        self.screen = Screen(ffmpeg)
        self.pointer = None
        self.bounces = 0

    def run_command(self, name, params=None):
        return self.conn.result("engine.execute", {"command": name, "params": params or {}})

    def tracks(self):
        return self.conn.result("session.inspect")["tracks"]

    def bounced(self):
        """The sample in the middle of a bounce of the mix (0 where nothing plays)."""
        self.bounces += 1
        path = os.path.join(self.home, f"bounce{self.bounces}.wav")
        self.run_command("file.bounce_mix", {"path": path, "bit_depth": 16, "dither": False, "start": 0, "end": 48000})
        return wav_left(path)[24000]

    def expect_heard(self, cells, what):
        got = self.bounced()
        if abs(got - heard(cells)) > 1:
            raise Failure(f"{what}: the bounce holds {got}, not {heard(cells)} (cells {cells:08b})")

    def editor_windows(self):
        return [w for w in self.screen.windows() if w[1] == EDITOR]

    def editor_button(self):
        for cell in self.conn.result("ui.inspect").get("text_cells", []):
            if cell["text"] in ("Open Plugin Editor", "Close Plugin Editor"):
                x, y, w, h = cell["cell"]
                return cell["text"], (x + w / 2, y + h / 2)
        return None

    def open_editor(self, track):
        """The plug-in window of slot A and, by its button, the plug-in's own editor; its X window."""
        self.conn.result("command", {"command": "ui.set", "params": {"plugin_windows": [[track, 0]]}})

        def opened():
            # The audio side makes the plug-in (and its editor) once the
            # plug-in scan is done: a click before then opens nothing.
            text, (bx, by) = wait_for(self.editor_button, "the plug-in window's editor button")
            if text == "Open Plugin Editor":
                self.conn.result("ui.click", {"x": bx, "y": by})
            try:
                return wait_for(lambda: next(iter(self.editor_windows()), None), "the editor's window", within=5)
            except Failure:
                return None
        return wait_for(opened, "the cells editor's window")

    def close_editor(self):
        text, (bx, by) = wait_for(self.editor_button, "the plug-in window's editor button")
        if text == "Close Plugin Editor":
            self.conn.result("ui.click", {"x": bx, "y": by})
        wait_for(lambda: not self.editor_windows(), "the cells editor's window closing")
        self.conn.result("command", {"command": "ui.set", "params": {"plugin_windows": []}})

    def click_cell(self, window, cell):
        """A real click (the X server's pointer) on cell `cell` of the editor."""
        _, _, ex, ey, _, _ = window
        x = ex + cell * CELL_WIDTH + CELL_WIDTH // 2 - self.pointer.origin[0]
        y = ey + CELL_HEIGHT // 2 - self.pointer.origin[1]
        self.pointer.play([(x, y), "down", "up"])

    def edit_cells(self, track, cells, want):
        """Turns `cells` over in the track's editor; waits until a bounce hears `want`."""
        window = self.open_editor(track)
        for cell in cells:
            self.click_cell(window, cell)
        # The plug-in takes the click on its own thread: bounces until it is heard.
        wait_for(lambda: abs(self.bounced() - heard(want)) <= 1, f"a bounce hearing cells {want:08b}")
        self.close_editor()

    def editor_shows(self, cells):
        """The editor's pixels: each filled cell black, each other one white inside."""
        _, _, ex, ey, _, _ = self.editor_windows()[0]
        # The pointer (drawn into the grab) away from the cells.
        self.pointer.move(self.pointer.origin[0] * -1 + 600, self.pointer.origin[1] * -1 + 300)
        self.pointer.send()
        image = self.screen.grab(os.path.join(self.home, "cells_editor.png"))
        for i in range(8):
            pixel = image.pixel(ex + i * CELL_WIDTH + CELL_WIDTH // 2, ey + CELL_HEIGHT // 2)
            filled = max(pixel) < 60
            empty = min(pixel) > 200
            if not (filled if cells & (1 << i) else empty):
                return False
        return True

    def undo_key(self, redo=False):
        """Undo (Ctrl+Z) or redo (Ctrl+Shift+Z) by the real keyboard, waited for by its undo step."""
        before = self.conn.result("session.inspect")
        self.pointer.play(["focus"])
        self.pointer.chord("z", ("Control_L", "Shift_L") if redo else ("Control_L",))
        wait_for(lambda: self.conn.result("session.inspect") != before, "the undo key's step")

    def plugin_window_drawn(self, track, what):
        """The insert's plug-in window opens and draws its editor button (its text cell, and ink there)."""
        self.conn.result("command", {"command": "ui.set", "params": {"plugin_windows": [[track, 0]]}})
        def cell():
            return next((c for c in self.conn.result("ui.inspect").get("text_cells", [])
                         if c["text"] == "Open Plugin Editor"), None)
        found = wait_for(cell, f"{what}: the insert's plug-in window")
        image = kept_screenshot(self.conn, self.ffmpeg, os.path.join(self.home, f"{what}.png"))
        x, y, w, h = found["cell"]
        background = image.pixel(x + 1, y + 1)
        if ink(image, found["cell"], background) < 20:
            raise Failure(f"{what}: nothing drawn in the editor button {found}")
        self.conn.result("command", {"command": "ui.set", "params": {"plugin_windows": []}})

    def run(self):
        level = os.path.join(self.home, "level.wav")
        write_level_wav(level)
        self.run_command("file.import_audio", {"path": level})
        track = self.tracks()[0]["id"]
        self.run_command("mix.insert", {"track": track, "slot": 0, "plugin": CELLS})
        self.pointer = RealPointer.open(self.conn.result("ui.inspect")["window_size"], self.program.wait_frames)
        if self.pointer is None:
            raise Failure("no XTEST pointer")
        self.expect_heard(0, "a new insert")
        self.edit_cells(track, [0, 2], 0b101)

        # Remove, then undo by the key: the edited cells; redo, undo again.
        self.run_command("mix.insert_remove", {"track": track, "slot": 0})
        self.expect_heard(255, "the insert removed (the level itself)")
        self.undo_key()
        self.expect_heard(0b101, "the insert brought back by undo")
        self.plugin_window_drawn(track, "undone_remove")
        self.undo_key(redo=True)
        self.expect_heard(255, "the removal redone")
        self.undo_key()
        self.expect_heard(0b101, "undone again")

        # Delete the track, then undo.
        self.run_command("track.delete", {"tracks": [track]})
        if self.tracks():
            raise Failure(f"the track was not deleted: {self.tracks()}")
        self.run_command("edit.undo")
        self.expect_heard(0b101, "the track brought back by undo")

        # Duplicate: the copy plays the edited cells as the original does.
        made = self.run_command("track.duplicate", {"tracks": [track]})["tracks"]
        got = self.bounced()
        if abs(got - 2 * heard(0b101)) > 2:
            raise Failure(f"the original and its duplicate: {got}, not {2 * heard(0b101)} (both cells 00000101)")
        self.run_command("track.delete", {"tracks": made})

        # A preset of the same plug-in over an edited one, its editor open.
        preset = os.path.join(self.home, "cells-preset.json")
        self.run_command("track.save_preset", {"path": preset, "track": track})
        self.edit_cells(track, [1], 0b111)
        window = self.open_editor(track)
        self.run_command("track.load_preset", {"path": preset, "tracks": [track]})
        self.expect_heard(0b101, "the preset loaded over the edited cells")
        # The editor opens again, on the plug-in made anew with the preset's cells.
        wait_for(lambda: self.editor_windows() and self.editor_shows(0b101), "the editor showing the preset's cells")
        self.close_editor()

        # Kept by a save and the session opened again.
        path = os.path.join(self.home, "cells.wlark")
        self.run_command("session.save_as", {"path": path})
        with open(path, encoding="utf-8") as f:
            saved = json.load(f)
        state = next(t for t in saved["tracks"] if t["id"] == track)["mixer"]["inserts"][0].get("state")
        if state != base64.b64encode(bytes([0b101])).decode():
            raise Failure(f"the saved state: {state}")
        self.run_command("session.open", {"path": path})
        self.expect_heard(0b101, "the session opened again")


def cells_home(cells_dir, prefix):
    """A home of the test's own whose CLAP folder holds the cells module
    alone, named in this process's environment; its path."""
    home = tempfile.mkdtemp(prefix=prefix)
    os.makedirs(os.path.join(home, "clap"))
    os.symlink(os.path.abspath(os.path.join(cells_dir, "cells.clap")), os.path.join(home, "clap", "cells.clap"))
    os.environ.update(HOME=home, CLAP_PATH=os.path.join(home, "clap"), VST3_PATH=os.path.join(home, "vst3"),
                      WAVELARK_PLUGIN_DEFAULT_PATHS="")
    return home


def main():
    wavelark, ffmpeg, cells_dir = sys.argv[1:4]
    home = cells_home(cells_dir, "wavelark-running-state-")
    program = Program(wavelark, audio=True)
    with program.checked():
        Test(program, ffmpeg, home).run()
    shutil.rmtree(home, ignore_errors=True)
    print("plugin running state window test: ok")


if __name__ == "__main__":
    main()
