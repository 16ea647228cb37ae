#!/usr/bin/env python3
"""Paths with characters beyond U+FFFF in the real program (under Xvfb),
with the X server's own keyboard (XTEST) and clipboard (xclip): the path of
"…/เพลงของฉัน 🎵/กลอง 🥁.wav" pasted into the import dialog of "File > Import
> File..." imports that file (its clip on the screen); Save As with a pasted
folder and a typed "🎵" writes the session exactly there, names it so, makes
no folder with U+FFFD and sets the legacy X window name from the title's
Latin-1 form (no mojibake dash); "File > Close" and "File > Exit" run as
their clicks do. The screenshots are written to $WAVELARK_SHOTS (else the
settings folder, kept when the test fails).

usage: text_paths_window_test.py WAVELARK FFMPEG SOX XCLIP XPROP
"""
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
from wavelark_control import Failure, Program, ProgramTest, RealPointer, kept_screenshot, wait_for

FOLDER = "\u0e40\u0e1e\u0e25\u0e07\u0e02\u0e2d\u0e07\u0e09\u0e31\u0e19 \U0001F3B5"  # เพลงของฉัน 🎵
DRUM = "\u0e01\u0e25\u0e2d\u0e07 \U0001F941.wav"  # กลอง 🥁.wav
SESSION = "\u0e40\u0e0b\u0e2a\u0e0a\u0e31\u0e19 \u0e17\u0e14\u0e2a\u0e2d\u0e1a"  # เซสชัน ทดสอบ


def clip_colour(pixel):
    """The clip's body (a light green) rather than a lane, its grid or a dark frame."""
    r, g, b = pixel
    return g > 120 and g > r + 40


