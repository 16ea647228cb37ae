#!/usr/bin/env python3
"""A sound server that is away when the user presses Record and Play, and
comes back: each press tries the devices again. The server is this test's
own (a PulseAudio server with its runtime folder in a temporary folder, a
pipe source fed by the test whose every sample names its frame and channel,
and a null sink), as in recording_device_window_test.py.

1. With an armed track the server stops while the program is idle. Record
   (Shift+Space) says that there is no input (and no output) and records
   nothing; Play (Space) says that it plays without sound and the transport
   runs; Record again says so again.
2. The server starts again. Play opens the output device (no more the
   silent clock); Record gives a take of what was recorded, every sample in
   order; stopping and recording again gives a second take the same way.

usage: recording_retry_window_test.py WAVELARK FFMPEG

Exits 77 (skipped) with a message where pulseaudio is missing or the server
cannot start.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from recording_device_window_test import (  # noqa: E402
    RATE, RecordingTest, check_in_order, check_long_status, private_server, read_float_wav)
from wavelark_control import Failure, Program, kept_screenshot, wait_for  # noqa: E402

SILENT = "No audio device (silent)"


class RetryTest(RecordingTest):
    def __init__(self, program, ffmpeg):
        super().__init__(program, ffmpeg)
        self.keys = program.keyboard()
        # Where a person may look at the screenshots, when given.
        self.shots = os.environ.get("WAVELARK_TEST_SHOTS")

    def keep_shot(self, name):
        if self.shots:
            kept_screenshot(self.conn, self.ffmpeg, os.path.join(self.shots, name + ".png"))

    def record(self):
        self.keys.chord("space", ("Shift_L",))

    def play_or_stop(self):
        self.keys.chord("space")

    def status_after(self, press, what):
        """The status line once the press was taken: a frame after it."""
        frame = self.inspect()["frame"]
        press()
        wait_for(lambda: self.inspect()["frame"] > frame + 2, what)
        return self.status()

    def wait_losses(self):
        """Both streams of the server that went are said lost."""
        seen = set()

        def both():
            status = self.status()
            seen.update(k for k in ("Audio input lost", "Audio output lost") if k in status)
            return len(seen) == 2
        wait_for(both, "both streams to be said lost")

    def take(self, track, source_before):
        """The one clip on `track` that plays a source other than `source_before`."""
        clips = [c for c in self.clips(track) if c["source"] not in source_before]
        if len(clips) != 1:
            raise Failure(f"new clips on the track: {clips}")
        return clips[0]

    def record_take(self, track, seconds, what):
        """Records from stop for `seconds` of transport time; the new clip
        and the span of the timeline the transport ran over while recording."""
        sources = {c["source"] for c in self.clips(track)}
        self.record()
        wait_for(lambda: self.transport()["recording"], f"{what} to start")
        # The transport started where the play rule put it, at or before this.
        first_seen = self.transport()["position"]
        if "No audio" in self.status():
            raise Failure(f"{what}: {self.status()!r}")
        wait_for(lambda: self.transport()["position"] >= first_seen + seconds * RATE, f"{seconds} s of {what}")
        self.record()
        wait_for(lambda: not self.transport()["recording"] and not self.transport()["playing"], f"{what} to stop")
        stop = self.transport()["position"]
        if "Recorded 1 clip(s)" not in self.status():
            raise Failure(f"{what}: {self.status()!r}")
        clip = self.take(track, sources)
        take = read_float_wav(self.source_path(clip["source"]))
        frames = len(take[0])
        # A new pipe source may begin with silence: what the clip plays is in order.
        played = check_in_order(take, what, clip["offset"])
        # The clip plays the take to its end, over what the transport ran
        # while recording: from its start to the stop, give or take how far
        # the input's clock lies from the output's (well under half a second).
        end = clip["start"] + clip["length"]
        if clip["offset"] + clip["length"] != frames or played != clip["length"] or clip["start"] < 0 \
                or abs(end - stop) > RATE // 2 or clip["length"] < stop - first_seen - RATE // 2:
            raise Failure(f"{what}: a take of {frames} frames, its clip {clip}, the transport from "
                          f"{first_seen} or before to {stop}")
        return clip, (first_seen, stop)


def main():
    executable, ffmpeg = sys.argv[1], sys.argv[2]
    folder, server = private_server("wavelark-retry-")
    try:
        program = Program(executable, audio=True)
        test = RetryTest(program, ffmpeg)
        try:
            test.wait_device()
            track, _ = test.armed_track("Input")
            # The armed track monitors the input: the pipe's samples reach its meter.
            wait_for(lambda: max(test.inspect()["meters"]["tracks"].get(str(track), [0.0])) > 0.0,
                     "the input on the armed track's meter")

            # ---- the server goes while nothing runs -------------------------------
            server.stop()
            test.wait_losses()
            said = test.status_after(test.record, "Record with the server away")
            if not said.startswith("No audio input: ") or "No audio output: " not in said \
                    or "playing without sound" in said:
                raise Failure(f"Record with the server away: {said!r}")
            state = test.transport()
            if state["recording"] or state["playing"] or test.clips(track):
                raise Failure(f"Record with the server away recorded: {state}, {test.clips(track)}")
            check_long_status(test)
            test.keep_shot("retry-record-away")
            print("record, away:", said)

            said = test.status_after(test.play_or_stop, "Play with the server away")
            if "No audio output: " not in said or not said.endswith("; playing without sound"):
                raise Failure(f"Play with the server away: {said!r}")
            if test.inspect()["audio_device"] != SILENT:
                raise Failure(f"playing on {test.inspect()['audio_device']!r}")
            # The silent clock keeps time.
            wait_for(lambda: test.transport()["position"] >= RATE // 2, "the silent clock to run")
            test.keep_shot("retry-play-away")
            print("play, away:", said)
            test.play_or_stop()
            wait_for(lambda: not test.transport()["playing"], "the stop")

            said = test.status_after(test.record, "Record again with the server away")
            if not said.startswith("No audio input: ") or test.transport()["recording"]:
                raise Failure(f"Record again with the server away: {said!r}")

            # ---- the server is back ------------------------------------------------
            if not server.start("wavelark_pipe"):
                raise Failure("the server did not start again")
            said = test.status_after(test.play_or_stop, "Play with the server back")
            wait_for(lambda: test.transport()["playing"], "play with the server back")
            device = test.inspect()["audio_device"]
            if device in (None, SILENT) or "No audio" in said:
                raise Failure(f"Play with the server back: on {device!r}, {said!r}")
            start = test.transport()["position"]
            wait_for(lambda: test.transport()["position"] >= start + RATE // 2, "play on the device")
            test.play_or_stop()
            wait_for(lambda: not test.transport()["playing"], "the stop on the device")
            print("play, back: on", device)

            first, ran = test.record_take(track, 2.0, "the take with the server back")
            print("first take:", first, "the transport from", ran)
            # The user's next step: record again after that stop.
            second, ran = test.record_take(track, 1.5, "the take after it")
            print("second take:", second, "the transport from", ran)
            test.keep_shot("retry-second-take")
        except (Failure, KeyError, TypeError, ValueError, IndexError, StopIteration) as e:
            program.fail(f"{type(e).__name__}: {e}")
        if program.quit() != 0:
            program.fail("exit code", running=False)
        program.remove_config()
    finally:
        server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
