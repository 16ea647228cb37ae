#!/usr/bin/env python3
"""Exit copies and kept copies of the real program (under Xvfb), and the
status line that speaks of them, with the X server's own keyboard (XTEST).

Two programs for one user (one settings folder), each with a changed
unsaved session of the same name (an untitled "Untitled", or one saved
session open in both), are sent SIGTERM at the same moment, round after
round: every program's work is in a copy of its own, the copy its log names.

A crashed run's copy survives the next run's work on the same session:
the first run saves a session, changes it and is ended by SIGTERM; the
second opens the session's file (not the copy the start offers), changes
it, saves it with Ctrl+S, changes it again and is ended by SIGTERM. The
first copy still holds the first run's work, the second copy the second's
last, and the third start names both.

The status line says only what is true: after Save As (Ctrl+Shift+S, a
typed path, Enter) of a recovered copy it no longer says "Save asks where
to keep it", nor after File > New (Ctrl+N); after Ctrl+S of a session
opened with audio changed on disk it no longer says "(marked Changed in
the Files panel)". The status strip's pixels are checked each time; the
screenshots go to $WAVELARK_SHOTS (else the settings folder, kept when the
test fails).

usage: autosave_window_test.py WAVELARK FFMPEG SOX
"""
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
from wavelark_control import Failure, Program, ink, kept_screenshot, path_dialog_answer, wait_for

ROUNDS = 12
STATUS_HEIGHT = 24


class Instance(Program):
    """One of several programs on one settings folder."""

    def __init__(self, executable, config, name):
        super().__init__(executable, config=config, err_path=os.path.join(config, f"stderr-{name}.txt"))

    def log(self):
        return open(self.err_path, encoding="utf-8", errors="replace").read()


def copies(config):
    return sorted(glob.glob(os.path.join(config, "Autosave", "*.wlark")))


def track_names_in(path):
    with open(path, encoding="utf-8") as f:
        return [t.get("name") for t in json.load(f).get("tracks", [])]


def rename_first_track(conn, name):
    tracks = conn.result("session.inspect")["tracks"]
    if not tracks:
        conn.result("command", {"command": "track.new", "params": {"count": 1}})
        tracks = conn.result("session.inspect")["tracks"]
    conn.result("command", {"command": "track.rename", "params": {"track": tracks[0]["name"], "name": name}})


def write_english_settings(config):
    """The next start speaks English from its first frame (its start notice too)."""
    with open(os.path.join(config, "ui.json"), "w", encoding="utf-8") as f:
        json.dump({"language": "en"}, f)


# ---- two programs ended by one signal each ------------------------------------------------------------

def two_at_once(executable, saved_session):
    """One round: two programs, one folder, the same session's name, SIGTERM
    to both at once. `saved_session`: both open that file, else both keep
    their untitled session."""
    config = tempfile.mkdtemp(prefix="wavelark-two-")
    programs = [Instance(executable, config, name) for name in ("a", "b")]
    works = {}
    try:
        for name, program in zip(("a", "b"), programs):
            if saved_session:
                program.conn.result("command", {"command": "session.open", "params": {"path": saved_session}})
            works[name] = f"work of {name} {os.path.basename(config)}"
            rename_first_track(program.conn, works[name])
        for program in programs:
            os.kill(program.proc.pid, signal.SIGTERM)
        for program in programs:
            program.ended_by(signal.SIGTERM)
        found = {path: track_names_in(path) for path in copies(config)}
        for name, program in zip(("a", "b"), programs):
            said = re.findall(r"autosaved to (.+\.wlark)$", program.log(), re.M)
            if len(said) != 1:
                raise Failure(f"program {name} said {said} (log: {program.log()[-600:]!r})")
            if found.get(said[0]) != [works[name]]:
                raise Failure(f"program {name} said its work went to {said[0]}, which holds "
                              f"{found.get(said[0])}; the copies: {found}")
        if len(found) != 2:
            raise Failure(f"the copies: {found}")
        if glob.glob(os.path.join(config, "Autosave", "*.tmp")):
            raise Failure(f"temporary files were left: {os.listdir(os.path.join(config, 'Autosave'))}")
    except Failure as e:
        for program in programs:
            if program.proc.poll() is None:
                program.proc.kill()
        programs[0].fail(f"{'saved' if saved_session else 'untitled'}: {e}", running=False)
    shutil.rmtree(config, ignore_errors=True)


