#!/usr/bin/env python3
"""Work kept by the autosave is never lost afterwards, in the real program
(under Xvfb) with the X server's own keyboard (XTEST).

An unsaved session named with 100 Thai letters, ended by SIGTERM, leaves an
autosaved copy under a name cut at whole letters, which the next start
offers and opens.

The three runs of a recovery: the first saves a session, changes it and is
ended by SIGTERM; the second opens the copy its start offers (it has no path
of its own), changes it and presses Ctrl+S, which asks where to save it and
proposes the session it came from; the user types another file and presses
Enter. The third start no longer offers the copy; it opens the original
session, works on it past a periodic autosave (two minutes) and quits. The
work of the second run is in the file the user chose, the copy is as it
was, and nothing but the autosave wrote into the Autosave folder. The
screenshot of the Save As dialog is written to $WAVELARK_SHOTS (else the
settings folder, kept when the test fails).

usage: recovery_window_test.py WAVELARK FFMPEG
"""
import glob
import json
import os
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
from wavelark_control import Failure, Program, kept_screenshot, path_dialog_answer, wait_for

# 100 Thai letters with tone marks among them: 300 bytes, more than a file
# name may hold.
THAI_NAME = ("\u0e40\u0e1e\u0e25\u0e07\u0e23\u0e49\u0e2d\u0e07" * 13)[:100]
# Only the bound of a failure: the exit is awaited as an event.
WAIT_SECONDS = 120.0
# The program's periodic autosave comes 120 s after its start at the earliest.
AUTOSAVE_SECONDS = 120.0


def documents(config):
    return sorted(glob.glob(os.path.join(config, "Autosave", "*.wlark")))


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def terminate(program):
    os.kill(program.proc.pid, signal.SIGTERM)
    try:
        code = program.proc.wait(timeout=WAIT_SECONDS)
    except subprocess.TimeoutExpired:
        raise Failure(f"the program still runs {WAIT_SECONDS:.0f} s after SIGTERM")
    if code != 128 + signal.SIGTERM:
        raise Failure(f"exit code {code} after SIGTERM")


def quit_normally(program):
    code = program.quit()
    if code != 0:
        raise Failure(f"exit code {code} after app.quit")


def rename_first_track(conn, name):
    track = conn.result("session.inspect")["tracks"][0]["name"]
    conn.result("command", {"command": "track.rename", "params": {"track": track, "name": name}})


def track_names(conn):
    return [t["name"] for t in conn.result("session.inspect")["tracks"]]


def step(program, body):
    try:
        body()
    except (Failure, KeyError, TypeError, ValueError, IndexError, subprocess.CalledProcessError) as e:
        program.fail(f"{type(e).__name__}: {e}", running=program.proc.poll() is None)


def long_thai_name(executable):
    program = Program(executable)
    config = program.config

    def first():
        conn = program.conn
        conn.result("command", {"command": "session.new", "params": {"name": THAI_NAME}})
        conn.result("command", {"command": "track.new", "params": {"count": 1}})
        rename_first_track(conn, "kept")
        terminate(program)
        copies = documents(config)
        if len(copies) != 1:
            raise Failure(f"autosave copies {copies}")
        name = os.path.basename(copies[0])
        if len(name.encode()) > 255 or not THAI_NAME.startswith(name[:-len(".wlark")]):
            raise Failure(f"the copy is named {name!r} ({len(name.encode())} bytes)")
        if read_json(copies[0])["name"] != THAI_NAME:
            raise Failure("the copy does not hold the session's name")
    step(program, first)
    copy = documents(config)[0]

    again = Program(executable, config=config)

    def second():
        conn = again.conn
        status = conn.result("ui.inspect")["status"]
        if copy not in status:
            raise Failure(f"the next start does not offer the copy: {status!r}")
        conn.result("command", {"command": "session.open", "params": {"path": copy}})
        session = conn.result("session.inspect")
        if session["name"] != THAI_NAME or track_names(conn) != ["kept"]:
            raise Failure(f"the reopened copy is {session['name']!r} with tracks {track_names(conn)}")
        quit_normally(again)
    step(again, second)
    again.remove_config()
    print("ok: a session with a 100-letter Thai name kept its copy")


