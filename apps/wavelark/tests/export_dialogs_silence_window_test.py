#!/usr/bin/env python3
"""Delete Silence in the real program (under Xvfb) with the X server's own
keyboard (XTEST). A sox file of tone, 2 s of silence and tone is imported;
"Edit > Delete Silence..." previews at once, without a button, and the
screenshot shows the pause marks over the overview's dark inset. Enter then
cuts: the session ends over a second earlier, and one `edit.undo` gives the
old end back. The screenshot is written as delete_silence.png to
$WAVELARK_DIALOG_SHOTS (else the settings folder, kept when the test fails).

usage: export_dialogs_silence_window_test.py WAVELARK FFMPEG SOX
"""
import base64
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
from wavelark_control import Failure, Image, Program, ProgramTest, RealPointer, wait_for

# The pause colour over the dark inset.
PAUSE = (63, 22, 19)


def session_end(t):
    return max((c["start"] + c["length"] for tr in t.session()["tracks"] for c in tr["clips"]), default=0)


def pause_pixels(shot):
    return sum(1 for y in range(0, shot.height, 2) for x in range(0, shot.width, 2)
               if all(abs(a - b) <= 3 for a, b in zip(shot.pixel(x, y), PAUSE)))


def main():
    home = tempfile.mkdtemp(prefix="wavelark-silence-home-")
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

        tone = os.path.join(home, "tone.wav")
        gap = os.path.join(home, "tone_gap.wav")
        speech = os.path.join(home, "speech.wav")
        make = [sox, "-n", "-r", "48000", "-b", "16", "-c", "1"]
        subprocess.run(make + [tone, "synth", "1", "sine", "440", "vol", "0.5"], check=True)
        subprocess.run(make + [gap, "synth", "1", "sine", "440", "vol", "0.5", "pad", "0", "2"], check=True)
        subprocess.run([sox, gap, tone, speech], check=True)
        t.run_command("file.import_audio", {"path": speech})
        before = wait_for(lambda: session_end(t) or None, "the imported clip")
        rate = t.session().get("sample_rate") or 48000

        answer = conn.result("ui.menu.invoke", {"path": "Edit > Delete Silence..."})
        if answer.get("dialog") != "delete_silence":
            program.fail(f"Edit > Delete Silence... answered {answer}")
        wait_for(lambda: (conn.result("ui.inspect").get("dialog_record") or {}).get("preview"),
                 "the preview that opening the dialog runs")
        program.wait_frames()
        png = base64.b64decode(conn.result("ui.screenshot")["png_base64"])
        with open(os.path.join(os.environ.get("WAVELARK_DIALOG_SHOTS", program.config), "delete_silence.png"),
                  "wb") as f:
            f.write(png)
        marks = pause_pixels(Image(png, t.ffmpeg))
        # A 1.7 s pause of 4 s over 480 x 72 points, sampled every other pixel.
        if marks < 1000:
            program.fail(f"{marks} pause-mark pixels in the preview")
        if session_end(t) != before:
            program.fail("the preview changed the session")

        pointer.key("Return", True)
        pointer.send()
        pointer.key("Return", False)
        pointer.send()
        wait_for(lambda: conn.result("ui.inspect")["dialog"] is None, "Enter to delete the silence")
        after = wait_for(lambda: session_end(t) if session_end(t) < before else None, "the shorter session")
        if before - after <= rate:
            program.fail(f"the session ends at {after}, {before} before: not over a second shorter")
        t.run_command("edit.undo")
        if session_end(t) != before:
            program.fail(f"one edit.undo left the session ending at {session_end(t)}, {before} before")
    print("export dialogs silence window test: ok")


if __name__ == "__main__":
    main()