def two_programs(executable):
    home = tempfile.mkdtemp(prefix="wavelark-two-home-")
    song = os.path.join(home, "Song.wlark")
    maker = Program(executable)
    maker.conn.result("command", {"command": "track.new", "params": {"count": 1}})
    maker.conn.result("command", {"command": "session.save_as", "params": {"path": song}})
    if maker.quit() != 0:
        maker.fail("the program that saved the session did not end with 0", running=False)
    maker.remove_config()
    for _ in range(ROUNDS):
        two_at_once(executable, None)
        two_at_once(executable, song)
    shutil.rmtree(home, ignore_errors=True)
    print(f"ok: {ROUNDS} rounds each of two untitled sessions and of one saved session ended at once")


# ---- a crashed run's copy and the next run's save ---------------------------------------------------------

def crash_reopen_save_crash(executable):
    home = tempfile.mkdtemp(prefix="wavelark-crash-home-")
    song = os.path.join(home, "Song.wlark")
    first = Program(executable)
    config = first.config
    try:
        first.conn.result("command", {"command": "track.new", "params": {"count": 1}})
        rename_first_track(first.conn, "saved")
        first.conn.result("command", {"command": "session.save_as", "params": {"path": song}})
        rename_first_track(first.conn, "work of run 1")
        os.kill(first.proc.pid, signal.SIGTERM)
        first.ended_by(signal.SIGTERM)
        kept = copies(config)
        if [track_names_in(p) for p in kept] != [["work of run 1"]]:
            raise Failure(f"after run 1 the copies are {kept}")
    except Failure as e:
        first.fail(str(e), running=first.proc.poll() is None)
    kept = kept[0]

    second = Program(executable, config=config)
    try:
        conn = second.conn
        if kept not in conn.result("ui.inspect")["status"]:
            raise Failure(f"run 2's start does not offer {kept}: {conn.result('ui.inspect')['status']!r}")
        conn.result("command", {"command": "session.open", "params": {"path": song}})
        rename_first_track(conn, "work of run 2")
        pointer = second.keyboard()
        pointer.chord("s", ("Control_L",))
        wait_for(lambda: track_names_in(song) == ["work of run 2"], "Ctrl+S to save run 2's work")
        if conn.result("ui.inspect")["dialog"] is not None:
            raise Failure(f"Ctrl+S of a saved session opened {conn.result('ui.inspect')['dialog']!r}")
        rename_first_track(conn, "later work of run 2")
        os.kill(second.proc.pid, signal.SIGTERM)
        second.ended_by(signal.SIGTERM)
        now = {p: track_names_in(p) for p in copies(config)}
        if now.get(kept) != ["work of run 1"]:
            raise Failure(f"the first crash's copy {kept} now holds {now.get(kept)}; the copies: {now}")
        if sorted(map(tuple, now.values())) != [("later work of run 2",), ("work of run 1",)]:
            raise Failure(f"after run 2 the copies are {now}")
    except Failure as e:
        second.fail(str(e), running=second.proc.poll() is None)

    write_english_settings(config)
    third = Program(executable, config=config)
    try:
        status = third.conn.result("ui.inspect")["status"]
        newest = next(p for p in copies(config) if p != kept)
        if f"Unsaved changes were kept in 2 autosaved copies, the newest {newest}" not in status:
            raise Failure(f"run 3's start says {status!r}")
        if third.quit() != 0:
            raise Failure("run 3 did not end with 0")
        if {p: track_names_in(p) for p in copies(config)}.get(kept) != ["work of run 1"]:
            raise Failure("a normal end of run 3 took the first crash's copy")
    except Failure as e:
        third.fail(str(e), running=third.proc.poll() is None)
    third.remove_config()
    shutil.rmtree(home, ignore_errors=True)
    print("ok: the first crash's work outlived the next run's save and its crash")


# ---- the status line ---------------------------------------------------------------------------------

