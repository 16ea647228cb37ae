#!/usr/bin/env python3
"""New Audio File in the real program (under Xvfb) with the X server's own
pointer and keyboard (XTEST). In the waveform editor without a file, a click
on "New Audio File" opens the dialog with its name selected, so typing
replaces it; the rate menu, "Custom..." and a drag of the channel count set
the rest, and "OK" makes the file, checked in `ui.inspect`. The screenshot of
the filled dialog is written as new_audio_file.png to
$WAVELARK_DIALOG_SHOTS (else the settings folder, kept when the test fails).

usage: export_dialogs_waveform_window_test.py WAVELARK FFMPEG
"""
import base64
import os
import sys
import tempfile

sys.dont_write_bytecode = True
from wavelark_control import Failure, Image, Program, ProgramTest, RealPointer, wait_for


def control(conn, name):
    for c in conn.result("ui.inspect").get("controls", []):
        if c["name"] == name:
            return c
    return None


def settled(program, conn, name):
    """The control once it stands still: a modal is placed by its size of
    the frame before, so its first frames move."""
    last = None
    while True:
        try:
            c = wait_for(lambda: control(conn, name), f"the control {name!r}")
        except Failure as e:
            shown = [c["name"] for c in conn.result("ui.inspect").get("controls", []) if c["rect"][2] > 0]
            raise Failure(f"{e}; the controls drawn: {shown}") from None
        if last is not None and c["rect"] == last["rect"]:
            return c
        last = c
        program.wait_frames(2)


def centre(c):
    x, y, w, h = c["rect"]
    return (x + w / 2, y + h / 2)


def main():
    home = tempfile.mkdtemp(prefix="wavelark-new-audio-home-")
    os.environ["HOME"] = home
    program = Program(sys.argv[1])
    t = ProgramTest(program, sys.argv[2])
    conn = program.conn
    with program.checked():
        inspect = wait_for(lambda: conn.result("ui.inspect")["menus"]["bar"] and conn.result("ui.inspect"),
                           "the menu bar's entries")
        width, height = inspect["window_size"]
        pointer = RealPointer.open((width, height), program.wait_frames)
        if pointer is None:
            program.fail("libXtst is not available")
        pointer.play(["focus"])

        def click(c):
            x, y = centre(c)
            # The press is held for a few frames, as a person's is.
            pointer.play([(x + 1, y), (x, y), "down"])
            program.wait_frames(4)
            pointer.play(["up"])

        def keys(*names):
            for name in names:
                pointer.key(name, True)
                pointer.send()
                pointer.key(name, False)
                pointer.send()
                program.wait_frames(2)

        conn.result("ui.set", {"window": "Edit"})
        t.run_command("waveform.mode", {"waveform": True})
        click(settled(program, conn, "New Audio File"))
        wait_for(lambda: conn.result("ui.inspect")["dialog"] == "new_audio_file" or None,
                 "the click to open New Audio File")
        settled(program, conn, "OK")
        # The whole default name is selected: typing replaces it.
        keys("t", "o", "n", "e")

        # 44100 from the rate menu replaces the typed-over rate text.
        click(settled(program, conn, "Sample Rate Menu"))
        click(settled(program, conn, "44100"))
        click(settled(program, conn, "Channels"))
        click(settled(program, conn, "Custom..."))
        # The count starts at 2; a drag of 10 points to the right adds 2.5.
        count = settled(program, conn, "Channel Count")
        x, y = centre(count)
        pointer.play([(x, y), "down"] + [(x + i * 2, y) for i in range(1, 6)] + ["up"])
        program.wait_frames()

        ok = settled(program, conn, "OK")
        png = base64.b64decode(conn.result("ui.screenshot")["png_base64"])
        with open(os.path.join(os.environ.get("WAVELARK_DIALOG_SHOTS", program.config), "new_audio_file.png"),
                  "wb") as f:
            f.write(png)
        shot = Image(png, t.ffmpeg)
        field = control(conn, "File Name")
        if field is None:
            program.fail("no File Name field in the dialog")
        fx, fy, fw, fh = (int(v) for v in field["rect"])
        # The field's frame is drawn: its pixels differ from one another (text on a fill).
        colours = {shot.pixel(xx, fy + fh // 2)[:3] for xx in range(fx, fx + fw, 2)}
        if len(colours) < 3:
            program.fail(f"the File Name field at {field['rect']} is one flat colour {colours}")
        if conn.result("ui.inspect")["waveform"] is not None:
            program.fail("an audio file exists before OK")

        click(ok)
        wait_for(lambda: conn.result("ui.inspect")["dialog"] is None, "OK to make the audio file")
        doc = wait_for(lambda: conn.result("ui.inspect")["waveform"], "the new audio file")
        if doc["name"] != "tone":
            program.fail(f"the new file is named {doc['name']!r}, not the typed 'tone'")
        if doc["sample_rate"] != 44100:
            program.fail(f"the new file runs at {doc['sample_rate']} Hz, not 44100 from the menu")
        if not 3 <= doc["channels"] <= 6:
            program.fail(f"the new file has {doc['channels']} channels after dragging the count up from 2")
        if doc["bit_depth"] != "32float":
            program.fail(f"the new file's depth is {doc['bit_depth']!r}")
    print("export dialogs waveform window test: ok")


if __name__ == "__main__":
    main()
