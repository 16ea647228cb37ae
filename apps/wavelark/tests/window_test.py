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
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, Program, png_rgba_pixel, png_size, wait_for


def main():
    keys_pending = "--keys-pending" in sys.argv
    screenshot_pending = "--screenshot-pending" in sys.argv
    program = Program(sys.argv[1])
    conn, config = program.conn, program.config

    def fail(message, running=True):
        program.fail(message, running)

    commands = conn.call("engine.commands")
    if not commands.get("ok") or not isinstance(commands.get("result"), list) or not commands["result"]:
        fail(f"engine.commands: {str(commands)[:300]}")

    key = conn.call("ui.key", {"key": "Digit2", "alt": True})
    if not key.get("ok"):
        fail(f"ui.key: {key}")
    def window_is_mix():  # the key plays on the frames that follow
        inspect = conn.call("ui.inspect")
        if not inspect.get("ok"):
            fail(f"ui.inspect: {inspect}")
        return inspect if inspect["result"]["ui"]["window"] == "Mix" else None

    if keys_pending:
        inspect = conn.call("ui.inspect")
    else:
        try:
            inspect = wait_for(window_is_mix, "Alt+2 to show the Mix window")
        except Failure:
            fail(f"Alt+2 left the window at {conn.call('ui.inspect')['result']['ui']['window']!r}")
    size = inspect["result"]["window_size"]

    shot = conn.call("ui.screenshot")
    if not screenshot_pending:
        if not shot.get("ok"):
            fail(f"ui.screenshot: {str(shot)[:300]}")
        result = shot["result"]
        data = base64.b64decode(result["png_base64"])
        dims = png_size(data)
        if dims is None or list(dims) != [int(size[0]), int(size[1])]:
            fail(f"screenshot of size {dims}, window {size}")
        if [result["width"], result["height"]] != list(dims):
            fail(f"screenshot reports {result['width']}x{result['height']}, PNG is {dims}")
        # The status strip runs along the bottom in the dark theme's panel fill.
        strip = png_rgba_pixel(data, dims[0] - 8, dims[1] - 12)
        if strip != (0x23, 0x23, 0x23):
            fail(f"status strip pixel {strip}, expected the dark panel fill")

    code = program.quit()
    if code != 0:
        fail(f"exit code {code}", running=False)
    ui_json = os.path.join(config, "ui.json")
    if not os.path.exists(ui_json):
        fail("no ui.json written", running=False)
    state = json.load(open(ui_json, encoding="utf-8"))
    if "docking" not in state or "window" not in state:
        fail("ui.json lacks its members", running=False)
    if not keys_pending and state["window"] != "Mix":
        fail(f"ui.json window {state['window']!r}", running=False)
    print("ok")


if __name__ == "__main__":
    main()
