#!/usr/bin/env python3
"""Quitting while a plug-in's restart is pending ends with 0 every time: a
session holding our CLAP module that answers every reset with a restart
request (as framework-built wrappers do) is opened, the transport started
or stopped and the program asked to quit in the same frame, so the audio
side lends the plug-in to the interface thread for its restart while the
program ends. The plug-in is destroyed once per creation, never restarted
after the audio side that owned it went.

usage: plugin_restart_quit_test.py WAVELARK RESTARTS_CLAP
"""
import json
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True
from wavelark_control import Failure, Program, wait_for

PLUGIN = "clap:tovrin.test.restarts"
QUITS = 8


def quit_right_after(program, command):
    """Sends `command` and app.quit together, so both are answered in one
    frame and the transport request is the last thing the frame does."""
    conn = program.conn
    for i, (method, params) in enumerate((("engine.execute", {"command": command, "params": {}}),
                                          ("app.quit", None))):
        request = {"id": 1000 + i, "method": method}
        if params is not None:
            request["params"] = params
        conn.file.write(json.dumps(request).encode() + b"\n")
    conn.file.flush()
    for _ in range(2):
        line = conn.file.readline()
        if not line:
            break
        reply = json.loads(line)
        if not reply.get("ok"):
            program.fail(f"{reply}")
    try:
        return program.proc.wait(timeout=120)
    except Exception:
        program.fail("the program did not end after app.quit")


def resets_in(log):
    if not os.path.exists(log):
        return 0
    return open(log, encoding="utf-8").read().splitlines().count("reset")


def play_until_reset(program, log):
    """Plays until the audio side has reset the plug-in (so a restart is
    pending): a play that reaches the audio side before the plug-in made
    for the opened session has is no reset there, as a loaded machine may
    have it, so the transport is stopped and started again until one is."""
    conn = program.conn
    resets = resets_in(log)

    def reset_seen():
        if resets_in(log) > resets:
            return True
        for command in ("transport.stop", "transport.play"):
            conn.result("engine.execute", {"command": command, "params": {}})
        program.wait_frames()
        return resets_in(log) > resets
    conn.result("engine.execute", {"command": "transport.play", "params": {}})
    program.wait_frames()
    wait_for(reset_seen, "the plug-in's reset at the start of play")


def main():
    wavelark, module = sys.argv[1:3]
    root = tempfile.mkdtemp(prefix="wavelark-restart-quit-")
    for name in ("clap", "home"):
        os.makedirs(os.path.join(root, name))
    shutil.copy(module, os.path.join(root, "clap"))
    log = os.path.join(root, "plugin.log")
    os.environ.update(CLAP_PATH=os.path.join(root, "clap"), HOME=os.path.join(root, "home"),
                      WAVELARK_PLUGIN_DEFAULT_PATHS="", TOVRIN_TEST_PLUGIN_LOG=log)
    session = os.path.join(root, "restarts.wlark")
    config = None
    try:
        # The session is made once; every later start opens it, as a user would.
        program = Program(wavelark, audio=True)
        config = program.config
        conn = program.conn
        conn.result("engine.execute", {"command": "track.new", "params": {}})
        track = conn.result("session.inspect")["tracks"][0]["id"]
        conn.result("engine.execute", {"command": "mix.insert",
                                       "params": {"track": track, "slot": 0, "plugin": PLUGIN}})
        conn.result("engine.execute", {"command": "session.save_as", "params": {"path": session}})
        code = program.quit()
        if code != 0:
            program.fail(f"exit code {code} after making the session", running=False)

        for run in range(QUITS):
            program = Program(wavelark, audio=True, config=config)
            conn = program.conn
            opened = conn.result("engine.execute", {"command": "session.open", "params": {"path": session}})
            if opened.get("missing"):
                program.fail(f"the session misses {opened['missing']}")
            # The audio side makes the plug-in and plays a few blocks first.
            play_until_reset(program, log)
            code = quit_right_after(program, "transport.stop" if run % 2 else "transport.play")
            if code != 0:
                program.fail(f"run {run + 1} of {QUITS}: exit code {code}", running=False)
        lines = open(log, encoding="utf-8").read().splitlines()
        if lines.count("reset") < QUITS:
            raise Failure(f"the plug-in was reset {lines.count('reset')} times in {QUITS} runs")
    except Failure as e:
        print("FAIL:", e)
        sys.exit(1)
    finally:
        if config:
            shutil.rmtree(config, ignore_errors=True)
        shutil.rmtree(root, ignore_errors=True)
    print("plugin restart quit test: ok")


main()
