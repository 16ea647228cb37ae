#!/usr/bin/env python3
"""An automation pass in Write mode in the real program (under Xvfb), with
its audio side on the silent clock, driven over its control connection: a
tone imported, a volume point set by hand, the track put in Write, then
while playing the Mix window's fader cap pressed and moved up 30 points by
real (XTEST) input and let go, and the transport stopped.

- the pass (its points, the fader's moves and the last points at the stop)
  is one undo step on top of "Automation Mode";
- one edit.undo gives the lane back exactly as it was, the volume at 0 dB
  and the cap drawn where it was;
- the steps before the pass are still there to undo, the import included.

usage: automation_pass_window_test.py WAVELARK SOX FFMPEG TONE_CACHE
"""
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import cached_sox_tone, fader_cap, Failure, Program, ProgramTest, RealPointer, wait_for

RATE = 48000


class AutomationPassTest(ProgramTest):
    def __init__(self, program, ffmpeg, tone):
        super().__init__(program, ffmpeg)
        self.tone = tone

    def track(self):
        tracks = self.run_command("session.inspect", {"detail": "full"})["tracks"]
        return tracks[0] if tracks else None

    def lane(self):
        for lane in self.track().get("automation", []):
            if lane["param"] == "volume":
                return lane
        return None

    def undo_titles(self):
        return self.run_command("engine.history")["undo"]

    def position(self):
        return self.conn.result("ui.inspect")["position"]

    def run(self):
        conn = self.conn
        device = conn.result("ui.inspect")["audio_device"]
        if device != "No audio device (silent)":
            raise Failure(f"audio device {device!r}, not the silent one")
        self.run_command("file.import_audio", {"path": self.tone})
        track = self.track()["id"]
        # A point the pass runs over: the undo must bring it back.
        self.run_command("automation.set_point", {"track": track, "param": "volume", "at": RATE // 2, "value": -3.0})
        self.run_command("automation.set_point", {"track": track, "param": "volume", "at": 7 * RATE, "value": -6.0})
        self.run_command("mix.automation_mode", {"tracks": [track], "mode": "write"})
        lane_before = self.lane()
        steps_before = self.undo_titles()
        if steps_before[-1] != "Automation Mode":
            raise Failure(f"undo history {steps_before}")

        self.run_command("window.mix")
        image = wait_for(lambda: (lambda i: i if fader_cap(i) else None)(self.shot()), "the fader cap")
        cx, cy = fader_cap(image)
        size = conn.result("ui.inspect")["window_size"]
        pointer = RealPointer.open(size, self.program.wait_frames)
        if pointer is None:
            raise Failure("no XTEST pointer")
        pointer.play(["focus"] + [(cx + (i % 2), cy) for i in range(4)])

        self.run_command("transport.play")
        wait_for(lambda: self.position() > RATE // 4, "the transport moving")
        pointer.play([(cx, cy), "down"] + [(cx, cy - 3 * k) for k in range(1, 11)] + ["up"])
        moved = wait_for(lambda: (lambda v: v if v > 0.0 else None)(self.track()["volume_db"]), "the volume moving")
        # Playing on after the drag: the pass keeps writing the new volume.
        stop_after = self.position() + RATE // 4
        wait_for(lambda: self.position() > stop_after, "the transport moving on")
        self.run_command("transport.stop")
        wait_for(lambda: not conn.result("ui.inspect")["playing"], "the transport stopped")
        self.program.wait_frames(3)

        added = self.undo_titles()[len(steps_before):]
        if self.undo_titles()[:len(steps_before)] != steps_before or len(added) != 1:
            raise Failure(f"the pass made the undo steps {added}, not one")
        written = self.lane()["points"]
        values = {p["value"] for p in written}
        if len(written) < 10 or 0.0 not in values or max(values) < moved:
            raise Failure(f"the pass wrote {written}")

        self.run_command("edit.undo")
        if self.lane() != lane_before:
            raise Failure(f"one undo left the lane {self.lane()}, before the pass it was {lane_before}")
        if self.track()["volume_db"] != 0.0:
            raise Failure(f"one undo left the volume at {self.track()['volume_db']} dB")
        if self.undo_titles() != steps_before:
            raise Failure(f"after one undo the history is {self.undo_titles()}, not {steps_before}")
        back = wait_for(lambda: (lambda c: c if c and abs(c[1] - cy) <= 1 else None)(fader_cap(self.shot())),
                        "the cap drawn back at 0 dB")
        if abs(back[0] - cx) > 1:
            raise Failure(f"the cap at {back}, before the pass at {(cx, cy)}")

        # Every step before the pass can still be undone, the import last.
        for _ in steps_before:
            self.run_command("edit.undo")
        if self.undo_titles() != [] or self.track() is not None:
            raise Failure(f"after undoing all: history {self.undo_titles()}, track {self.track()}")


def main():
    cached_sox_tone(sys.argv[2], sys.argv[4], seconds=8)
    program = Program(sys.argv[1], audio=True)
    with program.checked():
        AutomationPassTest(program, sys.argv[3], sys.argv[4]).run()
    print("ok")


if __name__ == "__main__":
    main()
