#!/usr/bin/env python3
"""A change made in a plug-in's own editor is a change of the session, in the
real program under Xvfb with our test cells module (eight cells kept in its
state alone, no parameter; a real click in its X11 editor turns one over and
the plug-in tells the host its state changed). The session is saved first,
then:

- a click on cell 0: the session reads changed with no undo step of its
  own, the Files panel marks it Modified, and the window manager's close of
  the main window, File > New (Ctrl+N) and File > Open (Ctrl+O) each stop
  at the unsaved-changes prompt, which Cancel leaves with the session kept;
- the periodic autosave comes and its copy holds the clicked cells;
- Ctrl+S saves them into the file and the session reads saved; a click on
  cell 2 makes it changed again, and another Ctrl+S saves that too;
- the window manager's close then ends the program at once with 0, and a
  new run opens the file, unchanged, and plays cells 0 and 2.

Screenshots go to $WAVELARK_SHOTS (else the settings folder, kept when the
test fails).

usage: plugin_state_mark_window_test.py WAVELARK FFMPEG CLAP_CELLS_DIR
"""
import base64
import glob
import json
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
from clap_gl_editor_window_test import Desk
from plugin_running_state_window_test import CELLS, Test as CellsTest, cells_home, write_level_wav
from wavelark_control import Failure, Program, RealPointer, ink, kept_screenshot, path_dialog_answer, wait_for

# The program's periodic autosave comes 120 s after its start at the earliest.
AUTOSAVE_SECONDS = 120.0
# Only the bound of a failure: the exit is awaited as an event.
EXIT_SECONDS = 120.0


def state_of(cells):
    """The cells module's state for these cells, as a session stores it."""
    return base64.b64encode(bytes([cells])).decode()


def insert_state(path, track):
    """The stored state of the track's slot A in a session file."""
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    for t in document["tracks"]:
        if t["id"] == track:
            return t["mixer"]["inserts"][0].get("state")
    return None


def control(conn, name):
    return next((c for c in conn.result("ui.inspect").get("controls", []) if c["name"] == name), None)


