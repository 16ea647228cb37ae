#!/usr/bin/env python3
"""The interface in Thai in the real program (under Xvfb): the menu bar in
English and in Thai shows nine labels each, every Thai one drawn with other
ink; with ui.language "th" a failing command names a track in Thai, and its
error in the status strip is the catalogue's, drawn with the Thai font; a
file the system cannot find is said in Thai after its path. Two
names of seven code points each, "กลองชุด" and "ดนตรีไท", leave different
strips (drawn without a Thai font both would be seven fallback boxes, the
same picture).

The Thai bar's letters (their body, the rows of most ink) are as tall as
the English bar's within 15 %.

usage: thai_window_test.py WAVELARK FFMPEG
"""
import base64
import os
import sys
import tempfile

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, Image, Program, kept_screenshot, wait_for

STATUS_HEIGHT = 24  # the status strip along the window's bottom edge


def shot(conn, ffmpeg):
    return Image(base64.b64decode(conn.result("ui.screenshot")["png_base64"]), ffmpeg)


def menu_bar(conn):
    """The menu bar's entries as drawn: label and rectangle in points."""
    return conn.result("ui.inspect")["menus"]["bar"]


def ink(image, rect):
    """The pixels inside an entry's rectangle."""
    x, y, w, h = (int(round(v)) for v in rect)
    return [image.pixel(c, r) for c in range(x, x + w) for r in range(y, y + h)]


def body_height(image, bar):
    """The height of the letters' body over the bar's labels: the run of
    rows around the row with the most ink whose ink is at least half that
    row's (the x-height of Latin, the consonants' height of Thai; ascenders,
    descenders and marks are thinner rows). A pixel is ink when it differs
    clearly from the bar's own colour (its first pixel)."""
    background = image.pixel(0, 0)
    bottom = int(max(e["rect"][1] + e["rect"][3] for e in bar))
    counts = [0] * bottom
    for entry in bar:
        x, _, w, _ = (int(round(v)) for v in entry["rect"])
        for y in range(bottom):
            counts[y] += sum(1 for c in range(x, x + w)
                             if max(abs(a - b) for a, b in zip(image.pixel(c, y), background)) > 60)
    peak = max(range(bottom), key=lambda y: counts[y])
    top, low = peak, peak
    while top > 0 and 2 * counts[top - 1] >= counts[peak]:
        top -= 1
    while low + 1 < bottom and 2 * counts[low + 1] >= counts[peak]:
        low += 1
    return low - top + 1 if counts[peak] else 0


def main():
    executable, ffmpeg = sys.argv[1], sys.argv[2]
    program = Program(executable)
    conn = program.conn
    try:
        # The menu bar in English (the window tests' language), then in Thai:
        # the nine menus change their labels, and each is drawn with other ink.
        english_bar = wait_for(lambda: (lambda b: b if len(b) >= 9 else None)(menu_bar(conn)), "the menu bar")
        english = shot(conn, ffmpeg)
        language = conn.result("command", {"command": "ui.language", "params": {"language": "th"}})
        if language != {"language": "th"}:
            raise Failure(f"ui.language: {language} (is fonts-tlwg-loma-ttf installed?)")

        def thai_bar():
            bar = menu_bar(conn)
            changed = [t for e, t in zip(english_bar, bar) if t["label"] != e["label"]]
            return changed if len(bar) == len(english_bar) and len(changed) >= 9 else None
        changed = wait_for(thai_bar, "nine Thai menu labels")
        thai = shot(conn, ffmpeg)
        # Thai letters as tall as Latin ones: the two bars' letter bodies
        # within 15 % (at one size for both fonts the Thai came out near
        # three quarters of the Latin).
        latin_body, thai_body = body_height(english, english_bar), body_height(thai, menu_bar(conn))
        if latin_body == 0 or not 0.85 <= thai_body / latin_body <= 1.15:
            raise Failure(f"Thai letters {thai_body} px high against Latin {latin_body} px")
        for entry in changed[:9]:
            if not any(ord(ch) >= 0x0E00 for ch in entry["label"]):
                raise Failure(f"menu label {entry['label']!r} is not Thai")
            before = next(e for e in english_bar if e["rect"][0] <= entry["rect"][0] < e["rect"][0] + e["rect"][2])
            if ink(thai, entry["rect"]) == ink(english, before["rect"]):
                raise Failure(f"menu label {entry['label']!r} looks the same in Thai and in English")

        # The shared argument check's message, from the catalogue.
        conn.call("command", {"command": "track.rename", "params": {"track": "X", "name": "Y"}})
        wanted = "\u0E44\u0E21\u0E48\u0E21\u0E35\u0E41\u0E17\u0E23\u0E47\u0E01\u0E0A\u0E37\u0E48\u0E2D `X`"
        wait_for(lambda: wanted in conn.result("ui.inspect")["status"], "the Thai message in the status")

        # Another library's message: the system's text for a missing file,
        # from the catalogue, after the path as typed.
        missing = os.path.join(tempfile.gettempdir(), "wavelark-no-such-folder", "Reel 1.mov")
        reply = conn.call("command", {"command": "file.import_video", "params": {"path": missing}})
        if reply.get("ok"):
            raise Failure(f"file.import_video of a missing file succeeded: {reply}")
        wanted = missing + ": \u0E44\u0E21\u0E48\u0E21\u0E35\u0E44\u0E1F\u0E25\u0E4C\u0E2B\u0E23\u0E37\u0E2D" \
                           "\u0E42\u0E1F\u0E25\u0E40\u0E14\u0E2D\u0E23\u0E4C\u0E19\u0E35\u0E49"
        wait_for(lambda: conn.result("ui.inspect")["status"] == wanted, "the missing file said in Thai")
        shots = os.environ.get("WAVELARK_TEST_SHOTS")
        if shots:
            program.wait_frames()
            kept_screenshot(conn, ffmpeg, os.path.join(shots, "thai_missing_file.png"))

        def strip_after(name):
            reply = conn.call("command", {"command": "track.rename", "params": {"track": name, "name": "x"}})
            if reply.get("ok"):
                raise Failure(f"track.rename of a missing track succeeded: {reply}")
            wait_for(lambda: name in conn.result("ui.inspect")["status"], f"the status naming {name}")

            def strip():
                image = shot(conn, ffmpeg)
                top = image.height - STATUS_HEIGHT
                return image.rgb[top * image.width * 3:]

            # The strip once two frames in a row show the same.
            last = [strip()]

            def settled():
                now = strip()
                same, last[0] = now == last[0], now
                return now if same else None
            return wait_for(settled, f"a settled status strip for {name}")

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
