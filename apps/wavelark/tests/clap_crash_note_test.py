#!/usr/bin/env python3
"""A CLAP plug-in that passes the scan and then ends the program, once when
it is created and once when it is activated. First run: a saved session using
it (and a plug-in no longer installed) is opened and the program dies, leaving the note of the call in its
settings folder. Second run, same settings folder: the session opens with
that insert bypassed, both listed in session.open's answer and the status line, the program goes on drawing and quits with exit code 0.

usage: clap_crash_note_test.py WAVELARK ABORTING_PLUGINS_DIR
"""
import json
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True
from wavelark_control import Failure, Program, wait_for

NOTE = "plugin-call.note"
HELD = "plugins-held.txt"


def first_run(executable, config, session_path, plugin_id):
    program = Program(executable, audio=True, config=config)
    conn = program.conn
    try:
        conn.result("engine.execute", {"command": "track.new", "params": {}})
        track = conn.result("session.inspect")["tracks"][0]["id"]
        conn.result("engine.execute", {"command": "mix.insert",
                                       "params": {"track": track, "slot": 0, "plugin": "gain"}})
        conn.result("engine.execute", {"command": "session.save", "params": {"path": session_path}})
        # The session as a user's would be once the plug-in is on it.
        with open(session_path, encoding="utf-8") as f:
            document = json.load(f)
        inserts = document["tracks"][0]["mixer"]["inserts"]
        if not inserts or inserts[0] is None or inserts[0]["plugin"] != "gain":
            raise Failure(f"saved inserts: {inserts}")
        inserts[0]["plugin"] = plugin_id
        inserts[0]["params"] = {"1": 0.5}
        # And one that is no longer installed at all.
        inserts[1] = dict(inserts[0], plugin="clap:tovrin.test.gone")
        with open(session_path, "w", encoding="utf-8") as f:
            json.dump(document, f)
        try:
            conn.call("engine.execute", {"command": "session.open", "params": {"path": session_path}})
            program.frame()
            program.wait_frames(30)
        except (RuntimeError, OSError, ValueError):
            pass  # the connection went with the program
        try:
            code = program.proc.wait(timeout=60)
        except Exception:
            raise Failure("the plug-in did not end the first run")
        if code == 0:
            raise Failure("the first run ended with exit code 0")
    except Failure as e:
        program.fail(str(e))
    note = os.path.join(config, NOTE)
    if not os.path.exists(note) or plugin_id not in open(note, encoding="utf-8").read().split("\n"):
        program.fail(f"no note naming {plugin_id} in the settings folder: {os.listdir(config)}", running=False)


def second_run(executable, config, session_path, plugin_id):
    program = Program(executable, audio=True, config=config)
    conn = program.conn
    keep = True
    try:
        # (The status line names it at start too, beside the first scan's report.)
        if os.path.exists(os.path.join(config, NOTE)):
            raise Failure("the note is still there after the start")
        opened = conn.result("engine.execute", {"command": "session.open", "params": {"path": session_path}})
        entries = [f"{plugin_id} (plug-in that ended the last run: bypassed until the plug-ins are rescanned)",
                   "clap:tovrin.test.gone (plug-in not installed)"]
        if opened.get("missing") != entries or opened.get("tracks") != 1:
            raise Failure(f"session.open: {opened}")
        inserts = conn.result("session.inspect", {"detail": "full"})["tracks"][0]["inserts"]
        insert = inserts[0]
        if insert.get("plugin") != plugin_id or insert.get("bypass") is not True:
            raise Failure(f"the insert after opening: {insert}")
        if inserts[1].get("plugin") != "clap:tovrin.test.gone" or inserts[1].get("bypass"):
            raise Failure(f"the missing insert after opening: {inserts[1]}")
        if insert.get("params", {}).get("1") != 0.5:
            raise Failure(f"the insert's parameters: {insert}")
        status = conn.result("ui.inspect")["status"]
        if "ended the last run" not in status or "Bypassed" not in status or \
                "Plugin not installed: tovrin.test.gone" not in status:
            raise Failure(f"status line after opening: {status!r}")
        program.wait_frames(10)  # slots drawn, playback synced: nothing creates it
        code = program.quit()
        if code != 0:
            program.fail(f"exit code {code}", running=False)
        held = open(os.path.join(config, HELD), encoding="utf-8").read().split("\n")
        if plugin_id not in held:
            raise Failure(f"held list: {held}")
        keep = False
    except (Failure, KeyError, TypeError, IndexError, OSError) as e:
        program.fail(f"{type(e).__name__}: {e}")
    finally:
        if not keep:
            program.remove_config()


def main():
    executable, built = sys.argv[1], sys.argv[2]
    for stage in ("init", "activate"):
        plugins = tempfile.mkdtemp(prefix="wavelark-crash-note-")
        shutil.copy(os.path.join(built, f"aborts_{stage}.clap"), plugins)
        os.environ["CLAP_PATH"] = plugins
        os.environ["WAVELARK_PLUGIN_DEFAULT_PATHS"] = plugins
        os.environ["HOME"] = plugins  # no $HOME/.clap
        config = tempfile.mkdtemp(prefix="wavelark-crash-note-settings-")
        session_path = os.path.join(plugins, "Song.wlark")
        plugin_id = f"clap:tovrin.test.aborts-{stage}"
        first_run(executable, config, session_path, plugin_id)
        second_run(executable, config, session_path, plugin_id)
        shutil.rmtree(plugins, ignore_errors=True)
        print(f"{stage}: ok")
    print("clap crash note test: ok")


if __name__ == "__main__":
    main()
