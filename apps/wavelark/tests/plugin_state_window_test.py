#!/usr/bin/env python3
"""Plug-ins' own values and states in the real program under Xvfb, with our
test modules:

- a VST3 whose controller starts where its component is (1.0, 0 dB) and not
  at its declared default (0.5, -6.02 dB), as the format's gain example does:
  a new insert stores 1.0 (the engine's state), its row shows the plug-in's
  own "0.00 dB", a bounce keeps the click's level and the saved session
  holds 1.0;
- a CLAP gain whose editor turns the polarity over with a right click, a
  change of its state alone (no parameter): a bounce, a track commit and a
  track bounce all hear it (each checked in a bounce of what it made), and
  a save stores the state the plug-in has now, in the file and in the
  engine's session.

usage: plugin_state_window_test.py WAVELARK CLAP_TEST_PLUGINS VST3_TEST_PLUGINS
"""
import base64
import ctypes
import json
import os
import struct
import sys
import tempfile

sys.dont_write_bytecode = True
from clap_editor_window_test import Screen
from wavelark_control import Failure, Program, wait_for, wav_left, write_click_wav

OWN_VALUES = "vst3:0A6A1200000000080000000000000001"
GAIN = "clap:tovrin.test.gain"
CLICK_AT = 24000
LEVEL = 16000


class XButtonEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong), ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("x_root", ctypes.c_int), ("y_root", ctypes.c_int), ("state", ctypes.c_uint),
                ("button", ctypes.c_uint), ("same_screen", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("xbutton", XButtonEvent), ("pad", ctypes.c_long * 24)]


class Editors(Screen):
    """The screen's windows by name, and a right click sent to one."""

    def __init__(self):
        super().__init__(None)
        self.x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                        ctypes.POINTER(XEvent)]

    def named(self, wanted):
        return next((w[0] for w in self.windows() if w[1] == wanted), None)

    def right_click(self, window):
        e = XEvent()
        e.xbutton = XButtonEvent(4, 0, 1, self.display, window, self.root, 0, 0, 40, 40, 40, 40, 0, 3, 1)
        self.x11.XSendEvent(self.display, window, 0, 1 << 2, ctypes.byref(e))  # ButtonPress, ButtonPressMask
        self.x11.XSync(self.display, 0)


def text_cells(conn):
    return {cell["text"] for cell in conn.result("ui.inspect").get("text_cells", [])}


def text_cell(conn, text):
    for cell in conn.result("ui.inspect").get("text_cells", []):
        if cell["text"] == text:
            x, y, w, h = cell["cell"]
            return (x + w / 2, y + h / 2)
    return None


def bounce_click(conn, folder, name):
    """The click's sample in a bounce of the mix (0 when it is not there)."""
    path = os.path.join(folder, name)
    conn.result("engine.execute", {"command": "file.bounce_mix",
                                   "params": {"path": path, "bit_depth": 16, "dither": False,
                                              "start": 0, "end": 48000}})
    return wav_left(path)[CLICK_AT]


def saved_insert(path, track):
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    for t in document["tracks"]:
        if t["id"] == track:
            return t["mixer"]["inserts"][0]
    raise Failure(f"no track {track} in {path}")


def own_values(wavelark, home, click):
    program = Program(wavelark, audio=True)
    conn = program.conn
    with program.checked():
        conn.result("engine.execute", {"command": "file.import_audio", "params": {"path": click}})
        track = conn.result("session.inspect")["tracks"][0]["id"]
        conn.result("engine.execute", {"command": "mix.insert",
                                       "params": {"track": track, "slot": 0, "plugin": OWN_VALUES}})
        stored = conn.result("session.inspect", {"detail": "full"})["tracks"][0]["inserts"][0]["params"]
        if stored != {"1": 1.0}:
            raise Failure(f"the new insert stores {stored}, not where the controller has it (1.0)")
        conn.result("command", {"command": "ui.set", "params": {"plugin_windows": [[track, 0]]}})
        wait_for(lambda: {"Gain", "0.00 dB"} <= text_cells(conn), "the row reading Gain and the plug-in's 0.00 dB")
        got = bounce_click(conn, home, "own.wav")
        if abs(got - LEVEL) > 2:
            raise Failure(f"the bounce holds the click at {got}, not {LEVEL} (0 dB)")
        path = os.path.join(home, "own.wlark")
        conn.result("engine.execute", {"command": "session.save_as", "params": {"path": path}})
        if saved_insert(path, track)["params"] != {"1": 1.0}:
            raise Failure(f"the saved insert: {saved_insert(path, track)}")