def recovery(executable, ffmpeg):
    home = tempfile.mkdtemp(prefix="wavelark-recovery-home-")
    # The dialogs propose their paths under the home folder.
    os.environ["HOME"] = home
    original = os.path.join(home, "Song", "Song.wlark")
    chosen = os.path.join(home, "Chosen", "Song.wlark")
    shots = os.environ.get("WAVELARK_SHOTS")

    # Run 1: a saved session, changed, ended by a signal.
    program = Program(executable)
    config = program.config

    def first():
        conn = program.conn
        conn.result("command", {"command": "track.new", "params": {"count": 1}})
        rename_first_track(conn, "saved in run 1")
        conn.result("command", {"command": "session.save_as", "params": {"path": original}})
        rename_first_track(conn, "work of run 1")
        terminate(program)
        if documents(config) != [os.path.join(config, "Autosave", "Song.wlark")]:
            raise Failure(f"autosave copies {documents(config)}")
    step(program, first)
    copy = documents(config)[0]
    with open(copy, "rb") as f:
        copy_bytes = f.read()

    # Run 2: the offered copy, opened, changed and saved where the user says.
    second = Program(executable, config=config)
    shot_folder = shots or config

    def run_second():
        conn = second.conn
        status = conn.result("ui.inspect")["status"]
        if copy not in status or "File > Open" not in status:
            raise Failure(f"the start does not offer the copy: {status!r}")
        opened = conn.result("command", {"command": "session.open", "params": {"path": copy}})
        if opened.get("recovered_from") != original:
            raise Failure(f"session.open answered {opened}")
        if conn.result("session.inspect").get("path") is not None:
            raise Failure("the opened copy has a path of its own: a save would go into the Autosave folder")
        status = conn.result("ui.inspect")["status"]
        if "Opened an autosaved copy of " + original not in status:
            raise Failure(f"the status line after the open is {status!r}")
        if track_names(conn) != ["work of run 1"]:
            raise Failure(f"the copy holds tracks {track_names(conn)}")
        rename_first_track(conn, "work saved in run 2")

        pointer = second.keyboard()
        pointer.chord("s", ("Control_L",))
        record = wait_for(lambda: conn.result("ui.inspect").get("dialog_record"), "the dialog after Ctrl+S")
        if conn.result("ui.inspect")["dialog"] != "path" or record.get("path") != original:
            raise Failure(f"Ctrl+S opened {conn.result('ui.inspect')['dialog']!r} proposing {record.get('path')!r}")
        field = second.settled_text_field()
        # The proposed path is drawn in the field: text pixels unlike the field's own colour.
        image = kept_screenshot(conn, ffmpeg, os.path.join(shot_folder, "recovery_save_as.png"))
        x, y, w, h = field["rect"]
        pixels = [image.pixel(px, py) for py in range(int(y) + 2, int(y + h) - 2) for px in range(int(x) + 2, int(x + w) - 2)]
        ground = max(set(pixels), key=pixels.count)
        marks = sum(1 for p in pixels if sum(abs(a - b) for a, b in zip(p, ground)) > 150)
        if marks < 40:
            raise Failure(f"the path field at {field['rect']} shows no text ({marks} text pixels)")
        path_dialog_answer(second, pointer, chosen)
        wait_for(lambda: os.path.isfile(chosen), f"the session saved at {chosen}")
        wait_for(lambda: conn.result("ui.inspect")["dialog"] is None, "the dialog closed")
        if conn.result("session.inspect").get("path") != chosen:
            raise Failure(f"the session's path after the save is {conn.result('session.inspect').get('path')!r}")
        quit_normally(second)
    step(second, run_second)

    # Run 3: the copy is offered no more; the original, worked on past an
    # autosave, then a normal end.
    third = Program(executable, config=config)

    def run_third():
        conn = third.conn
        status = conn.result("ui.inspect")["status"]
        if "autosaved cop" in status:
            raise Failure(f"the start still offers a copy whose work was saved: {status!r}")
        conn.result("command", {"command": "session.open", "params": {"path": original}})
        if track_names(conn) != ["saved in run 1"]:
            raise Failure(f"the original holds tracks {track_names(conn)}")
        rename_first_track(conn, "work of run 3")
        before = set(documents(config))
        wait_for(lambda: set(documents(config)) - before, "the periodic autosave of run 3",
                 within=AUTOSAVE_SECONDS + WAIT_SECONDS)
        quit_normally(third)
    step(third, run_third)

    try:
        saved = read_json(chosen)
        names = [t.get("name") for t in saved.get("tracks", [])]
        if "work saved in run 2" not in names:
            raise Failure(f"the file the user chose holds tracks {names}")
        with open(copy, "rb") as f:
            if f.read() != copy_bytes:
                raise Failure("the copy the user opened was changed")
        if os.path.exists(os.path.join(config, "Autosave", "Backups")):
            raise Failure("a user save wrote into the Autosave folder")
        originals = [t.get("name") for t in read_json(original).get("tracks", [])]
        if originals != ["saved in run 1"]:
            raise Failure(f"the original session holds tracks {originals}")
    except Failure as e:
        third.fail(str(e), running=False)
    third.remove_config()
    print("ok: the work saved from a recovered copy stayed where the user saved it")


def main():
    long_thai_name(sys.argv[1])
    recovery(sys.argv[1], sys.argv[2])
    print("ok")


if __name__ == "__main__":
    main()
