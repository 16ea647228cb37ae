#!/usr/bin/env python3
"""The plug-in window of the real program (under Xvfb): an eq_7band insert
whose window is opened with ui.set shows the response curve (its dark ground
RGB 14, 18, 22 at least 300 wide and 110 high, the green curve across it);
the Input slider, the grid's first row just under the curve, dragged by the
real (XTEST) pointer changes input_gain in exactly one undo step, and
edit.undo gives the stored value back. The last screenshot is written as
plugin_window.png to $WAVELARK_DIALOG_SHOTS when that is set.

usage: plugin_window_test.py WAVELARK FFMPEG
"""
import base64
import os
import sys

sys.dont_write_bytecode = True
from wavelark_control import Failure, Image, Program, RealPointer, runs, wait_for

GROUND = (14, 18, 22)
GREENS = {(104, 220, 120), (22, 116, 45)}


def window_named(conn, suffix):
    for w in conn.result("ui.inspect")["windows"]:
        if w["name"].endswith(suffix):
            return w
    return None


def main():
    program = Program(sys.argv[1])
    ffmpeg = sys.argv[2]
    conn = program.conn
    keep = True
    try:
        conn.result("engine.execute", {"command": "track.new", "params": {}})
        track = conn.result("session.inspect")["tracks"][0]["id"]
        conn.result("engine.execute", {"command": "mix.insert",
                                       "params": {"track": track, "slot": 0, "plugin": "eq_7band"}})
        conn.result("command", {"command": "ui.set", "params": {"plugin_windows": [[track, 0]]}})
        win = wait_for(lambda: window_named(conn, f"###plugin-{track}-0"), "the plug-in window")
        wx, wy, ww, wh = win["rect"]

        def shot():
            png = base64.b64decode(conn.result("ui.screenshot")["png_base64"])
            return png, Image(png, ffmpeg)

        def curve(image):
            """The ground's bounding box [left, right) x [top, bottom) inside the window, or None;
            its grid lines and the curve cross it, so no single run spans it."""
            xs, ys = [], []
            for y in range(int(wy), int(wy + wh), 2):
                for b, e in runs(image.row(y), GROUND):
                    if e - b >= 20 and wx <= b < wx + ww:
                        xs += [b, e]
                        ys.append(y)
            if not ys:
                return None
            return min(xs), max(xs), min(ys), max(ys) + 1

        png, image = wait_for(lambda: (lambda s: s if curve(s[1]) else None)(shot()), "the curve's ground")
        left, right, top, bottom = curve(image)
        # The ground's rounded corners and the curve crossing it shorten single runs.
        if right - left < 296 or bottom - top < 100:
            raise Failure(f"the curve's ground is {right - left} x {bottom - top}")
        green = sum(1 for x in range(left, right, 2) for y in range(top, bottom) if image.pixel(x, y) in GREENS)
        if green < (right - left) // 4:
            raise Failure(f"only {green} green curve pixels over the ground")

        # ---- the Input slider dragged by the real pointer -------------------------------------
        before = conn.result("engine.execute", {"command": "engine.history", "params": {}})["undo"]
        size = conn.result("ui.inspect")["window_size"]
        pointer = RealPointer.open(size, program.wait_frames)
        if pointer is None:
            raise Failure("no XTEST pointer")
        # The grid's three equal columns span the ground's width; the first row sits just below it.
        sx = left + (right - left) / 3 + 30
        sy = bottom + 4 + 10
        pointer.play(["focus"] + [(sx + (i % 2), sy) for i in range(6)])
        pointer.play([(sx, sy), "down"] + [(sx + 4 * k, sy) for k in range(1, 5)] + ["up"])

        def gain():
            t = conn.result("session.inspect", {"detail": "full"})["tracks"][0]
            return t["inserts"][0].get("params", {}).get("input_gain")
        moved = wait_for(lambda: (lambda g: g if g not in (None, 0.0) else None)(gain()), "input_gain moving")
        wait_for(lambda: gain() == moved or None, "input_gain settling")
        after = conn.result("engine.execute", {"command": "engine.history", "params": {}})["undo"]
        if len(after) != len(before) + 1:
            raise Failure(f"the drag made the undo steps {after[len(before):]}, not one")
        png, image = shot()
        folder = os.environ.get("WAVELARK_DIALOG_SHOTS")
        if folder:
            with open(os.path.join(folder, "plugin_window.png"), "wb") as f:
                f.write(png)
        conn.result("engine.execute", {"command": "edit.undo", "params": {}})
        if gain() not in (None, 0.0):
            raise Failure(f"edit.undo left input_gain {gain()}")

        code = program.quit()
        if code != 0:
            program.fail(f"exit code {code}", running=False)
        keep = False
    except (Failure, KeyError, TypeError, ValueError, IndexError) as e:
        program.fail(f"{type(e).__name__}: {e}")
    finally:
        if not keep:
            program.remove_config()
    print("plugin window test: ok")


if __name__ == "__main__":
    main()
