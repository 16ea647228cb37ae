#!/usr/bin/env python3
"""zam's ZamDelay as a VST3 insert in the real program under Xvfb:

- its stepped Divisor (1 to 5) shows the plug-in's own value in the plug-in
  window ("3" at first), a pick of "4" in its box by the real pointer
  stores 4, and the saved session holds 4 beside a state that says "div 4";
- synced to the tempo, its echo follows the session's tempo: at 90 bpm it
  comes a third later than at 120;
- a new start on a machine without the VST3 (same settings, so the scan
  cache) names the missing insert "ZamDelay (VST3)" in its slot and the
  status line, not by its class id; so does a start with settings of its
  own (no scan of the plug-in ever), from the name the session kept.

Without zam-plugins (under $WAVELARK_ZAM_ROOT, /usr/lib by default) the
test is skipped (exit code 77).

usage: vst3_window_test.py WAVELARK FFMPEG
"""
import base64
import json
import os
import sys
import tempfile

sys.dont_write_bytecode = True
from wavelark_control import Failure, Program, RealPointer, wait_for, wav_left, write_click_wav

ZAM_ROOT = os.environ.get("WAVELARK_ZAM_ROOT") or "/usr/lib"
VST3 = os.path.join(ZAM_ROOT, "vst3")
MODULE = os.path.join(VST3, "ZamDelay.vst3")
SKIP = 77


def loudest_after(path, start):
    left = wav_left(path)
    return max(range(start, len(left)), key=lambda i: abs(left[i]))


def divisor_id(changed):
    return list(changed.keys())[0]


def cell(conn, text):
    for c in conn.result("ui.inspect").get("text_cells", []):
        if c["text"] == text:
            return c
    return None


