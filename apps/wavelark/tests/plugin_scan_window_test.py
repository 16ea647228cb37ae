#!/usr/bin/env python3
"""No plug-in scan holds the window. A session with a CLAP insert is saved;
a new start finds beside it a module whose entry does not return (until the
test lets it: the probe would wait its 30 s bound), so the first scan waits
in the probe. Meanwhile:

- session.open, asked at once, waits for the scan and answers after it
  with the session and its plug-in;
- a second control connection is answered, the status line shows the
  scan's progress, and a view switch is drawn (the screenshot changes);

and a rescan waits in the probe over the same module: it is answered when
the scan is done, the window answering and drawing meanwhile. Each check
is ordered by the answers' own times, not by how long anything takes.

usage: plugin_scan_window_test.py WAVELARK FFMPEG CLAP_TEST_PLUGINS CLAP_GATE_PLUGIN_DIR
"""
import base64
import os
import shutil
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
from wavelark_control import Connection, Failure, Image, Program, wait_for

GAIN = "clap:tovrin.test.gain"


class Asked:
    """A request answered on its own connection while the test goes on."""

    def __init__(self, port, method, params):
        self.reply = None
        self.error = None
        self.at = None  # when the answer came
        self.thread = threading.Thread(target=self.run, args=(port, method, params), daemon=True)
        self.thread.start()

    def run(self, port, method, params):
        try:
            self.reply = Connection(port).call(method, params)
        except Exception as e:  # noqa: BLE001 - reported by the test
            self.error = e
        self.at = time.monotonic()

    def answered(self):
        return self.at is not None


def shot(conn, ffmpeg):
    return Image(base64.b64decode(conn.result("ui.screenshot")["png_base64"]), ffmpeg)


def differs(a, b):
    return sum(a.pixel(x, y) != b.pixel(x, y) for y in range(40, a.height - 40, 9) for x in range(0, a.width, 9))


def answered_and_drawn(conn, ffmpeg, what):
    """Requests answered, the scan's progress in the status line, a view
    switch drawn; the time the last of them was answered."""
    def scanning():
        status = conn.result("ui.inspect")["status"]
        return status if status.startswith("Scanning") else None
    wait_for(scanning, f"{what}: the scan's progress in the status line")
    before = shot(conn, ffmpeg)
    conn.result("command", {"command": "window.toggle_mix_edit", "params": {}})
    wait_for(lambda: differs(shot(conn, ffmpeg), before) > 50, f"{what}: the view switch drawn")
    wait_for(scanning, f"{what}: the status line still showing the scan")
    return time.monotonic()


def while_waiting(conn, ffmpeg, asked, gate, what):
    wait_for(lambda: conn.result("ui.inspect")["waiting_for_scan"] >= 1, f"{what}: the request held for the scan")
    done = answered_and_drawn(conn, ffmpeg, what)
    kept = shot(conn, ffmpeg)
    with open(os.path.join(os.environ.get("WAVELARK_DIALOG_SHOTS") or os.path.dirname(gate),
                           f"plugin_scan_{what.replace(' ', '_')}.png"), "wb") as f:
        f.write(base64.b64decode(conn.result("ui.screenshot")["png_base64"]))
    if len({kept.pixel(x, kept.height - 10) for x in range(0, 400, 3)}) < 2:
        raise Failure(f"{what}: nothing drawn in the status line")
    open(gate, "w").close()  # the module's entry returns: the scan goes on
    wait_for(asked.answered, f"{what}: the held request answered")
    if asked.error or not asked.reply.get("ok"):
        raise Failure(f"{what}: {asked.error or asked.reply}")
    if not asked.at > done:
        raise Failure(f"{what}: answered before the window's own answers, not after the scan")
    return asked.reply["result"]


def main():
    wavelark, ffmpeg, test_plugins, gate_dir = sys.argv[1:5]
    root = tempfile.mkdtemp(prefix="wavelark-scan-window-")
    plugins = os.path.join(root, "clap")
    os.makedirs(plugins)
    os.makedirs(os.path.join(root, "home"))
    shutil.copy(os.path.join(test_plugins, "gain.clap"), plugins)
    gate = os.path.join(root, "gate")
    os.environ.update(CLAP_PATH=plugins, VST3_PATH=os.path.join(root, "none"), HOME=os.path.join(root, "home"),
                      WAVELARK_PLUGIN_DEFAULT_PATHS="", TOVRIN_TEST_GATE=gate)
    session_path = os.path.join(root, "gain.wlark")

    program = Program(wavelark)
    with program.checked():
        conn = program.conn
        conn.result("engine.execute", {"command": "track.new", "params": {}})
        track = conn.result("session.inspect")["tracks"][0]["id"]
        conn.result("engine.execute", {"command": "mix.insert", "params": {"track": track, "slot": 0, "plugin": GAIN}})
        conn.result("engine.execute", {"command": "session.save_as", "params": {"path": session_path}})

    # The new start: the module that waits sits beside the gain.
    shutil.copy(os.path.join(gate_dir, "gate.clap"), plugins)
    program = Program(wavelark)
    with program.checked():
        conn = program.conn
        port = conn.sock.getpeername()[1]
        opening = Asked(port, "engine.execute", {"command": "session.open", "params": {"path": session_path}})
        opened = while_waiting(conn, ffmpeg, opening, gate, "the first scan")
        if opened.get("missing"):
            raise Failure(f"the opened session misses {opened['missing']}")
        inserts = conn.result("session.inspect", {"detail": "full"})["tracks"][0]["inserts"]
        if not inserts or inserts[0]["plugin"] != GAIN:
            raise Failure(f"the opened session's inserts: {inserts}")

        os.remove(gate)
        rescan = Asked(port, "engine.execute", {"command": "engine.clap_plugins", "params": {"rescan": True}})
        rows = while_waiting(conn, ffmpeg, rescan, gate, "the rescan")
        if [row["id"] for row in rows] != [GAIN]:
            raise Failure(f"the rescanned list: {rows}")
    print("plugin scan window test: ok")


if __name__ == "__main__":
    main()
