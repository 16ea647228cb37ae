#!/usr/bin/env python3
"""The pending dialogs of the real program (under Xvfb) with the X server's
own keyboard and pointer (XTEST). "Track > New..." opens New Tracks with its
accent "Create"; a click in the name field where `ui.inspect` puts it, a
typed name and Enter make one large track that one `edit.undo` removes, and
the dialog is gone from the screen; Escape in a second one adds nothing. A
Bounce of an imported sox tone, confirmed by a real click on "Bounce",
writes a file soxi reads as 24-bit. With unsaved changes New Session then
Create shows the unsaved-changes prompt: Cancel keeps the session, Don't
Save replaces it. The screenshots of New Tracks, Bounce and the prompt are
written as dialogs_new_tracks.png, dialogs_bounce.png and dialogs_prompt.png
to $WAVELARK_DIALOG_SHOTS (else the settings folder, kept when the test
fails).

usage: dialogs_window_test.py WAVELARK FFMPEG SOX
"""
import base64
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
from wavelark_control import Failure, Image, Program, ProgramTest, RealPointer, wait_for

# The accent fill of the dark and of the light theme.
ACCENTS = ((45, 140, 235), (62, 116, 180))


def control(conn, name):
    for c in conn.result("ui.inspect").get("controls", []):
        if c["name"] == name:
            return c
    return None


def settled(program, conn, name):
    """The control once it stands still: a dialog is placed by its size of
    the frame before, so its first frames move."""
    last = None
    while True:
        c = wait_for(lambda: control(conn, name), f"the control {name!r}")
        if last is not None and c["rect"] == last["rect"]:
            return c
        last = c
        program.wait_frames(2)


def centre(c):
    x, y, w, h = c["rect"]
    return (x + w / 2, y + h / 2)


def accent_pixels(shot, rect):
    x, y, w, h = (int(v) for v in rect)
    return sum(1 for yy in range(y, y + h) for xx in range(x, x + w)
               if any(all(abs(a - b) <= 8 for a, b in zip(shot.pixel(xx, yy)[:3], accent)) for accent in ACCENTS))


