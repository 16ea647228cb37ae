#!/usr/bin/env python3
"""The Renderer window in the real program (under Xvfb), with its audio side
on the silent clock: a 5.1 main output, a six-channel 440 Hz tone from sox
imported and played. While it plays, every speaker of the main output is
lit: none of the six keeps the unlit fill (40, 90, 70), where left and right
alone used to light. The screenshot is written as renderer.png to
$WAVELARK_TEST_SHOTS when that is set.

usage: renderer_window_test.py WAVELARK SOX FFMPEG TONE_CACHE
"""
import base64
import os
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import cached_sox_tone, Failure, Image, Program, wait_for

UNLIT = (40, 90, 70)


def window_rect(conn, title):
    for w in conn.result("ui.inspect")["windows"]:
        if w["name"].endswith("###" + title):
            return w["rect"]
    return None


def main():
    executable, sox, ffmpeg, tone = sys.argv[1:5]
    cached_sox_tone(sox, tone, seconds=30, channels=6, effects=("vol", "0.5"))
    program = Program(executable, audio=True)
    conn = program.conn
    shots = os.environ.get("WAVELARK_TEST_SHOTS")

    def command(name, params=None):
        return conn.result("command", {"command": name, "params": params or {}})

    with program.checked():
        command("setup.main_format", {"format": "5.1"})
        command("file.import_audio", {"path": tone})
        command("window.renderer")
        rect = wait_for(lambda: window_rect(conn, "Renderer"), "the Renderer window")
        command("transport.play")

        def unlit_pixels():
            png = base64.b64decode(conn.result("ui.screenshot")["png_base64"])
            image = Image(png, ffmpeg)
            x0, y0, w, h = (int(v) for v in rect)
            count = sum(1 for y in range(y0, min(y0 + h, image.height)) for x in range(x0, min(x0 + w, image.width))
                        if image.pixel(x, y) == UNLIT)
            return count, png

        def all_lit():
            count, png = unlit_pixels()
            return png if count == 0 else None
        png = wait_for(all_lit, "every speaker of the 5.1 output lit")
        if shots:
            with open(os.path.join(shots, "renderer.png"), "wb") as f:
                f.write(png)
        if not conn.result("ui.inspect")["playing"]:
            raise Failure("the transport stopped before the speakers were seen lit")
        command("transport.stop")
        # Once stopped the speakers go dark again: the unlit fill is back.
        wait_for(lambda: unlit_pixels()[0] > 0 or None, "the speakers unlit after stopping")
    print("ok")


if __name__ == "__main__":
    main()