class StatusLine:
    def __init__(self, program, ffmpeg, shots):
        self.program, self.conn, self.ffmpeg, self.shots = program, program.conn, ffmpeg, shots

    def status(self):
        return self.conn.result("ui.inspect")["status"]

    def strip_ink(self, name):
        """The status strip's text pixels, in a screenshot kept as `name`."""
        self.program.wait_frames(3)
        image = kept_screenshot(self.conn, self.ffmpeg, os.path.join(self.shots, f"autosave_status_{name}.png"))
        strip = (0, image.height - STATUS_HEIGHT + 2, image.width // 2, STATUS_HEIGHT - 4)
        return ink(image, strip, image.pixel(2, image.height - 4))

    def expect(self, name, said):
        """The line says `said` ("" for nothing), and the strip shows it."""
        status = wait_for(lambda: (lambda s: s if s == said else None)(self.status()) if said else
                          (self.status() == "" or None), f"the status line to read {said!r} ({name})")
        drawn = self.strip_ink(name)
        if said and drawn < 40:
            raise Failure(f"{name}: the status strip shows no text ({drawn} pixels) for {status!r}")
        if not said and drawn >= 40:
            raise Failure(f"{name}: the status strip still shows text ({drawn} pixels)")


def status_lines(executable, ffmpeg, sox):
    home = tempfile.mkdtemp(prefix="wavelark-status-home-")
    os.environ["HOME"] = home  # the dialogs propose their paths under it
    song = os.path.join(home, "Song", "Song.wlark")
    chosen = os.path.join(home, "Chosen", "Song.wlark")
    first = Program(executable)
    config = first.config
    shots = os.environ.get("WAVELARK_SHOTS", config)
    try:
        rename_first_track(first.conn, "kept")
        first.conn.result("command", {"command": "session.save_as", "params": {"path": song}})
        rename_first_track(first.conn, "recovered work")
        os.kill(first.proc.pid, signal.SIGTERM)
        first.ended_by(signal.SIGTERM)
    except Failure as e:
        first.fail(str(e), running=first.proc.poll() is None)
    copy = copies(config)[0]

    program = Program(executable, config=config)
    line = StatusLine(program, ffmpeg, shots)
    try:
        conn = program.conn
        pointer = program.keyboard()
        recovered = f"Opened an autosaved copy of {song}: Save asks where to keep it"

        # Save As of the recovered copy.
        conn.result("command", {"command": "session.open", "params": {"path": copy}})
        line.expect("recovered", recovered)
        pointer.chord("s", ("Control_L", "Shift_L"))
        wait_for(lambda: conn.result("ui.inspect")["dialog"] == "path", "the Save As dialog")
        path_dialog_answer(program, pointer, chosen)
        wait_for(lambda: os.path.isfile(chosen), f"the session saved at {chosen}")
        wait_for(lambda: conn.result("ui.inspect")["dialog"] is None, "the dialog closed")
        line.expect("after_save_as", "")
        if track_names_in(chosen) != ["recovered work"]:
            raise Failure(f"the file saved holds {track_names_in(chosen)}")

        # File > New after opening a recovered copy.
        conn.result("command", {"command": "session.open", "params": {"path": copy}})
        line.expect("recovered_again", f"Opened an autosaved copy of {chosen}: Save asks where to keep it")
        pointer.chord("n", ("Control_L",))
        wait_for(lambda: conn.result("ui.inspect")["dialog"] is not None, "the New dialog after Ctrl+N")
        program.wait_frames(5)
        pointer.chord("Return")
        wait_for(lambda: conn.result("ui.inspect")["dialog"] is None and
                 conn.result("session.inspect")["tracks"] == [], "File > New to give an empty session")
        line.expect("after_new", "")

        # A save of a session opened with audio changed on disk.
        wav = os.path.join(home, "kick.wav")
        subprocess.run([sox, "-n", "-r", "48000", "-c", "1", "-b", "16", wav, "synth", "1", "sine", "110"], check=True)
        conn.result("command", {"command": "file.import_audio", "params": {"path": wav}})
        media = os.path.join(home, "Media", "Media.wlark")
        conn.result("command", {"command": "session.save_as", "params": {"path": media}})
        saved_wav = glob.glob(os.path.join(home, "Media", "Audio Files", "*.wav"))[0]
        with open(saved_wav, "rb") as f:
            data = f.read()
        with open(saved_wav, "wb") as f:
            f.write(data[:len(data) - 36000 * 4])
        conn.result("command", {"command": "session.open", "params": {"path": media}})
        changed = "Audio changed on disk: kick: shorter than the session says (0.25 s of 1 s) " \
                  "(marked Changed in the Files panel)"
        line.expect("changed", changed)
        wait_for(lambda: [c for c in conn.result("ui.inspect")["text_cells"] if c["text"] == "Changed"],
                 "the Changed mark in the Files panel")
        pointer.chord("s", ("Control_L",))
        wait_for(lambda: not [c for c in conn.result("ui.inspect")["text_cells"] if c["text"] == "Changed"],
                 "the Changed mark to go with Ctrl+S")
        line.expect("after_save", "")
        if program.quit() != 0:
            raise Failure("the program did not end with 0")
    except Failure as e:
        program.fail(str(e), running=program.proc.poll() is None)
    program.remove_config()
    shutil.rmtree(home, ignore_errors=True)
    print("ok: the status line after Save As of a recovered copy, after New and after a save of changed media")


def main():
    executable, ffmpeg, sox = sys.argv[1:4]
    two_programs(executable)
    crash_reopen_save_crash(executable)
    status_lines(executable, ffmpeg, sox)
    print("ok")


if __name__ == "__main__":
    main()