def main():
    home = tempfile.mkdtemp(prefix="wavelark-dialogs-home-")
    # The dialogs propose their paths under the home folder.
    os.environ["HOME"] = home
    program = Program(sys.argv[1])
    t = ProgramTest(program, sys.argv[2])
    sox = sys.argv[3]
    conn = program.conn
    with program.checked():
        inspect = wait_for(lambda: conn.result("ui.inspect")["menus"]["bar"] and conn.result("ui.inspect"),
                           "the menu bar's entries")
        width, height = inspect["window_size"]
        pointer = RealPointer.open((width, height), program.wait_frames)
        if pointer is None:
            program.fail("libXtst is not available")
        pointer.play(["focus"])

        def save_shot(name):
            png = base64.b64decode(conn.result("ui.screenshot")["png_base64"])
            with open(os.path.join(os.environ.get("WAVELARK_DIALOG_SHOTS", program.config), name), "wb") as f:
                f.write(png)
            return png

        def keys(*names):
            for name in names:
                pointer.key(name, True)
                pointer.send()
                pointer.key(name, False)
                pointer.send()
                program.wait_frames(2)

        # New Tracks: the accent Create, a typed name and Enter.
        answer = conn.result("ui.menu.invoke", {"path": "Track > New..."})
        if answer.get("dialog") != "new_tracks":
            program.fail(f"Track > New... answered {answer}")
        create = settled(program, conn, "Create")
        field = settled(program, conn, "Name:")
        shot = Image(save_shot("dialogs_new_tracks.png"), t.ffmpeg)
        if accent_pixels(shot, create["rect"]) < 20:
            program.fail(f"no accent fill in Create at {create['rect']}")
        before = len(t.session()["tracks"])
        pointer.play([centre(field), "down", "up"])
        keys("End", *["BackSpace"] * 5)
        keys("d", "r", "u", "m", "s")
        record = wait_for(lambda: (conn.result("ui.inspect").get("dialog_record") or {}).get("name") == "drums"
                          and conn.result("ui.inspect")["dialog_record"], "the typed name in the dialog")
        keys("Return")
        wait_for(lambda: conn.result("ui.inspect")["dialog"] is None, "Enter to create the tracks")
        tracks = t.session()["tracks"]
        if len(tracks) != before + 1:
            program.fail(f"{len(tracks)} tracks after Create, {before} before")
        if not tracks[-1]["name"].startswith("drums") or tracks[-1].get("height") != "large":
            program.fail(f"the new track is {tracks[-1]['name']!r} at {tracks[-1].get('height')!r}")
        program.wait_frames()
        if accent_pixels(t.shot(), create["rect"]) >= 20:
            program.fail("the Create button is still drawn after the dialog closed")
        t.run_command("edit.undo")
        if len(t.session()["tracks"]) != before:
            program.fail("one edit.undo did not remove the new track")

        conn.result("ui.menu.invoke", {"path": "Track > New..."})
        wait_for(lambda: control(conn, "Create"), "the second New Tracks dialog")
        keys("Escape")
        wait_for(lambda: conn.result("ui.inspect")["dialog"] is None, "Escape to close New Tracks")
        if len(t.session()["tracks"]) != before:
            program.fail("Escape in New Tracks made tracks")

        # A bounce of an imported tone, by a real click.
        tone = os.path.join(home, "tone.wav")
        subprocess.run([sox, "-n", "-r", "48000", "-b", "16", "-c", "2", tone, "synth", "1", "sine", "440"],
                       check=True)
        t.run_command("file.import_audio", {"path": tone})
        answer = conn.result("ui.menu.invoke", {"path": "File > Bounce Mix..."})
        if answer.get("dialog") != "bounce":
            program.fail(f"File > Bounce Mix... answered {answer}")
        record = wait_for(lambda: conn.result("ui.inspect").get("dialog_record"), "the bounce record")
        bounce = settled(program, conn, "Bounce")
        save_shot("dialogs_bounce.png")
        pointer.play([centre(bounce), "down", "up"])
        wait_for(lambda: conn.result("ui.inspect")["dialog"] is None, "the click on Bounce")
        out = record["path"]
        wait_for(lambda: os.path.exists(out), f"the bounce at {out}")
        bits = subprocess.run([sox, "--i", "-b", out], capture_output=True, text=True).stdout.strip()
        if bits != "24":
            program.fail(f"soxi reads the bounce as {bits!r} bits")

        # New Session over unsaved changes: Cancel keeps, Don't Save replaces.
        kept = t.session()["tracks"]
        for answer_button in ("Cancel", "Don't Save"):
            reply = conn.result("ui.menu.invoke", {"path": "File > New..."})
            if reply.get("dialog") != "new_session":
                program.fail(f"File > New... answered {reply}")
            button = settled(program, conn, "Create")
            pointer.play([centre(button), "down", "up"])
            wait_for(lambda: conn.result("ui.inspect")["dialog"] == "save_changes", "the unsaved-changes prompt")
            button = settled(program, conn, answer_button)
            if answer_button == "Cancel":
                save_shot("dialogs_prompt.png")
            pointer.play([centre(button), "down", "up"])
            wait_for(lambda: conn.result("ui.inspect")["dialog"] is None, f"{answer_button} to close the prompt")
            tracks = t.session()["tracks"]
            if answer_button == "Cancel" and tracks != kept:
                program.fail("Cancel in the prompt changed the session")
            if answer_button == "Don't Save" and [x["id"] for x in tracks] == [x["id"] for x in kept]:
                program.fail("Don't Save kept the old session")

    print("dialogs window test: ok")


if __name__ == "__main__":
    main()
