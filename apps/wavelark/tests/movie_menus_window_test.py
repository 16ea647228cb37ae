#!/usr/bin/env python3
"""A movie's picture brought in from the window, and items that ask for
their values, in the real program under Xvfb with the X server's own
pointer and keyboard (XTEST). A movie of one flat colour with a tone
(ffmpeg/libx264) is imported through File › Import › Video… (shown with
its key), whose dialog's Browse… asks a stand-in yad: a Video track clip,
and the Video window shows the movie's colour. Ctrl+I (File…) of the same
movie, with the Video track selected, makes an audio track and the status
line says the picture was left out and where to import it, drawn where the
line was empty. From the command search, Return on "Save Track Preset…"
opens its path dialog and writes nothing until asked; Return on "Insert
Time…" opens the Time Operations window on Insert and inserts nothing. In
Thai, File › Import holds Video… in Thai. The screenshots are written as
movie_menus_*.png to $WAVELARK_TEST_SHOTS when that is set.

usage: movie_menus_window_test.py WAVELARK FFMPEG
"""
import os
import subprocess
import sys
import tempfile

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import answering_yad, Failure, kept_screenshot, near, PointerTest, Program, \
    run_with_stand_ins, wait_for

COLOUR = (0x20, 0x80, 0xe0)
LEFT_OUT = "{}: the picture was left out; import it with File \u203a Import \u203a Video\u2026"


