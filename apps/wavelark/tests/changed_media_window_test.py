#!/usr/bin/env python3
"""Audio files changed on disk since the session was saved, in the real
program (under Xvfb): a WAV cut short (a failed copy) and one replaced by
another file of other rate, channels and length. The open's answer names
every difference, the status line says so, the Files panel marks the files
Changed (in Thai too), and the session reports the length it loaded, not the
one it was saved with. The screenshots are written to $WAVELARK_SHOTS (else
the settings folder, kept when the test fails).

usage: changed_media_window_test.py WAVELARK FFMPEG SOX
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
from wavelark_control import Failure, Program, ProgramTest, ink, kept_screenshot, wait_for

STATUS_HEIGHT = 24
CHANGED_TH = "\u0e40\u0e1b\u0e25\u0e35\u0e48\u0e22\u0e19\u0e41\u0e1b\u0e25\u0e07"  # เปลี่ยนแปลง


class ChangedMediaTest(ProgramTest):
    def __init__(self, program, ffmpeg, sox):
        super().__init__(program, ffmpeg)
        self.sox = sox
        self.shots = os.environ.get("WAVELARK_SHOTS", program.config)

    def shot(self, name):
        return kept_screenshot(self.conn, self.ffmpeg, os.path.join(self.shots, f"changed_media_{name}.png"))

    def tone(self, path, freq, seconds=1, rate=48000, channels=1):
        subprocess.run([self.sox, "-n", "-r", str(rate), "-c", str(channels), "-b", "16", path, "synth",
                        str(seconds), "sine", str(freq)], check=True)

    def open_session(self, path):
        reply = self.conn.call("command", {"command": "session.open", "params": {"path": path}})
        if not reply.get("ok"):
            raise Failure(f"session.open answered {reply}")
        return reply["result"]

    def sources(self):
        full = self.conn.result("session.inspect", {"detail": "full"})
        return {s["name"]: s for s in full["sources"]}

    def marked(self, mark, count):
        cells = wait_for(lambda: (lambda found: found if len(found) == count else None)(self.cells(mark)),
                         f"{count} {mark!r} marks in the Files panel")
        return cells

    def run(self):
        home = tempfile.mkdtemp(prefix="wavelark-changed-")
        for name, freq in (("kick", 110), ("snare", 220)):
            path = os.path.join(home, f"{name}.wav")
            self.tone(path, freq)
            self.run_command("file.import_audio", {"path": path})
        song = os.path.join(home, "Song", "Song")
        self.run_command("session.save_as", {"path": song})
        audio = os.path.join(home, "Song", "Audio Files")
        saved = {n.split(".")[0]: os.path.join(audio, n) for n in os.listdir(audio)}
        if sorted(saved) != ["kick", "snare"]:
            raise Failure(f"the saved audio files are {os.listdir(audio)}")

        # ---- a WAV cut short: the one difference said whole --------------------------------------------
        with open(saved["kick"], "rb") as f:
            data = f.read()
        with open(saved["kick"], "wb") as f:
            f.write(data[:len(data) - 36000 * 4])  # 32-bit samples: 12000 of 48000 frames left
        result = self.open_session(song + ".wlark")
        want = [f"{saved['kick']}: shorter than the session says (0.25 s of 1 s)"]
        if result["missing"] != [] or result.get("changed") != want:
            raise Failure(f"the open after the cut answered {result}")
        status = self.inspect()["status"]
        if status != "Audio changed on disk: kick: shorter than the session says (0.25 s of 1 s) " \
                     "(marked Changed in the Files panel)":
            raise Failure(f"the status line after the cut reads {status!r}")
        if self.sources()["kick"]["frames"] != 12000 or self.sources()["snare"]["frames"] != 48000:
            raise Failure(f"the sources read {self.sources()}")
        mark = self.marked("Changed", 1)[0]
        image = self.shot("cut")
        background = image.pixel(int(mark["cell"][0]) + int(mark["cell"][2]) - 2, int(mark["cell"][1]) + 2)
        if ink(image, mark["rect"], background) < 15:
            raise Failure(f"no ink where Changed is drawn at {mark['rect']}")
        strip = (0, image.height - STATUS_HEIGHT + 2, image.width // 2, STATUS_HEIGHT - 4)
        if ink(image, strip, image.pixel(2, image.height - 4)) < 40:
            raise Failure("the status strip shows no text after the cut")

        # ---- and a WAV replaced by another file: every difference named -----------------------------------
        self.tone(saved["snare"] + ".new.wav", 330, seconds=2, rate=44100, channels=2)
        os.replace(saved["snare"] + ".new.wav", saved["snare"])
        result = self.open_session(song + ".wlark")
        want += [f"{saved['snare']}: 2 channels, not 1 as the session says",
                 f"{saved['snare']}: at 44100 Hz, not 48000 Hz as the session says",
                 f"{saved['snare']}: longer than the session says (2 s of 1 s)"]
        if result["missing"] != [] or result.get("changed") != want:
            raise Failure(f"the open after the replacement answered {result}")
        status = self.inspect()["status"]
        if status != "Audio changed on disk: kick, snare (marked Changed in the Files panel)":
            raise Failure(f"the status line after the replacement reads {status!r}")
        snare = self.sources()["snare"]
        if (snare["frames"], snare["channels"]) != (96000, 2):
            raise Failure(f"the replaced source reads {snare}")
        self.marked("Changed", 2)
        image_en = self.shot("replaced")

        # ---- the same in Thai ------------------------------------------------------------------------------
        self.conn.result("command", {"command": "ui.language", "params": {"language": "th"}})
        marks = self.marked(CHANGED_TH, 2)
        image_th = self.shot("replaced_thai")
        if ink(image_th, marks[0]["rect"], background) < 15:
            raise Failure("no ink where the Thai Changed mark is drawn")
        # The status line draws the catalogue's words, not the engine's.
        diff = sum(1 for y in range(int(strip[1]), int(strip[1] + strip[3])) for x in range(0, int(strip[2]), 2)
                   if image_en.pixel(x, y) != image_th.pixel(x, y))
        if diff < 100:
            raise Failure(f"the status strip looks the same in Thai ({diff} pixels differ)")
        self.conn.result("command", {"command": "ui.language", "params": {"language": "en"}})

        # ---- saved as it now is, it opens with nothing to say ------------------------------------------------
        self.run_command("session.save")
        wait_for(lambda: not self.cells("Changed"), "the Changed marks to go after the save")
        result = self.open_session(song + ".wlark")
        if result != {"missing": [], "name": "Song", "tracks": 2}:
            raise Failure(f"the open after saving answered {result}")
        if self.inspect()["status"] != "":
            raise Failure(f"the status line still reads {self.inspect()['status']!r}")
        if self.cells("Changed"):
            raise Failure("the reopened session marks files Changed")
        shutil.rmtree(home, ignore_errors=True)


def main():
    program = Program(sys.argv[1])
    with program.checked():
        try:
            ChangedMediaTest(program, sys.argv[2], sys.argv[3]).run()
        except (KeyError, TypeError, ValueError, IndexError, StopIteration, subprocess.CalledProcessError) as e:
            raise Failure(f"{type(e).__name__}: {e}")
    print("ok")


if __name__ == "__main__":
    main()
