#!/usr/bin/env python3
"""The menu bar, a shortcut key and the command search of the real program
(under Xvfb), driven by the X server's own pointer and keyboard (XTEST):
Edit is clicked at the rectangle `ui.inspect` reports for it under "menus",
"Cut" is chosen over a selected range (the clips change), F9 sets the
scrubber tool, and the search, opened with `window.search`, finds "undo",
whose Enter brings the clips back. The screenshot taken with Edit open is
written as menu_open.png to $WAVELARK_MENU_SHOTS (else the settings
folder, kept when the test fails); its bar must be light over the dark theme.

usage: menu_window_test.py WAVELARK FFMPEG
"""
import base64
import json
import os
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, Image, Program, RealPointer, wait_for

BAR_FILL = (249, 249, 249)


def centre(entry):
    x, y, w, h = entry["rect"]
    return x + w / 2, y + h / 2


def clips_of(session):
    """(track id, clip id, start, length) of every clip, in order."""
    out = []
    for track in session.get("tracks", []):
        for clip in track.get("clips", []):
            out.append((track.get("id"), clip.get("id"), clip.get("start"), clip.get("length")))
    return out


def main():
    program = Program(sys.argv[1], ["--demo"])
    ffmpeg = sys.argv[2]
    conn = program.conn
    with program.checked():
        inspect = wait_for(lambda: conn.result("ui.inspect")["menus"]["bar"] and conn.result("ui.inspect"),
                           "the menu bar's entries")
        size = inspect["window_size"]
        bar = {e["label"]: e for e in inspect["menus"]["bar"]}
        if "Edit" not in bar:
            program.fail(f"no Edit in the bar: {list(bar)}")

        session = conn.result("session.inspect")
        before = clips_of(session)
        if not before:
            program.fail("the demo session has no clips")
        first = session["tracks"][0]["id"]
        clip = next(c for c in before if c[0] == first)
        start, end = clip[2] + clip[3] // 4, clip[2] + clip[3] // 2
        conn.result("engine.execute", {"command": "edit.select",
                                       "params": {"tracks": [first], "start": start, "end": end}})

        pointer = RealPointer.open(size, program.wait_frames)
        if pointer is None:
            program.fail("libXtst is not available")
        pointer.focus(True)
        pointer.play([centre(bar["Edit"]), "down", "up"])
        menus = wait_for(lambda: conn.result("ui.inspect")["menus"]["open"], "the Edit menu to open")
        entries = {e["label"]: e for e in menus[0]}
        if "Cut" not in entries or not entries["Cut"]["enabled"]:
            program.fail(f"no enabled Cut in Edit: {json.dumps(menus[0])[:600]}")
        cut = entries["Cut"]
        pointer.play([centre(cut)])

        shot = Image(base64.b64decode(conn.result("ui.screenshot")["png_base64"]), ffmpeg)
        shots = os.environ.get("WAVELARK_MENU_SHOTS", program.config)
        with open(os.path.join(shots, "menu_open.png"), "wb") as f:
            f.write(base64.b64decode(conn.result("ui.screenshot")["png_base64"]))
        bx, by = bar["Edit"]["rect"][0] + bar["Edit"]["rect"][2] + 200, 3
        if shot.pixel(int(bx), int(by))[:3] != BAR_FILL:
            program.fail(f"the bar at ({bx}, {by}) is {shot.pixel(int(bx), int(by))}, not light")
        cx, cy = cut["rect"][0] + cut["rect"][2] - 4, cut["rect"][1] + 1
        menu_pixel = shot.pixel(int(cx), int(cy))[:3]
        if max(menu_pixel) < 180:
            program.fail(f"the open menu at ({cx}, {cy}) is {menu_pixel}, not light")
        if str(conn.result("ui.inspect")["ui"]["theme"]).lower() != "dark":
            program.fail("the interface theme is not dark")

        pointer.play(["down", "up"])
        after_cut = wait_for(lambda: clips_of(conn.result("session.inspect")) != before
                             and clips_of(conn.result("session.inspect")), "Cut to change the clips")
        if not conn.result("ui.inspect")["menus"]["open"] == []:
            program.fail("the menu stayed open after Cut")

        pointer.key("F9", True)
        pointer.key("F9", False)
        pointer.send()
        wait_for(lambda: conn.result("session.inspect")["tool"].lower() == "scrubber", "F9 to set the scrubber")

        conn.result("engine.execute", {"command": "window.search"})
        wait_for(lambda: (conn.result("ui.inspect")["search"] or {}).get("typing"), "the search field to take the keys")
        for letter in "undo":
            pointer.key(letter, True)
            pointer.key(letter, False)
            pointer.send()
        wait_for(lambda: (conn.result("ui.inspect")["search"] or {}).get("query") == "undo", "the search to read undo")
        pointer.key("Return", True)
        pointer.key("Return", False)
        pointer.send()
        wait_for(lambda: clips_of(conn.result("session.inspect")) == before, "Undo to bring the clips back")
        if conn.result("ui.inspect")["ui"]["show_search"]:
            program.fail("the search stayed open after Enter")
    print("menu window test: ok")


if __name__ == "__main__":
    main()
