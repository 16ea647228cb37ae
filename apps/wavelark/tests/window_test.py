#!/usr/bin/env python3
"""Drives the real program in a window (under Xvfb) over its control connection.

usage: window_test.py WAVELARK [--keys-pending] [--screenshot-pending]

The flags stand for interface parts that a build may not have yet (the
keyboard set, ui.screenshot): their requests are still sent, but only the
rest is checked.
"""
import base64
import json
import os
import select
import socket
import struct
import subprocess
import sys
import tempfile
import time


def fail(message, proc=None, err_path=None):
    print("FAIL:", message)
    if proc is not None and proc.poll() is None:
        proc.kill()
    if err_path and os.path.exists(err_path):
        print("---- program's standard error ----")
        print(open(err_path, encoding="utf-8", errors="replace").read()[-4000:])
    sys.exit(1)


def read_port(proc, deadline):
    buffer = b""
    while time.time() < deadline:
        ready, _, _ = select.select([proc.stdout], [], [], 0.5)
        if ready:
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                return None
            buffer += chunk
            for line in buffer.split(b"\n"):
                if line.startswith(b"WAVELARK_CONTROL_PORT="):
                    return int(line.split(b"=", 1)[1])
        if proc.poll() is not None:
            return None
    return None


class Connection:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.file = self.sock.makefile("rwb")
        self.next_id = 1

    def call(self, method, params=None):
        request = {"id": self.next_id, "method": method}
        if params is not None:
            request["params"] = params
        self.next_id += 1
        self.file.write(json.dumps(request).encode() + b"\n")
        self.file.flush()
        line = self.file.readline()
        if not line:
            raise RuntimeError(f"connection closed after {method}")
        reply = json.loads(line)
        if reply.get("id") != request["id"]:
            raise RuntimeError(f"reply for another request: {line!r}")
        return reply


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", data[16:24])


def main():
    program = sys.argv[1]
    keys_pending = "--keys-pending" in sys.argv
    screenshot_pending = "--screenshot-pending" in sys.argv
    config = tempfile.mkdtemp(prefix="wavelark-window-test-")
    err_path = os.path.join(config, "stderr.txt")
    env = dict(os.environ, WAVELARK_CONFIG_DIR=config)
    env.pop("WAVELARK_NO_PREFS", None)
    with open(err_path, "wb") as err:
        proc = subprocess.Popen([program, "--control", "0", "--no-audio"], stdout=subprocess.PIPE, stderr=err, env=env)
    port = read_port(proc, time.time() + 60)
    if port is None:
        fail("no WAVELARK_CONTROL_PORT line", proc, err_path)
    conn = Connection(port)

    commands = conn.call("engine.commands")
    if not commands.get("ok") or not isinstance(commands.get("result"), list) or not commands["result"]:
        fail(f"engine.commands: {str(commands)[:300]}", proc, err_path)

    key = conn.call("ui.key", {"key": "Digit2", "alt": True})
    if not key.get("ok"):
        fail(f"ui.key: {key}", proc, err_path)
    window = None
    for _ in range(20):  # the key plays on the frames that follow
        inspect = conn.call("ui.inspect")
        if not inspect.get("ok"):
            fail(f"ui.inspect: {inspect}", proc, err_path)
        window = inspect["result"]["ui"]["window"]
        if window == "Mix":
            break
        time.sleep(0.05)
    if window != "Mix" and not keys_pending:
        fail(f"Alt+2 left the window at {window!r}", proc, err_path)
    size = inspect["result"]["window_size"]

    shot = conn.call("ui.screenshot")
    if not screenshot_pending:
        if not shot.get("ok"):
            fail(f"ui.screenshot: {str(shot)[:300]}", proc, err_path)
        result = shot["result"]
        data = base64.b64decode(result["png_base64"])
        dims = png_size(data)
        if dims is None or list(dims) != [int(size[0]), int(size[1])]:
            fail(f"screenshot of size {dims}, window {size}", proc, err_path)
        if [result["width"], result["height"]] != list(dims):
            fail(f"screenshot reports {result['width']}x{result['height']}, PNG is {dims}", proc, err_path)

    quit_reply = conn.call("app.quit")
    if not quit_reply.get("ok"):
        fail(f"app.quit: {quit_reply}", proc, err_path)
    try:
        code = proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        fail("the program did not end after app.quit", proc, err_path)
    if code != 0:
        fail(f"exit code {code}", None, err_path)
    ui_json = os.path.join(config, "ui.json")
    if not os.path.exists(ui_json):
        fail("no ui.json written", None, err_path)
    state = json.load(open(ui_json, encoding="utf-8"))
    if "docking" not in state or "window" not in state:
        fail("ui.json lacks its members", None, err_path)
    if not keys_pending and state["window"] != "Mix":
        fail(f"ui.json window {state['window']!r}", None, err_path)
    print("ok")


if __name__ == "__main__":
    main()
