#!/usr/bin/env python3
"""A bus track made from the menu is a place a send can go, in the real
program (under Xvfb) with the X server's own pointer (XTEST): Multitrack ›
Tracks › Add Stereo Bus Track makes "Aux 1" and a bus of that name it
returns; in the Mix window a click on the tone track's empty send slot A
lists "Aux 1" among the destinations, a click on it sends there, a click
on the send's level and 0 typed set 0 dB. With the tone track's own output
taken away, the bounce holds the tone as the bus track returns it (sox
reads its level), and silence once the bus track is muted.

usage: bus_track_window_test.py WAVELARK SOX FFMPEG TONE_CACHE
"""
import os
import re
import subprocess
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import cached_sox_tone, Failure, kept_screenshot, Program, ProgramTest, RealPointer, rect_centre, wait_for


class BusTrackTest(ProgramTest):
    def __init__(self, program, ffmpeg, sox, tone):
        super().__init__(program, ffmpeg)
        self.sox, self.tone = sox, tone
        self.shots = os.environ.get("WAVELARK_TEST_SHOTS")

    def keep(self, name):
        if self.shots:
            kept_screenshot(self.conn, self.ffmpeg, os.path.join(self.shots, name))

    def choose(self, *labels):
        """Opens the bar's menu and its submenus by the pointer and clicks the last."""
        for i, label in enumerate(labels):
            entry = wait_for(lambda: self.menu_entry(label), f"the menu entry {label!r}")
            at = rect_centre(entry["rect"])
            self.pointer.play([at, (at[0] + 1, at[1])] + (["down", "up"] if i in (0, len(labels) - 1) else []))

    def cell(self, text, inside=None):
        """The text cell of `text` drawn last frame (inside the rectangle `inside`), or None."""
        for c in self.inspect()["text_cells"]:
            if c["text"] != text:
                continue
            x, y = rect_centre(c["rect"])
            if inside is None or (inside[0] <= x <= inside[0] + inside[2] and inside[1] <= y <= inside[1] + inside[3]):
                return c
        return None

    def level(self, path):
        """The bounce's RMS level in dBFS, as sox reads it."""
        stats = subprocess.run([self.sox, path, "-n", "stats"], capture_output=True, text=True, check=True).stderr
        found = re.search(r"RMS lev dB\s+(\S+)", stats)
        if not found:
            raise Failure(f"sox stats of {path}: {stats}")
        return float("-inf") if found.group(1) == "-inf" else float(found.group(1))

    def bounce(self, name):
        path = os.path.join(self.program.config, name)
        self.run_command("file.bounce_mix", {"path": path, "range": "session"})
        return self.level(path)

    def run(self):
        self.run_command("file.import_audio", {"path": self.tone})
        tone = self.session()["tracks"][0]["id"]
        self.pointer = RealPointer.open(self.inspect()["window_size"], self.program.wait_frames)
        if self.pointer is None:
            raise Failure("no XTEST pointer")
        self.pointer.play(["focus"])

        # The bus track from the menu: its own bus, named as it is, is its input.
        self.choose("Multitrack", "Tracks", "Add Stereo Bus Track")
        made = wait_for(lambda: next((t for t in self.session()["tracks"] if t["kind"] == "aux"), None),
                        "the bus track")
        full = self.run_command("session.inspect", {"detail": "full"})
        busses = full.get("busses", [])
        aux = next(t for t in full["tracks"] if t["id"] == made["id"])
        if [b["name"] for b in busses] != [made["name"]] or aux.get("input") != {"Bus": busses[0]["id"]}:
            raise Failure(f"the bus track {made['name']!r} returns {aux.get('input')}, busses {busses}")

        # The Mix window: the tone's strip is the first; its send slot A is
        # the first row under the "SENDS A-E" caption (15 points down, 15 high).
        self.conn.result("ui.set", {"window": "Mix"})
        caption = wait_for(lambda: (sorted((c for c in self.inspect()["text_cells"] if c["text"] == "SENDS A-E"),
                                           key=lambda c: c["cell"][0]) or [None])[0], "the sends captions")
        x, y, w, _ = caption["cell"]
        slot = (x + w / 3, y + 15 + 7)
        before = {win["name"] for win in self.inspect()["windows"]}
        self.pointer.play([slot, (slot[0] + 1, slot[1]), "down", "up"])
        popup = wait_for(lambda: next((win["rect"] for win in self.inspect()["windows"]
                                       if win["name"] not in before and win["name"].startswith("##Popup")), None),
                         "send slot A's menu")
        row = wait_for(lambda: self.cell(made["name"], popup), f"{made['name']!r} among the destinations")
        self.keep("bus_track_destinations.png")
        self.pointer.play([rect_centre(row["rect"]), "down", "up"])

        def send():
            sends = next(t for t in self.run_command("session.inspect", {"detail": "full"})["tracks"]
                         if t["id"] == tone).get("sends", [])
            return sends[0] if sends else None
        first = wait_for(send, "the send")
        if first["target"] != {"Bus": busses[0]["id"]} or first["slot"] != 0:
            raise Failure(f"the send goes to {first['target']} from slot {first['slot']}")
        # A click on the level (the slot's right 42 points) takes a typed value: 0 dB.
        value = (x + w - 2 - 20, slot[1])
        self.pointer.play([value, (value[0] + 1, value[1]), "down", "up"])
        for key in ("0", "Return"):
            self.pointer.key(key, True)
            self.pointer.key(key, False)
            self.pointer.send()
            self.program.wait_frames()
        wait_for(lambda: send()["level_db"] == 0.0 or None, "the send at 0 dB")
        self.keep("bus_track_send.png")

        # Only the bus track's return reaches the mix: the tone, a -6 dBFS
        # sine (-9 dB RMS), sent at 0 dB and spread over two channels by the
        # pan law's -3 dB.
        self.run_command("track.output", {"track": tone, "output": "none"})
        returned = self.bounce("returned.wav")
        if not -14.0 <= returned <= -10.0:
            raise Failure(f"the bus track's return bounced at {returned} dB RMS, not near -12")
        self.run_command("mix.mute", {"tracks": [made["id"]], "value": True})
        muted = self.bounce("muted.wav")
        if muted > -90.0:
            raise Failure(f"with the bus track muted the bounce is at {muted} dB RMS")


def main():
    executable, sox, ffmpeg, tone = sys.argv[1:5]
    cached_sox_tone(sox, tone, effects=("vol", "-6dB"))
    program = Program(executable)
    with program.checked():
        BusTrackTest(program, ffmpeg, sox, tone).run()
    print("ok")


if __name__ == "__main__":
    main()