class TextPathsTest(ProgramTest):
    def __init__(self, program, ffmpeg, sox, xclip, xprop):
        super().__init__(program, ffmpeg)
        self.sox, self.xclip, self.xprop = sox, xclip, xprop
        self.shots = os.environ.get("WAVELARK_SHOTS", program.config)

    def inspect(self):
        return self.conn.result("ui.inspect")

    def clipboard(self, text):
        """The X clipboard holds `text`; xclip serves it from the background
        until another client takes the selection."""
        subprocess.run([self.xclip, "-selection", "clipboard", "-i"], input=text.encode(), check=True)

    def keys(self, *chords):
        """Each chord in turn ("Control_L+v"): the modifiers held, the last key
        pressed and let go at once (held over slow frames it would repeat),
        then the modifiers let go."""
        for chord in chords:
            *modifiers, last = chord.split("+")
            for n in modifiers:
                self.pointer.key(n, True)
            self.pointer.send()
            self.program.wait_frames(2)
            self.pointer.key(last, True)
            self.pointer.key(last, False)
            self.pointer.send()
            self.program.wait_frames(2)
            for n in reversed(modifiers):
                self.pointer.key(n, False)
            self.pointer.send()
            self.program.wait_frames(2)

    def path_field(self):
        def field():
            for c in self.inspect().get("controls", []):
                if c["role"] == "text_field":
                    return c
            return None
        last = None
        while True:  # a dialog is placed by its size of the frame before: its first frames move
            c = wait_for(field, "the dialog's path field")
            if last is not None and c["rect"] == last["rect"]:
                return c
            last = c
            self.program.wait_frames(2)

    def dialog_path(self):
        return (self.inspect().get("dialog_record") or {}).get("path")

    def run(self):
        home = tempfile.mkdtemp(prefix="wavelark-text-paths-")
        folder = os.path.join(home, FOLDER)
        os.makedirs(folder)
        drum = os.path.join(folder, DRUM)
        subprocess.run([self.sox, "-n", "-r", "48000", "-c", "1", "-b", "16", drum, "synth", "2", "sine", "220"],
                       check=True)
        layout = {"hidden": [], "layout": {"floating": [], "root": {"Tabs": {"active": 0, "panels": ["canvas", "mixer"]}}}}
        self.conn.result("ui.set", {"docking": layout, "window": "Edit", "show_tracks_list": False,
                                    "show_clip_list": False, "show_undo_history": False,
                                    "show_memory_locations": False, "show_midi_editor": False,
                                    "qel_rulers": False, "show_universe": False})
        size = wait_for(lambda: self.inspect()["menus"]["bar"] and self.inspect()["window_size"], "the menu bar")
        self.pointer = RealPointer.open(size, self.program.wait_frames)
        if self.pointer is None:
            raise Failure("no XTEST keyboard")
        self.pointer.play(["focus"])

        # ---- the import dialog of the menu bar's own path, the path pasted -----------------------------
        answer = self.conn.result("ui.menu.invoke", {"path": "File > Import > File..."})
        if answer.get("dialog") != "path" or answer.get("invoked") != "file.import_audio":
            raise Failure(f"File > Import > File... answered {answer}")
        field = self.path_field()
        x, y, w, h = field["rect"]
        self.pointer.play([(x + w / 2, y + h / 2), "down", "up"])
        self.clipboard(drum)
        self.keys("Control_L+a", "Control_L+v")
        wait_for(lambda: self.dialog_path() == drum, f"the pasted path {drum!r} in the field")
        self.keys("Return")
        wait_for(lambda: self.inspect()["dialog"] is None, "Enter to import")
        clips = [c for t in self.session()["tracks"] for c in t["clips"]]
        if len(clips) != 1:
            raise Failure(f"the import left {len(clips)} clips; status {self.inspect()['status']!r}")
        full = self.conn.result("session.inspect", {"detail": "full"})
        paths = [s.get("path") for s in full.get("sources", [])]
        if paths != [drum]:
            raise Failure(f"the source's path is {paths}, not {[drum]}")
        self.run_command("view.zoom_set", {"samples_per_px": 400.0})
        self.run_command("view.scroll", {"to": 0})
        rows = wait_for(lambda: self.layout()["rows"], "the track's row")
        x0 = self.layout()["timeline"][0]
        row = rows[0][1]
        inside = (int(x0 + 96000 / 400.0 / 2), int((row[1] + row[3]) / 2))
        after = (int(x0 + 96000 / 400.0 + 60), inside[1])
        image = kept_screenshot(self.conn, self.ffmpeg, os.path.join(self.shots, "text_paths_imported.png"))
        if not clip_colour(image.pixel(*inside)) or clip_colour(image.pixel(*after)):
            raise Failure(f"the clip is not drawn: {image.pixel(*inside)} inside, {image.pixel(*after)} after it")

        # ---- Save As: a pasted folder, a typed character beyond U+FFFF ---------------------------------
        answer = self.conn.result("ui.menu.invoke", {"path": "File > Save As..."})
        if answer.get("dialog") != "path":
            raise Failure(f"File > Save As... answered {answer}")
        field = self.path_field()
        x, y, w, h = field["rect"]
        self.pointer.play([(x + w / 2, y + h / 2), "down", "up"])
        self.clipboard(os.path.join(folder, SESSION))
        self.keys("Control_L+a", "Control_L+v")
        self.conn.result("ui.text", {"text": " \U0001F3B5"})
        target = os.path.join(folder, SESSION + " \U0001F3B5")
        try:
            wait_for(lambda: self.dialog_path() == target, f"the path {target!r} in the field", within=20)
        except Failure:
            raise Failure(f"the field holds {self.dialog_path()!r}, not {target!r}")
        kept_screenshot(self.conn, self.ffmpeg, os.path.join(self.shots, "text_paths_save_as.png"))
        self.keys("Return")
        wait_for(lambda: os.path.isfile(target + ".wlark"), f"the session at {target}.wlark")
        wait_for(lambda: self.inspect()["dialog"] is None, "the dialog closed")
        lost = [os.path.join(r, n) for r, ds, fs in os.walk(home) for n in ds + fs if "\ufffd" in n]
        if lost:
            raise Failure(f"a name with U+FFFD was made: {lost}")
        name = self.session()["name"]
        if name != SESSION + " \U0001F3B5":
            raise Failure(f"the session is named {name!r}")

        # The legacy window name is the title's Latin-1 form, the UTF-8 one the title.
        def names():
            out = subprocess.run([self.xprop, "-id", str(self.pointer.window), "WM_NAME", "_NET_WM_NAME"],
                                 capture_output=True, check=True).stdout
            return out if b"Tovrin Audio" in out and name.encode() in out else None
        props = wait_for(names, "the window's names after the save")
        legacy = [line for line in props.split(b"\n") if line.startswith(b"WM_NAME")]
        if not legacy or b" - Tovrin Audio" not in legacy[0] or b"\xc3" in legacy[0] or b"\xe2" in legacy[0]:
            raise Failure(f"WM_NAME is {legacy}")
        if (name + " \u2014 Tovrin Audio").encode() not in props:
            raise Failure(f"_NET_WM_NAME lacks the title: {props!r}")

        # ---- the menu bar's "File > Close" and "File > Exit" -------------------------------------------
        answer = self.conn.result("ui.menu.invoke", {"path": "File > Close"})
        if answer != {"dialog": None, "invoked": "session.close"}:
            raise Failure(f"File > Close answered {answer}")
        wait_for(lambda: not self.session()["tracks"], "the session closed")
        self.program.wait_frames()
        image = kept_screenshot(self.conn, self.ffmpeg, os.path.join(self.shots, "text_paths_closed.png"))
        if clip_colour(image.pixel(*inside)):
            raise Failure(f"the closed session still draws a clip at {inside}: {image.pixel(*inside)}")
        answer = self.conn.result("ui.menu.invoke", {"path": "File > Exit"})
        if answer.get("invoked") != "app.quit":
            raise Failure(f"File > Exit answered {answer}")
        try:
            code = self.program.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("File > Exit did not end the program")
        if code != 0:
            raise Failure(f"exit code {code} after File > Exit")


def main():
    program = Program(sys.argv[1])
    try:
        TextPathsTest(program, sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]).run()
    except (Failure, KeyError, TypeError, ValueError, IndexError, subprocess.CalledProcessError) as e:
        program.fail(f"{type(e).__name__}: {e}", running=program.proc.poll() is None)
    program.remove_config()
    print("ok")


if __name__ == "__main__":
    main()