class MovieMenusTest(PointerTest):
    def __init__(self, program, ffmpeg, folder, movie, answer):
        super().__init__(program, ffmpeg)
        self.folder, self.movie, self.answer = folder, movie, answer
        self.pointer = None

    def keep(self, name):
        shots = os.environ.get("WAVELARK_TEST_SHOTS")
        if shots:
            kept_screenshot(self.conn, self.ffmpeg, os.path.join(shots, f"movie_menus_{name}.png"))

    def choose_in_dialog(self, path):
        """Browse… answered with `path`, then OK."""
        with open(self.answer, "w") as f:
            f.write(path)
        self.click("Browse\u2026")
        wait_for(lambda: self.inspect()["dialog_record"].get("path") == path, "the chosen path in the field")
        self.program.wait_frames(3)
        self.click("OK")

    def run(self):
        self.conn.result("ui.set", {"window": "Edit", "show_universe": False})
        self.pointer = self.real_pointer()
        name = os.path.basename(self.movie)

        # ---- File › Import › Video…, its key shown, the chooser, the picture ----------------------
        entries = self.open_menu(["File", "Import"])
        video = next((e for e in entries if e["label"] == "Video..."), None)
        if video is None or not video["enabled"] or video["shortcut"] != "Ctrl+Alt+Shift+I":
            raise Failure(f"File \u203a Import holds {[(e['label'], e['shortcut']) for e in entries]}")
        self.click_at(video["rect"])
        record = wait_for(lambda: self.inspect()["dialog_record"], "the Import Video dialog")
        if record.get("command") != "file.import_video":
            raise Failure(f"Video... opened {record}")
        self.choose_in_dialog(self.movie)

        def video_track():
            for t in self.session()["tracks"]:
                if t.get("kind") in ("video", "Video") and t["clips"]:
                    return t
            return None
        track = wait_for(video_track, "the movie's Video track clip")
        tracks = len(self.session()["tracks"])
        self.run_command("window.video", {"value": True})
        rect = wait_for(lambda: self.window_rect("Video"), "the Video window")

        def picture():
            x, y, w, h = self.window_rect("Video")
            shot = self.shot()
            pixel = shot.pixel(x + w / 2, y + h * 0.6)
            return shot if near(pixel, COLOUR, 24) else None
        wait_for(picture, f"the movie's colour {COLOUR} in the Video window")
        self.keep("video")
        self.run_command("window.video", {"value": False})

        # ---- Ctrl+I (File…) of the movie, the Video track selected --------------------------------
        self.run_command("edit.select", {"tracks": [track["id"]]})
        status = wait_for(self.status_rect, "the status line")
        before = self.shot()
        self.pointer.chord("i", ["Control_L"])
        record = wait_for(lambda: self.inspect()["dialog_record"], "the Import Audio dialog")
        if record.get("command") != "file.import_audio":
            raise Failure(f"Ctrl+I opened {record}")
        self.choose_in_dialog(self.movie)
        session = wait_for(lambda: (lambda s: s if len(s["tracks"]) == tracks + 1 else None)(self.session()),
                           "the movie's sound imported")
        if session["tracks"][-1].get("kind") not in ("audio", "Audio"):
            raise Failure(f"File... made {session['tracks'][-1]}")
        said = self.inspect()["status"]
        if said != LEFT_OUT.format(name):
            raise Failure(f"the status line says {said!r}")
        self.check_status_drawn(before, status)
        self.keep("left_out")

        # ---- the search: Save Track Preset… asks for its path ------------------------------------
        audio = session["tracks"][-1]["id"]
        self.run_command("edit.select", {"tracks": [audio]})
        self.search("save track preset")
        record = wait_for(lambda: self.inspect()["dialog_record"], "the Save Track Preset dialog")
        if record.get("command") != "track.save_preset" or record.get("key") != "path":
            raise Failure(f"Save Track Preset... opened {record}")
        # It waits for an answer: some frames on it is still open, and nothing was written.
        self.program.wait_frames(10)
        if (self.inspect()["dialog_record"] or {}).get("command") != "track.save_preset":
            raise Failure(f"the dialog went without an answer: {self.inspect()['dialog_record']}")
        if any(os.path.isfile(os.path.join(self.folder, f)) and f.startswith("Untitled") for f in os.listdir(self.folder)):
            raise Failure(f"a preset was written without asking: {os.listdir(self.folder)}")
        dialog = wait_for(lambda: self.window_rect("dialog-window"), "the dialog's window")
        shot = self.shot()
        x, y, w, h = dialog
        if len({shot.pixel(x + w * i / 8, y + h / 2) for i in range(1, 8)}) < 2:
            raise Failure(f"the dialog at {dialog} draws nothing")
        self.keep("save_preset")
        self.pointer.key("Escape", True)
        self.pointer.key("Escape", False)
        self.pointer.send()
        wait_for(lambda: self.inspect()["dialog"] is None, "Escape to close the dialog")

        # ---- the search: Insert Time… opens its operations window --------------------------------
        clips = [(t["id"], [(c["start"], c["length"]) for c in t["clips"]]) for t in self.session()["tracks"]]
        self.search("insert time")
        wait_for(lambda: self.inspect()["ui"].get("show_time_ops") or None, "the Time Operations window")
        wait_for(lambda: self.cells("insert"), "the window turned to insert")
        if "give `start`" in self.inspect()["status"]:
            raise Failure(f"Insert Time ran without its length: {self.inspect()['status']!r}")
        if [(t["id"], [(c["start"], c["length"]) for c in t["clips"]]) for t in self.session()["tracks"]] != clips:
            raise Failure("Insert Time... moved clips before asking")
        self.keep("insert_time")
        self.run_command("window.time_ops", {"value": False})

        # ---- Thai: Video… in File › Import ------------------------------------------------------
        self.conn.result("command", {"command": "ui.language", "params": {"language": "th"}})
        self.program.wait_frames(3)
        entries = self.open_menu(["\u0e44\u0e1f\u0e25\u0e4c", "\u0e19\u0e33\u0e40\u0e02\u0e49\u0e32"])
        labels = [e["label"] for e in entries]
        if "\u0e27\u0e34\u0e14\u0e35\u0e42\u0e2d..." not in labels:
            raise Failure(f"the Thai Import menu holds {labels}")
        self.keep("thai")
        self.pointer.key("Escape", True)
        self.pointer.key("Escape", False)
        self.pointer.send()


def main():
    executable, ffmpeg = sys.argv[1], sys.argv[2]
    folder = tempfile.mkdtemp(prefix="wavelark-movie-menus-test-")
    movie = os.path.join(folder, "Reel.mp4")
    colour = "0x{:02x}{:02x}{:02x}".format(*COLOUR)
    subprocess.run([ffmpeg, "-y", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                    f"color=c={colour}:size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-shortest", movie], check=True)
    answer = answering_yad(folder)
    # The dialogs start in the home folder: this test's own.
    os.environ["HOME"] = folder
    program = Program(executable)
    run_with_stand_ins(program, MovieMenusTest(program, ffmpeg, folder, movie, answer), folder)


if __name__ == "__main__":
    main()
