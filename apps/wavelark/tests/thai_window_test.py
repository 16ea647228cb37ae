#!/usr/bin/env python3
"""The interface in Thai in the real program (under Xvfb): with ui.language
"th" a failing command names a track in Thai, and its error in the status
strip is drawn with the Thai font. Two names of seven code points each,
"กลองชุด" and "ดนตรีไท", leave different strips (drawn without a Thai font
both would be seven fallback boxes, the same picture).

usage: thai_window_test.py WAVELARK FFMPEG
"""
import base64
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, Image, Program, wait_for

STATUS_HEIGHT = 24  # the status strip along the window's bottom edge


def main():
    executable, ffmpeg = sys.argv[1], sys.argv[2]
    program = Program(executable)
    conn = program.conn
    try:
        language = conn.result("command", {"command": "ui.language", "params": {"language": "th"}})
        if language != {"language": "th"}:
            raise Failure(f"ui.language: {language} (is fonts-tlwg-loma-ttf installed?)")

        def strip_after(name):
            reply = conn.call("command", {"command": "track.rename", "params": {"track": name, "name": "x"}})
            if reply.get("ok"):
                raise Failure(f"track.rename of a missing track succeeded: {reply}")
            wait_for(lambda: name in conn.result("ui.inspect")["status"], f"the status naming {name}")

            def shot():
                image = Image(base64.b64decode(conn.result("ui.screenshot")["png_base64"]), ffmpeg)
                top = image.height - STATUS_HEIGHT
                return image.rgb[top * image.width * 3:]

            # The strip once two frames in a row show the same.
            last = [shot()]

            def settled():
                now = shot()
                same, last[0] = now == last[0], now
                return now if same else None
            return wait_for(settled, f"a settled status strip for {name}", attempts=40)

        drums = strip_after("\u0E01\u0E25\u0E2D\u0E07\u0E0A\u0E38\u0E14")
        music = strip_after("\u0E14\u0E19\u0E15\u0E23\u0E35\u0E44\u0E17")
        if len(set(drums)) < 2 or len(set(music)) < 2:
            raise Failure("the status strip holds no text")
        if drums == music:
            raise Failure("the two Thai names drew the same status strip (fallback glyphs?)")
        if program.quit() != 0:
            raise Failure("the program did not end cleanly")
    except Failure as e:
        program.fail(str(e))
    finally:
        program.remove_config()
    print("ok")


if __name__ == "__main__":
    main()