def state_from_the_editor(wavelark, home, click):
    editors = Editors()
    program = Program(wavelark, audio=True)
    conn = program.conn
    with program.checked():
        conn.result("engine.execute", {"command": "file.import_audio", "params": {"path": click}})
        track = conn.result("session.inspect")["tracks"][0]["id"]
        conn.result("engine.execute", {"command": "mix.insert", "params": {"track": track, "slot": 0, "plugin": GAIN}})
        if bounce_click(conn, home, "upright.wav") < LEVEL - 2:
            raise Failure("the click before the editor's right click is not upright")
        conn.result("command", {"command": "ui.set", "params": {"plugin_windows": [[track, 0]]}})
        bx, by = wait_for(lambda: text_cell(conn, "Open Plugin Editor"), "the Open Plugin Editor button")
        conn.result("ui.click", {"x": bx, "y": by})
        window = wait_for(lambda: editors.named("Tovrin Test Gain"), "the gain's editor window")
        editors.right_click(window)
        # The plug-in takes the click on its own thread: bounces until it is heard.
        wait_for(lambda: bounce_click(conn, home, "inverted.wav") < -(LEVEL - 2), "a bounce hearing the polarity turned")
        for command in ("track.commit", "track.bounce"):
            made = conn.result("engine.execute", {"command": command, "params": {"tracks": [track]}})
            if len(made["tracks"]) != 1:
                raise Failure(f"{command}: {made}")
            # The committed track is all the mix holds now.
            got = bounce_click(conn, home, f"{command}.wav")
            if got > -(LEVEL - 2):
                raise Failure(f"{command} rendered the click at {got}: the plug-in's state was not heard")
            conn.result("engine.execute", {"command": "edit.undo", "params": {}})
        path = os.path.join(home, "state.wlark")
        conn.result("engine.execute", {"command": "session.save_as", "params": {"path": path}})
        want = base64.b64encode(struct.pack("<f", 0.0) + b"\x01").decode()
        if saved_insert(path, track).get("state") != want:
            raise Failure(f"the saved state: {saved_insert(path, track).get('state')}, not {want}")
        # The session the save left in the engine holds it too: a copy saved
        # with the audio side gone quiet (the editor closed) keeps it.
        copy = os.path.join(home, "copy.wlark")
        conn.result("engine.execute", {"command": "session.save_copy", "params": {"path": copy}})
        if saved_insert(copy, track).get("state") != want:
            raise Failure(f"the copy's state: {saved_insert(copy, track).get('state')}, not {want}")
        bx, by = wait_for(lambda: text_cell(conn, "Close Plugin Editor"), "the Close Plugin Editor button")
        conn.result("ui.click", {"x": bx, "y": by})


def main():
    wavelark, clap_dir, vst3_dir = sys.argv[1:4]
    home = tempfile.mkdtemp(prefix="wavelark-plugin-state-")
    for fmt, source, name in (("clap", clap_dir, "gain"), ("vst3", vst3_dir, "own_values")):
        os.makedirs(os.path.join(home, fmt))
        os.symlink(os.path.abspath(os.path.join(source, f"{name}.{fmt}")), os.path.join(home, fmt, f"{name}.{fmt}"))
    os.environ.update(HOME=home, CLAP_PATH=os.path.join(home, "clap"), VST3_PATH=os.path.join(home, "vst3"),
                      WAVELARK_PLUGIN_DEFAULT_PATHS="")
    click = os.path.join(home, "click.wav")
    write_click_wav(click, 48000, CLICK_AT, level=LEVEL)
    own_values(wavelark, home, click)
    state_from_the_editor(wavelark, home, click)
    print("plugin state window test: ok")


if __name__ == "__main__":
    main()
