#!/usr/bin/env python3
"""A plug-in whose latency follows its parameter, in the real program under
Xvfb: our test modules of both formats ("Tovrin Test Moving Latency": 1 s
at first, as a framework's example is, set to 12000 frames here), CLAP and
VST3 inserts on a track holding a click at 0.5 s. A bounce must hold the
click at 0.5 s: compensated by the figure the plug-in has now (the old
figure put it 0.75 s early, out of the bounce); the same after the session
is saved, the program ended and the session opened again by a new start. The CLAP row reads "Latency" (its module path
is "/") with the plug-in's own "12000 samples". All of it twice: with the
audio side and without it (--no-audio), where nothing but the render itself
runs the plug-ins; a third insert, the VST3 module's quiet class, never
announces its latency (a framework that tells only its controller), and a
fourth, its busy class, also returns at once from a call without frames,
its values unread (as that framework does). A second change, 0.125 s, is
bounced at once, with no wait between the change and the bounce.

usage: plugin_latency_window_test.py WAVELARK CLAP_TEST_PLUGINS VST3_TEST_PLUGINS
"""
import os
import sys
import tempfile

sys.dont_write_bytecode = True
from wavelark_control import Failure, Program, wait_for, wav_left, write_click_wav

CLICK_AT = 24000
CLAP_ID = "clap:tovrin.test.moving-latency"
VST3_ID = "vst3:1A7E0C11000000060000000000000001"
QUIET_ID = "vst3:1A7E0C11000000060000000000000002"
BUSY_ID = "vst3:1A7E0C11000000060000000000000003"
PLUGINS = (CLAP_ID, VST3_ID, QUIET_ID, BUSY_ID)


def click_positions(path):
    """The frames of the bounce's left channel that are not silent."""
    return [i for i, v in enumerate(wav_left(path)) if abs(v) > 100]


def bounce(conn, folder, name):
    path = os.path.join(folder, name)
    conn.result("engine.execute", {"command": "file.bounce_mix",
                                   "params": {"path": path, "bit_depth": 16, "dither": False,
                                              "start": 0, "end": 60000}})
    return click_positions(path)


def set_latency(conn, track, frames):
    for slot in range(len(PLUGINS)):
        conn.result("engine.execute", {"command": "mix.insert_param",
                                       "params": {"track": track, "slot": slot, "param": "1", "value": frames}})


def text_cells(conn):
    return {cell["text"] for cell in conn.result("ui.inspect").get("text_cells", [])}


def run(wavelark, home, audio):
    click = os.path.join(home, "click.wav")
    write_click_wav(click, 60000, CLICK_AT)
    session_path = os.path.join(home, f"latency-{audio}.wlark")
    side = "with" if audio else "without"

    program = Program(wavelark, audio=audio)
    conn = program.conn
    with program.checked():
        conn.result("engine.execute", {"command": "file.import_audio", "params": {"path": click}})
        track = conn.result("session.inspect")["tracks"][0]["id"]
        if bounce(conn, home, "dry.wav") != [CLICK_AT]:
            raise Failure("the dry bounce does not hold the click at 0.5 s")
        for slot, plugin in enumerate(PLUGINS):
            conn.result("engine.execute", {"command": "mix.insert",
                                           "params": {"track": track, "slot": slot, "plugin": plugin}})
        set_latency(conn, track, 12000)
        conn.result("command", {"command": "ui.set", "params": {"plugin_windows": [[track, 0]]}})
        # The plug-in's own texts come from the instance the audio side holds.
        wanted = {"Latency", "12000 samples"} if audio else {"Latency"}
        wait_for(lambda: wanted <= text_cells(conn), f"the CLAP row reading {' and '.join(sorted(wanted))}")
        if any(t.startswith("//") for t in text_cells(conn)):
            raise Failure("a row still reads with slashes")
        got = bounce(conn, home, "wet.wav")
        if got != [CLICK_AT]:
            raise Failure(f"{side} the audio side, the bounce through the plug-ins holds the click at {got}, "
                          f"not {CLICK_AT}")
        set_latency(conn, track, 6000)
        got = bounce(conn, home, "moved.wav")
        if got != [CLICK_AT]:
            raise Failure(f"{side} the audio side, a bounce right after a change holds the click at {got}, "
                          f"not {CLICK_AT}")
        conn.result("engine.execute", {"command": "session.save_as", "params": {"path": session_path}})

    # A new start opens the saved session: the plug-ins come back from their
    # stored state and values, with their latency.
    program = Program(wavelark, audio=audio)
    conn = program.conn
    with program.checked():
        opened = conn.result("engine.execute", {"command": "session.open", "params": {"path": session_path}})
        if opened.get("missing"):
            raise Failure(f"the reopened session misses {opened['missing']}")
        inserts = conn.result("session.inspect", {"detail": "full"})["tracks"][0]["inserts"]
        if [i["plugin"] for i in inserts[:len(PLUGINS)]] != list(PLUGINS):
            raise Failure(f"the reopened inserts: {inserts}")
        got = bounce(conn, home, "reopened.wav")
        if got != [CLICK_AT]:
            raise Failure(f"{side} the audio side, after reopening, the bounce holds the click at {got}, "
                          f"not {CLICK_AT}")


def main():
    wavelark, clap_dir, vst3_dir = sys.argv[1:4]
    home = tempfile.mkdtemp(prefix="wavelark-plugin-latency-")
    # Only the moving-latency modules: the test folders' crashing ones stay out.
    for fmt, source in (("clap", clap_dir), ("vst3", vst3_dir)):
        os.makedirs(os.path.join(home, fmt))
        os.symlink(os.path.abspath(os.path.join(source, f"moving_latency.{fmt}")), os.path.join(home, fmt, f"moving_latency.{fmt}"))
    os.environ["HOME"] = home
    os.environ["CLAP_PATH"] = os.path.join(home, "clap")
    os.environ["VST3_PATH"] = os.path.join(home, "vst3")
    os.environ["WAVELARK_PLUGIN_DEFAULT_PATHS"] = ""
    for audio in (True, False):
        run(wavelark, home, audio)
    print("plugin latency window test: ok")


if __name__ == "__main__":
    main()
