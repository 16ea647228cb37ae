#!/usr/bin/env python3
"""The dialog host and the floating windows of the real program (under
Xvfb), with the X server's own keyboard and pointer (XTEST): after
`track.new`, File > Close Session opens the unsaved-changes modal over the
dimmed window and a real Escape closes it with the track kept; "DarurOvido >
Other > Gain" opens a 360-wide offline effect window that a real click on its
close button closes; of two plug-in windows, the one over an empty slot is
forgotten and the other is drawn 340 x 420 at (width - 380, 120); the
product name is grey (#6D6D6D) at the menu bar's right end. The screenshot
with the modal open is written as dialog_modal.png to $WAVELARK_DIALOG_SHOTS
(else the settings folder, kept when the test fails).

usage: dialog_window_test.py WAVELARK FFMPEG
"""
import base64
import os
import sys

sys.dont_write_bytecode = True
from wavelark_control import Failure, Image, Program, RealPointer, wait_for

PRODUCT_GREY = (0x6D, 0x6D, 0x6D)


def window_named(conn, suffix):
    for w in conn.result("ui.inspect")["windows"]:
        if w["name"].endswith(suffix):
            return w
    return None


def screenshot(conn, ffmpeg):
    png = base64.b64decode(conn.result("ui.screenshot")["png_base64"])
    return png, Image(png, ffmpeg)


def main():
    program = Program(sys.argv[1])
    ffmpeg = sys.argv[2]
    conn = program.conn
    with program.checked():
        inspect = wait_for(lambda: conn.result("ui.inspect")["menus"]["bar"] and conn.result("ui.inspect"),
                           "the menu bar's entries")
        width, height = inspect["window_size"]
        bar = {e["label"]: e for e in inspect["menus"]["bar"]}
        conn.result("engine.execute", {"command": "track.new", "params": {"count": 1}})
        tracks = len(conn.result("session.inspect")["tracks"])
        program.wait_frames()

        # The bar's right end: the product name in its grey.
        _, before = screenshot(conn, ffmpeg)
        right = [before.pixel(x, y) for y in range(2, 20) for x in range(int(width) - 160, int(width))]
        if not any(all(abs(c - g) <= 6 for c, g in zip(p, PRODUCT_GREY)) for p in right):
            program.fail("no #6D6D6D text at the menu bar's right end")

        answer = conn.result("ui.menu.invoke", {"path": "File > Close Session", "id": "session.close"})
        if answer.get("dialog") != "save_changes":
            program.fail(f"session.close answered {answer}")
        modal = wait_for(lambda: window_named(conn, "###dialog-modal"), "the unsaved-changes modal")
        png, shot = screenshot(conn, ffmpeg)
        with open(os.path.join(os.environ.get("WAVELARK_DIALOG_SHOTS", program.config), "dialog_modal.png"),
                  "wb") as f:
            f.write(png)
        # Outside the modal the window is dimmed: the light bar is not what it was.
        bx, by = bar["Edit"]["rect"][0] + bar["Edit"]["rect"][2] + 200, 3
        if shot.pixel(bx, by) == before.pixel(bx, by):
            program.fail(f"the bar at ({bx}, {by}) is not dimmed under the modal: {shot.pixel(bx, by)}")
        mx, my, mw, mh = modal["rect"]
        if not (mx > 0 and my > 0 and mx + mw < width and my + mh < height):
            program.fail(f"the modal is not inside the window: {modal['rect']}")

        pointer = RealPointer.open((width, height), program.wait_frames)
        if pointer is None:
            program.fail("libXtst is not available")
        pointer.play(["focus", "escape", "escape up"])
        wait_for(lambda: conn.result("ui.inspect")["dialog"] is None, "Escape to close the modal")
        if len(conn.result("session.inspect")["tracks"]) != tracks:
            program.fail("Escape in the unsaved-changes prompt closed the session")

        conn.result("ui.menu.invoke", {"path": "DarurOvido > Other > Gain"})
        effect = wait_for(lambda: window_named(conn, "###darurovido"), "the offline effect window")
        if not effect["name"].startswith("DarurOvido \u00b7 Gain"):
            program.fail(f"the offline effect window is titled {effect['name']!r}")
        ex, ey, ew, eh = effect["rect"]
        if ew != 360:
            program.fail(f"the offline effect window is {ew} wide")
        # The close button sits at the title bar's right end, a square of the title's height.
        th = effect["title_height"]
        pointer.play([(ex + ew - 4 - (th - 6) / 2, ey + th / 2), "down", "up"])
        wait_for(lambda: conn.result("ui.inspect")["ui"].get("darurovido") is None,
                 "the close button to close the offline effect window")

        track = conn.result("session.inspect")["tracks"][0]["id"]
        conn.result("engine.execute", {"command": "mix.insert",
                                       "params": {"track": track, "slot": 0, "plugin": "eq_7band"}})
        conn.result("command", {"command": "ui.set", "params": {"plugin_windows": [[track, 0], [track, 3]]}})
        wait_for(lambda: conn.result("ui.inspect")["ui"]["plugin_windows"] == [[track, 0]],
                 "the empty slot's plug-in window to be forgotten")
        plugin = wait_for(lambda: window_named(conn, f"###plugin-{track}-0"), "the plug-in window")
        if plugin["rect"] != [width - 380, 120, 340, 420]:
            program.fail(f"the plug-in window is at {plugin['rect']}")

    print("dialog window test: ok")


if __name__ == "__main__":
    main()
