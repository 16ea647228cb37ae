#!/usr/bin/env python3
"""The MIDI Keyboard and the Transport window in the real program (under
Xvfb) over its control connection, with the X server's own pointer: a MIDI
track and clip made by commands and selected, "Window > MIDI Keyboard"
opened from the menu, its white and black keys found in a screenshot, two
clicks on notes 60 and 62 that must land 480 ticks apart in the clip, then
the Transport window's play button clicked and its counter's green digits.

usage: ops_windows_test.py WAVELARK FFMPEG

Where the keys are comes from the screenshot: 28 runs of the white keys'
colour along a row through their lower part, the 8th note 60, the 9th 62.
"""
import base64
import os
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, Image, Program, RealPointer, runs, wait_for

WHITE = (235, 235, 235)
BLACK = (20, 20, 20)
GREENS = ((104, 220, 120), (22, 116, 45))  # dark, light


def near(a, b, tolerance=4):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def window_named(conn, suffix):
    for w in conn.result("ui.inspect")["windows"]:
        if w["name"].endswith(suffix):
            return w
    return None


def shot(conn, ffmpeg, name, folder):
    png = base64.b64decode(conn.result("ui.screenshot")["png_base64"])
    with open(os.path.join(folder, name), "wb") as f:
        f.write(png)
    return Image(png, ffmpeg)


def execute(conn, name, params):
    return conn.result("engine.execute", {"command": name, "params": params})


def main():
    program = Program(sys.argv[1])
    ffmpeg = sys.argv[2]
    conn = program.conn
    shots = os.environ.get("WAVELARK_OPS_SHOTS", program.config)
    try:
        inspect = wait_for(lambda: conn.result("ui.inspect")["menus"]["bar"] and conn.result("ui.inspect"),
                           "the menu bar's entries")
        width, height = inspect["window_size"]
        execute(conn, "track.new", {"count": 1, "kind": "midi", "name": "Keys"})
        track = conn.result("session.inspect")["tracks"][-1]["id"]
        execute(conn, "midi.new_clip", {"track": track, "start": 0, "length": {"seconds": 8}})
        clips = [c for t in conn.result("session.inspect")["tracks"] if t["id"] == track for c in t["clips"]]
        if not clips:
            raise Failure("midi.new_clip made no clip")
        clip = clips[0]["id"]
        # Selecting the clip selects its whole range: the insertion point is its start.
        execute(conn, "edit.select", {"clips": [clip]})

        conn.result("ui.menu.invoke", {"path": "Window > MIDI Keyboard"})
        keyboard = wait_for(lambda: window_named(conn, "###MIDI Keyboard"), "the MIDI Keyboard window")
        kx, ky, kw, kh = keyboard["rect"]
        top = ky + keyboard["title_height"]
        program.wait_frames()
        image = shot(conn, ffmpeg, "midi_keyboard.png", shots)
        # The white keys' lower part: the lowest row of the window with 28 runs of their colour.
        def key_runs(y, colour):
            row = [near(image.pixel(x, y), colour) for x in range(int(kx), int(kx + kw))]
            return [r for r in runs(row, True) if r[1] - r[0] >= 4]
        white_y = None
        for y in range(int(ky + kh) - 1, int(top), -1):
            if len(key_runs(y, WHITE)) >= 28:
                white_y = y
                break
        if white_y is None:
            raise Failure(f"no row of 28 white keys ({WHITE}) in the MIDI Keyboard window")
        whites = key_runs(white_y, WHITE)
        # The black keys reach 0.6 of the 80-point keys' height: 50 points up is among them.
        blacks = key_runs(white_y - 50, BLACK)
        if len(blacks) != 20:
            raise Failure(f"{len(blacks)} black keys ({BLACK}) found in the MIDI Keyboard window")
        lower = white_y - 10
        x60 = kx + (whites[7][0] + whites[7][1]) / 2
        x62 = kx + (whites[8][0] + whites[8][1]) / 2

        pointer = RealPointer.open((width, height), program.wait_frames)
        if pointer is None:
            raise Failure("libXtst is not available")
        pointer.play(["focus", (x60, lower), "down", "up", (x62, lower), "down", "up"])

        def two_notes():
            notes = execute(conn, "midi.notes", {"clip": clip})
            notes = notes.get("notes", notes) if isinstance(notes, dict) else notes
            return notes if len(notes) >= 2 else None
        notes = wait_for(two_notes, "two notes from two key clicks")
        pitches = sorted(n["pitch"] for n in notes)
        if pitches != [60, 62]:
            raise Failure(f"the clicks entered pitches {pitches}")
        start = {n["pitch"]: n.get("start_ticks", n.get("start")) for n in notes}
        if start[62] - start[60] != 480:
            raise Failure(f"the two notes start at {start}: not 480 ticks apart")

        # The Transport window with its counters, and its play button by the real pointer.
        conn.result("command", {"command": "view.transport_counters", "params": {"value": True}})
        conn.result("command", {"command": "window.transport", "params": {"value": True}})
        transport = wait_for(lambda: window_named(conn, "###Transport"), "the Transport window")
        tx, ty, tw, th = transport["rect"]
        # Seven buttons 34 wide, 6 apart, inside the window's padding of 8; play is the fourth.
        play = (tx + 8 + 3 * (34 + 6) + 17, ty + transport["title_height"] + 8 + 13)
        pointer.play([play, "down", "up"])
        wait_for(lambda: conn.result("ui.inspect")["playing"], "the play button to start the transport")
        program.wait_frames()
        image = shot(conn, ffmpeg, "transport.png", shots)
        body_top = int(ty + transport["title_height"] + 8 + 26)
        green = sum(1 for y in range(body_top, int(ty + th)) for x in range(int(tx), int(tx + tw))
                    if any(near(image.pixel(x, y), g, 30) for g in GREENS))
        if green < 20:
            raise Failure(f"the Transport counter shows {green} green pixels")
        execute(conn, "transport.stop", {})

        code = program.quit()
        if code != 0:
            program.fail(f"exit code {code}", running=False)
    except (Failure, KeyError, TypeError, ValueError, IndexError) as e:
        program.fail(f"{type(e).__name__}: {e}")
    program.remove_config()
    print("ok")


if __name__ == "__main__":
    main()