class MarkTest(CellsTest):
    def __init__(self, program, ffmpeg, home, shots):
        super().__init__(program, ffmpeg, home)
        self.shots = shots
        self.desk = Desk(ffmpeg)

    def shot(self, name):
        return kept_screenshot(self.conn, self.ffmpeg, os.path.join(self.shots, name))

    def session(self):
        return self.conn.result("session.inspect")

    def settled(self, name):
        """The control once it stands still (a dialog's first frames move it)."""
        last = None
        while True:
            c = wait_for(lambda: control(self.conn, name), f"the control {name!r}")
            if last is not None and c["rect"] == last["rect"]:
                return c
            last = c
            self.program.wait_frames(2)

    def press(self, name):
        x, y, w, h = self.settled(name)["rect"]
        self.pointer.play([(x + w / 2, y + h / 2), "down", "up"])

    def click_in_editor(self, track, cell, cells):
        """A real click on one cell of the track's editor, which then shows `cells`."""
        window = self.open_editor(track)
        self.click_cell(window, cell)
        wait_for(lambda: self.editor_shows(cells), f"the editor showing cells {cells:08b}")
        self.close_editor()

    def files_rows(self):
        """The Files panel's first rows (its header, the session's row with its
        status, the first file's) below the panel's buttons, left of the editor."""
        x, y, w, h = wait_for(lambda: control(self.conn, "Open File (Ctrl+O)"), "the Files panel's buttons")["rect"]
        return (0, int(y + h), 320, int(y + h) + 70)

    def files_shot(self, name):
        """A screenshot with the pointer away from the panels (no hover there)."""
        self.pointer.play([(800, 500)])
        self.program.wait_frames()
        return self.shot(name)

    def files_change(self, image):
        """How many pixels of the Files panel's first rows differ from the saved session's."""
        x0, y0, x1, y1 = self.files_rows()
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if image.pixel(x, y) != self.saved_files.pixel(x, y))

    def expect_modified_drawn(self, what):
        # "Modified" in the session's row: a word's worth of pixels.
        changed = self.files_change(self.files_shot(f"{what.replace(' ', '_')}.png"))
        if changed < 40:
            raise Failure(f"{what}: the Files panel's session row shows no change ({changed} pixels)")

    def expect_saved(self, path, track, cells, what):
        wait_for(lambda: not self.session()["dirty"], f"{what}: the session saved")
        if insert_state(path, track) != state_of(cells):
            raise Failure(f"{what}: the file holds {insert_state(path, track)}, not {state_of(cells)}")
        changed = self.files_change(self.files_shot(f"{what.replace(' ', '_')}.png"))
        if changed:
            raise Failure(f"{what}: the Files panel still differs from the saved session's ({changed} pixels)")

    def prompt_then_cancel(self, what):
        """The unsaved-changes prompt is up (drawn, the program running); Cancel keeps the session."""
        wait_for(lambda: self.conn.result("ui.inspect")["dialog"] == "save_changes", f"{what}: the prompt")
        if self.program.proc.poll() is not None:
            raise Failure(f"{what}: the program ended ({self.program.proc.returncode})")
        button = self.settled("Cancel")
        image = self.shot(f"{what}_prompt.png")
        x, y, w, h = button["rect"]
        if ink(image, button["rect"], image.pixel(int(x + 2), int(y + 2))) < 10:
            raise Failure(f"{what}: nothing drawn in the prompt's Cancel button {button}")
        before = self.session()
        self.press("Cancel")
        wait_for(lambda: self.conn.result("ui.inspect")["dialog"] is None, f"{what}: Cancel closing the prompt")
        after = self.session()
        if after["path"] != before["path"] or after["tracks"] != before["tracks"] or not after["dirty"]:
            raise Failure(f"{what}: Cancel did not keep the changed session: {after['path']}, dirty {after['dirty']}")

    def run(self, path):
        level = os.path.join(self.home, "level.wav")
        write_level_wav(level)
        self.run_command("file.import_audio", {"path": level})
        track = self.tracks()[0]["id"]
        self.run_command("mix.insert", {"track": track, "slot": 0, "plugin": CELLS})
        self.run_command("session.save_as", {"path": path})
        size = wait_for(lambda: self.conn.result("ui.inspect")["menus"]["bar"] and
                        self.conn.result("ui.inspect")["window_size"], "the menu bar")
        self.pointer = RealPointer.open(size, self.program.wait_frames)
        if self.pointer is None or self.pointer.window is None:
            raise Failure("no XTEST pointer, or the program's window was not found")
        if self.session()["dirty"]:
            raise Failure("the session reads changed right after its save")
        undo = self.session()["undo"]
        self.saved_files = self.files_shot("saved.png")

        # A click in the editor: changed, no step of its own.
        self.click_in_editor(track, 0, 0b1)
        wait_for(lambda: self.session()["dirty"], "the session changed by the click in the editor")
        if self.session()["undo"] != undo:
            raise Failure(f"the click made an undo step: {self.session()['undo']!r}, not {undo!r}")
        self.expect_modified_drawn("clicked")

        # The close, New and Open each ask.
        self.desk.wm_close(self.pointer.window)
        self.prompt_then_cancel("close")
        self.pointer.play(["focus"])
        self.pointer.chord("n", ("Control_L",))
        wait_for(lambda: self.conn.result("ui.inspect")["dialog"] == "new_session", "the New Session dialog")
        self.press("Create")
        self.prompt_then_cancel("new")
        self.pointer.play(["focus"])
        self.pointer.chord("o", ("Control_L",))
        wait_for(lambda: self.conn.result("ui.inspect")["dialog"] is not None, "the Open dialog")
        path_dialog_answer(self.program, self.pointer, path)
        self.prompt_then_cancel("open")

        # The periodic autosave holds the clicked cells.
        autosave = os.path.join(self.program.config, "Autosave")

        def copy_with_the_click():
            for copy in glob.glob(os.path.join(autosave, "*.wlark")):
                try:
                    if insert_state(copy, track) == state_of(0b1):
                        return copy
                except (OSError, ValueError, KeyError, IndexError):
                    pass  # being replaced
            return None
        wait_for(copy_with_the_click, "an autosaved copy holding the clicked cells",
                 within=AUTOSAVE_SECONDS + EXIT_SECONDS)

        # Saved by Ctrl+S; the next click changes it again, and is saved too.
        self.pointer.play(["focus"])
        self.pointer.chord("s", ("Control_L",))
        self.expect_saved(path, track, 0b1, "first save")
        self.click_in_editor(track, 2, 0b101)
        wait_for(lambda: self.session()["dirty"], "the session changed again by the click after the save")
        self.expect_modified_drawn("clicked_again")
        self.pointer.play(["focus"])
        self.pointer.chord("s", ("Control_L",))
        self.expect_saved(path, track, 0b101, "second save")

        # Nothing to ask: the close ends the program with 0.
        self.desk.wm_close(self.pointer.window)
        try:
            code = self.program.proc.wait(timeout=EXIT_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failure(f"the close did not end the program (dialog {self.conn.result('ui.inspect')['dialog']})")
        if code != 0:
            raise Failure(f"exit code {code} after the close")


def reopen(wavelark, ffmpeg, home, path):
    """A new run opens the file unchanged and plays the saved cells."""
    program = Program(wavelark, audio=True)
    with program.checked():
        test = CellsTest(program, ffmpeg, home)
        test.run_command("session.open", {"path": path})
        test.expect_heard(0b101, "the saved session opened again")
        if program.conn.result("session.inspect")["dirty"]:
            raise Failure("the session reads changed right after it was opened")


def main():
    wavelark, ffmpeg, cells_dir = sys.argv[1:4]
    home = cells_home(cells_dir, "wavelark-state-mark-")
    path = os.path.join(home, "cells.wlark")
    program = Program(wavelark, audio=True)
    shots = os.environ.get("WAVELARK_SHOTS", program.config)
    try:
        MarkTest(program, ffmpeg, home, shots).run(path)
    except (Failure, KeyError, TypeError, ValueError, IndexError, subprocess.CalledProcessError) as e:
        program.fail(f"{type(e).__name__}: {e}", running=program.proc.poll() is None)
    program.remove_config()
    reopen(wavelark, ffmpeg, home, path)
    shutil.rmtree(home, ignore_errors=True)
    print("plugin state mark window test: ok")


if __name__ == "__main__":
    main()