def main():
    if not os.path.exists(MODULE):
        print(f"skipped: zam-plugins is not installed ({MODULE} is missing)")
        sys.exit(SKIP)
    wavelark, ffmpeg = sys.argv[1:3]
    home = tempfile.mkdtemp(prefix="wavelark-vst3-window-")
    os.environ["HOME"] = home
    os.environ["VST3_PATH"] = VST3
    os.environ["CLAP_PATH"] = os.path.join(home, "no-clap")
    os.environ["WAVELARK_PLUGIN_DEFAULT_PATHS"] = ""
    click = os.path.join(home, "click.wav")
    write_click_wav(click, 96000, 0)
    session_path = os.path.join(home, "delay.wlark")

    # With audio: the plug-ins live on the audio side, which saves their states.
    program = Program(wavelark, audio=True)
    conn = program.conn
    config = program.config
    try:
        rows = conn.result("command", {"command": "engine.vst3_plugins", "params": {}})
        row = next((r for r in rows if r["path"] == MODULE), None)
        if row is None:
            raise Failure(f"ZamDelay is not listed: {[r['path'] for r in rows]}")
        conn.result("engine.execute", {"command": "file.import_audio", "params": {"path": click}})
        track = conn.result("session.inspect")["tracks"][0]["id"]
        conn.result("engine.execute", {"command": "mix.insert",
                                       "params": {"track": track, "slot": 0, "plugin": row["id"]}})
        conn.result("command", {"command": "ui.set", "params": {"plugin_windows": [[track, 0]]}})

        # The Divisor row: its box and its value read the plug-in's own 3.
        label = wait_for(lambda: cell(conn, "Divisor"), "the Divisor row")
        x, y, w, h = label["rect"]

        def row_threes():
            threes = [c for c in conn.result("ui.inspect").get("text_cells", [])
                      if c["text"] == "3" and abs(c["rect"][1] - y) < h and c["rect"][0] > x]
            return threes if len(threes) == 2 else None
        threes = wait_for(row_threes, "the Divisor box and value reading 3")
        box = max(threes, key=lambda c: c["cell"][2])  # the box's frame is the wider room
        params_now = conn.result("session.inspect", {"detail": "full"})["tracks"][0]["inserts"][0]["params"]
        size = conn.result("ui.inspect")["window_size"]
        pointer = RealPointer.open(size, lambda: program.wait_frames(3))
        if pointer is None:
            raise Failure("libXtst is not there for the real pointer")
        bx, by, bw, bh = box["cell"]
        pointer.play([(bx + bw / 2, by + bh / 2), "down", "up"])
        four = wait_for(lambda: next((c for c in conn.result("ui.inspect").get("text_cells", [])
                                      if c["text"] == "4" and c["rect"][1] > by + bh / 2), None), "the Divisor list")
        fx, fy, fw, fh = four["rect"]
        pointer.play([(fx + fw / 2, fy + fh / 2), "down", "up"])

        def stored_divisor():
            params = conn.result("session.inspect", {"detail": "full"})["tracks"][0]["inserts"][0]["params"]
            changed = {k: v for k, v in params.items() if params_now.get(k) != v}
            return changed if changed else None
        changed = wait_for(stored_divisor, "the picked divisor in the session")
        if list(changed.values()) != [4.0]:
            raise Failure(f"the pick stored {changed}, not the plug-in's value 4")
        conn.result("engine.execute", {"command": "session.save_as", "params": {"path": session_path}})
        with open(session_path, encoding="utf-8") as f:
            insert = json.load(f)["tracks"][0]["mixer"]["inserts"][0]
        if list(changed.items())[0] not in insert["params"].items():
            raise Failure(f"the saved insert's values: {insert['params']}")
        state = base64.b64decode(insert["state"])
        if b"div\x004" not in state:
            raise Failure(f"the saved state does not say div 4: {state[:160]!r}")

        # Synced to the tempo: the echo at 90 bpm comes a third later than at 120.
        # ZamDelay's VST3 ids follow its parameters' order from 3 on.
        for param, value in (("5", 1.0), ("9", 1.0), ("10", 0.0), (divisor_id(changed), 4.0)):
            conn.result("engine.execute", {"command": "mix.insert_param",
                                           "params": {"track": track, "slot": 0, "param": param, "value": value}})
        echoes = {}
        for bpm in (120, 90):
            conn.result("engine.execute", {"command": "event.tempo", "params": {"bpm": bpm}})
            path = os.path.join(home, f"echo{bpm}.wav")
            conn.result("engine.execute", {"command": "file.bounce_mix",
                                           "params": {"path": path, "bit_depth": 16, "dither": False,
                                                      "start": 0, "end": 96000}})
            echoes[bpm] = loudest_after(path, 100)
        if echoes[120] < 1000 or abs(echoes[90] / echoes[120] - 120 / 90) > 0.01:
            raise Failure(f"the synced echo at 120 bpm came at {echoes[120]}, at 90 bpm at {echoes[90]}")
        conn.result("engine.execute", {"command": "session.save", "params": {}})
    except Failure as failure:
        program.fail(str(failure))
    code = program.quit()
    if code != 0:
        program.fail(f"exit code {code}", running=False)

    # A new start with the same settings (and scan cache) and no VST3 folder.
    os.environ["VST3_PATH"] = os.path.join(home, "no-vst3")
    program = Program(wavelark, config=config)
    conn = program.conn
    with program.checked():
        opened = conn.result("engine.execute", {"command": "session.open", "params": {"path": session_path}})
        if opened.get("missing") != [f"{row['id']} (plug-in not installed)"]:
            raise Failure(f"session.open's missing list: {opened.get('missing')}")
        wait_for(lambda: "Plugin not installed: ZamDelay" in conn.result("ui.inspect")["status"],
                 "the status line naming ZamDelay")
        conn.result("command", {"command": "window.mix", "params": {}})
        wait_for(lambda: cell(conn, "(missing) ZamDelay (VST3)"), "the slot showing (missing) ZamDelay (VST3)")
        if any(c["text"].startswith("(missing) 2046") for c in conn.result("ui.inspect").get("text_cells", [])):
            raise Failure("a slot still names the plug-in by its class id")
        shots = os.environ.get("WAVELARK_DIALOG_SHOTS")
        if shots:
            with open(os.path.join(shots, "vst3_missing.png"), "wb") as f:
                f.write(base64.b64decode(conn.result("ui.screenshot")["png_base64"]))

    # Another machine: settings of its own, no scan ever listed the plug-in.
    program = Program(wavelark)
    conn = program.conn
    with program.checked():
        conn.result("engine.execute", {"command": "session.open", "params": {"path": session_path}})
        wait_for(lambda: "Plugin not installed: ZamDelay (VST3)" in conn.result("ui.inspect")["status"],
                 "the status line naming ZamDelay (VST3) from the session alone")
        conn.result("command", {"command": "window.mix", "params": {}})
        wait_for(lambda: cell(conn, "(missing) ZamDelay (VST3)"), "the slot showing (missing) ZamDelay (VST3)")
    print("vst3 window test: ok")


if __name__ == "__main__":
    main()
