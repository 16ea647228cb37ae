#!/usr/bin/env python3
"""Recording in the real program from a real input device whose every sample
is known: a PulseAudio server of this test's own (its runtime folder in a
temporary folder, started here and ended by its pid) with a pipe source fed
by this test, in which each sample names its frame and channel, and a null
sink whose monitor serves as a loopback.

1. The server stopped during a recording: the take holds the recorded
   seconds, every sample in order and on its channel; the transport stops and
   the status line says the input was lost. With the server back, the next
   Shift+Space records again in the same instance.
2. Two overdubs of the same clicks through the loopback, one started from
   stop and one pressed while playing, place the clicks at the same sample.
3. A punch over 1 s to 2 s of an earlier take: the earlier take resumes
   exactly at 2 s, with no gap and no overlap.
4. A take the disk refuses: the recording stops, the take keeps what was
   written and the status line says why.

usage: recording_device_window_test.py WAVELARK FFMPEG

Exits 77 (skipped) with a message where pulseaudio is missing or the server
cannot start.
"""
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wavelark_control import Failure, Program, ProgramTest, wait_for  # noqa: E402

RATE = 48000
SCALE = float(1 << 24)


def sample_value(frame, channel):
    """The pipe's sample: frame and channel, exact in a 32-bit float."""
    return ((frame % (1 << 22)) * 2 + channel) / SCALE


class PulseServer:
    """A private server: a null sink and a pipe source fed in real time."""

    def __init__(self, folder):
        self.folder = folder
        self.runtime = os.path.join(folder, "pulse")
        os.environ["XDG_RUNTIME_DIR"] = folder
        os.environ["PULSE_RUNTIME_PATH"] = self.runtime
        os.environ.pop("PULSE_SERVER", None)
        self.fifo = os.path.join(folder, "input.fifo")
        self.proc = None
        self.feeding = False
        self.frame = 0

    def start(self, default_source):
        # The pipe source makes its pipe itself.
        if os.path.exists(self.fifo):
            os.remove(self.fifo)
        log = open(os.path.join(self.folder, "pulse.log"), "ab")
        self.proc = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no", "--high-priority=yes",
             "--load=module-native-protocol-unix",
             "--load=module-null-sink sink_name=wavelark_null rate=48000",
             f"--load=module-pipe-source source_name=wavelark_pipe file={self.fifo} "
             "format=float32le rate=48000 channels=2"],
            stdout=log, stderr=log)
        self.feeding = True
        self.feeder = threading.Thread(target=self.feed, daemon=True)
        self.feeder.start()
        socket = os.path.join(self.runtime, "native")
        deadline = time.time() + 60
        while not os.path.exists(socket):
            if self.proc.poll() is not None or time.time() > deadline:
                return False
            time.sleep(0.05)
        for _ in range(100):
            if subprocess.call(["pactl", "set-default-source", default_source],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0:
                return True
            time.sleep(0.1)
        return False

    def feed(self):
        """Writes the known signal into the pipe at the device's pace."""
        while self.feeding and not os.path.exists(self.fifo):
            time.sleep(0.01)
        try:
            pipe = open(self.fifo, "wb")
        except OSError:
            return
        started = time.monotonic()
        sent = 0
        block = 480
        try:
            self.write_paced(pipe, started, sent, block)
        except OSError:
            pass  # the server went: its pipe with it

    def write_paced(self, pipe, started, sent, block):
        with pipe:
            while self.feeding:
                due = int((time.monotonic() - started) * RATE) + block
                # A device that was held up (a blocked pipe while nothing
                # reads the source, a loaded machine) goes on from now: it
                # never hands on seconds at once.
                sent = max(sent, due - RATE // 5)
                while sent < due and self.feeding:
                    data = struct.pack(f"<{2 * block}f", *(sample_value(self.frame + i // 2, i % 2)
                                                           for i in range(2 * block)))
                    try:
                        pipe.write(data)
                        pipe.flush()
                    except OSError:
                        return
                    self.frame += block
                    sent += block
                time.sleep(0.005)

    def stop(self):
        """Ends the server by its pid and waits for it."""
        self.feeding = False
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None


def read_float_wav(path):
    """The channels of a 32-bit float WAV as lists of floats."""
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise Failure(f"{path} is not a WAV")
    pos = 12
    channels = 0
    while pos + 8 <= len(data):
        kind, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if kind == b"fmt ":
            channels = struct.unpack_from("<H", body, 2)[0]
        elif kind == b"data":
            values = struct.unpack(f"<{len(body) // 4}f", body[:len(body) // 4 * 4])
            return [list(values[c::channels]) for c in range(channels)]
        pos += 8 + size + (size & 1)
    raise Failure(f"{path} has no data chunk")


class RecordingTest(ProgramTest):
    def status(self):
        return self.conn.result("ui.inspect")["status"]

    def transport(self):
        return self.run_command("transport.status")

    def record_key(self):
        """Record (and, while recording, stop): Shift+Space in the default keys."""
        self.conn.result("ui.key", {"key": "Space", "shift": True})

    def wait_device(self):
        wait_for(lambda: self.inspect()["audio_device"] not in (None, "No audio device (silent)"),
                 "the audio device")

    def armed_track(self, name):
        made = self.run_command("track.new", {"kind": "audio", "format": "stereo", "name": name})
        track = next(t for t in self.session()["tracks"] if t["name"] == name)
        self.run_command("mix.record_arm", {"tracks": [track["id"]], "value": True})
        return track["id"], made

    def clips(self, track_id):
        return next(t for t in self.session()["tracks"] if t["id"] == track_id)["clips"]

    def source_path(self, source_id):
        return next(s for s in self.session()["sources"] if s["id"] == source_id)["path"]

    def record_on_new_track(self, name):
        """Records from stop on a new armed track: its id."""
        self.wait_device()
        track, _ = self.armed_track(name)
        self.record_key()
        wait_for(lambda: self.transport()["recording"], "recording to start")
        return track

    def wait_position(self, seconds, what):
        wait_for(lambda: self.transport()["position"] >= seconds * RATE, what)


def check_in_order(channels, what, start=0):
    """Every frame of the take from `start` on is the next frame of the pipe,
    on its channel."""
    left, right = channels[0][start:], channels[1][start:]
    if not left:
        raise Failure(f"{what}: no frames")
    first = round(left[0] * SCALE) // 2
    for i, (l, r) in enumerate(zip(left, right)):
        frame = (first + i) % (1 << 22)
        if round(l * SCALE) != frame * 2 or round(r * SCALE) != frame * 2 + 1:
            raise Failure(f"{what}: frame {i} holds {l * SCALE}, {r * SCALE}, not frame {frame} of the input")
    return len(left)


def check_long_status(test):
    """The status line along the window's foot shows a long text: it inks far
    to the right of what a short status would."""
    shot = test.shot()
    foot = range(shot.height - 20, shot.height - 2)
    background = shot.pixel(int(shot.width * 0.68), shot.height - 3)
    inked = [x for x in range(0, int(shot.width * 0.66))
             if any(max(abs(a - b) for a, b in zip(shot.pixel(x, y), background)) > 60 for y in foot)]
    if not inked or max(inked) < shot.width * 0.4:
        raise Failure(f"the status line's text ends at {max(inked) if inked else None} of {shot.width}")


def lost_device(executable, ffmpeg, server):
    """Part 1: the server stopped during a recording."""
    program = Program(executable, audio=True)
    test = RecordingTest(program, ffmpeg)
    try:
        track = test.record_on_new_track("Input")
        test.wait_position(1.5, "1.5 s of recording")
        server.stop()
        wait_for(lambda: "Audio input lost" in test.status(), "the loss in the status line")
        status = test.status()
        state = test.transport()
        if state["playing"] or state["recording"]:
            raise Failure(f"the transport runs on after the loss: {state}")
        # Stopped where the device went, not hundreds of seconds on.
        if state["position"] > 30 * RATE:
            raise Failure(f"the transport ran to {state['position']}")
        if "Recorded 1 clip(s)" not in status:
            raise Failure(f"status: {status!r}")
        clips = test.clips(track)
        if len(clips) != 1:
            raise Failure(f"clips after the loss: {clips}")
        take = read_float_wav(test.source_path(clips[0]["source"]))
        frames = check_in_order(take, "the take before the loss")
        # The clip plays the take to its end; what was captured before the
        # transport left 0 lies before the session's start and is left out.
        # An input that starts after the output (a loaded machine) places the
        # take later, with nothing left out.
        clip = clips[0]
        placed = clip["start"] == 0 or (clip["start"] > 0 and clip["offset"] == 0)
        if not 1.0 * RATE <= frames <= 30 * RATE or clip["offset"] + clip["length"] != frames or not placed:
            raise Failure(f"the take holds {frames} frames, its clip {clip}")
        check_long_status(test)

        # The device comes back: the next record opens it again.
        if not server.start("wavelark_pipe"):
            raise Failure("the server did not start again")
        start = test.transport()["position"]
        test.record_key()
        wait_for(lambda: test.transport()["recording"], "recording again")
        wait_for(lambda: test.transport()["position"] >= start + RATE, "a second of the second take")
        test.record_key()
        wait_for(lambda: not test.transport()["recording"], "the second take to stop")
        # From the same place: the new take replaces the first.
        again = test.clips(track)
        if len(again) != 1 or again[0]["source"] == clip["source"]:
            raise Failure(f"clips after the second take: {again}")
        # A new pipe source may begin with silence before its first data:
        # what the clip plays is checked.
        second = read_float_wav(test.source_path(again[0]["source"]))
        check_in_order(second, "the take after the device came back", again[0]["offset"])
        print("lost device: take of", frames, "frames;", status)
    except (Failure, KeyError, TypeError, ValueError, IndexError, StopIteration) as e:
        program.fail(f"{type(e).__name__}: {e}")
    if program.quit() != 0:
        program.fail("exit code", running=False)
    program.remove_config()


def full_disk(executable, ffmpeg, folder):
    """A take the disk refuses while recording: the program may write no file
    beyond 2 MB (as a full disk would refuse it), so the take fails after
    about five seconds. Nothing is written any more: the recording stops,
    the take keeps what was written and the status line says why."""
    limit = 2 << 20
    # The program starts through a wrapper that sets the limit and ignores
    # its signal (so that a write fails instead of ending the program); the
    # sound server's client then shares no memory files, which the limit
    # would refuse too.
    client = os.path.join(folder, "client.conf")
    with open(client, "w") as conf:
        conf.write("enable-shm = no\nenable-memfd = no\n")
    wrapper = os.path.join(folder, "limited-wavelark")
    with open(wrapper, "w") as script:
        script.write(f"""#!{sys.executable}
import os, resource, signal, sys
os.environ["PULSE_CLIENTCONFIG"] = {client!r}
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, ({limit}, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
os.execv({executable!r}, [{executable!r}] + sys.argv[1:])
""")
    os.chmod(wrapper, 0o755)
    program = Program(wrapper, audio=True)
    test = RecordingTest(program, ffmpeg)
    try:
        track = test.record_on_new_track("Full")
        wait_for(lambda: "Recording could not be written" in test.status(), "the write failure in the status line")
        wait_for(lambda: not test.transport()["recording"] and not test.transport()["playing"],
                 "the recording to stop")
        status = test.status()
        if not status.startswith("Recording could not be written: ") \
                or not status.endswith(": File too large; Recorded 1 clip(s)"):
            raise Failure(f"status: {status!r}")
        clips = test.clips(track)
        if len(clips) != 1:
            raise Failure(f"clips after the failure: {clips}")
        # What the clip plays is in order (a new pipe source may begin with
        # silence) and runs to the take's end.
        clip = clips[0]
        take = read_float_wav(test.source_path(clip["source"]))
        frames = len(take[0])
        played = check_in_order(take, "the take up to the failure", clip["offset"])
        if not RATE <= played <= frames <= limit // 8 or clip["offset"] + clip["length"] != frames:
            raise Failure(f"the take holds {frames} frames, its clip {clip}")
        check_long_status(test)
        print("full disk: take of", frames, "frames;", status)
    except (Failure, KeyError, TypeError, ValueError, IndexError, StopIteration) as e:
        program.fail(f"{type(e).__name__}: {e}")
    if program.quit() != 0:
        program.fail("exit code", running=False)
    program.remove_config()


def write_clicks(path, seconds, every):
    """A 16-bit stereo WAV of single-sample clicks `every` frames."""
    import wave
    frames = int(seconds * RATE)
    data = bytearray(4 * frames)
    for at in range(every, frames, every):
        struct.pack_into("<hh", data, 4 * at, 16000, 16000)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(data))


def clicks_on_timeline(test, clip):
    """Timeline positions of the clicks a take's clip holds."""
    left = read_float_wav(test.source_path(clip["source"]))[0]
    out = []
    i = clip["offset"]
    while i < min(len(left), clip["offset"] + clip["length"]):
        if abs(left[i]) > 0.1:
            out.append(clip["start"] + i - clip["offset"])
            i += 100
        else:
            i += 1
    return out


def loopback(executable, ffmpeg, server, folder):
    """Parts 2 and 3, through the null sink's monitor."""
    program = Program(executable, audio=True)
    test = RecordingTest(program, ffmpeg)
    try:
        test.wait_device()
        clicks = os.path.join(folder, "clicks.wav")
        every = 12000  # a quarter of a second
        write_clicks(clicks, 6, every)
        test.run_command("file.import_audio", {"path": clicks})
        track, _ = test.armed_track("Loop")
        # Its live input must not go round the loop again.
        test.run_command("mix.mute", {"tracks": [track], "value": True})

        # From stop at 0.
        test.run_command("transport.locate", {"at": 0})
        test.record_key()
        wait_for(lambda: test.transport()["recording"], "the first overdub")
        test.wait_position(3.0, "3 s of the first overdub")
        test.record_key()
        wait_for(lambda: not test.transport()["playing"], "the first overdub to stop")
        first_clip = test.clips(track)[0]
        first = clicks_on_timeline(test, first_clip)

        # Pressed while playing. The locate is carried out by a later frame:
        # until then the position is still where the first overdub stopped.
        test.run_command("transport.locate", {"at": 0})
        wait_for(lambda: test.transport()["position"] == 0, "the locate to 0")
        test.conn.result("ui.key", {"key": "Space"})
        wait_for(lambda: test.transport()["playing"], "play before the second overdub")
        test.wait_position(0.7, "play before the second overdub")
        test.record_key()
        wait_for(lambda: test.transport()["recording"], "the second overdub")
        test.wait_position(3.0, "3 s of the second overdub")
        test.record_key()
        wait_for(lambda: not test.transport()["playing"], "the second overdub to stop")
        first_end = first_clip["start"] + first_clip["length"]
        second_clip = next(c for c in test.clips(track) if c["source"] != first_clip["source"])
        if second_clip["start"] <= 0.5 * RATE:
            raise Failure(f"the overdub pressed after 0.7 s lies at {second_clip}")
        second = clicks_on_timeline(test, second_clip)
        # Compared over the range both overdubs hold.
        end = min(first_end, second_clip["start"] + second_clip["length"])
        late = [p % every for p in first if p >= 1.5 * RATE]
        in_first = [p for p in first if 1.5 * RATE <= p < end]
        in_second = [p for p in second if 1.5 * RATE <= p < end]
        if len(in_first) < 4 or not late:
            raise Failure(f"no clicks in both overdubs: {first} / {second}")
        if in_first != in_second or {p % every for p in second if p >= 1.5 * RATE} != set(late[:1]):
            raise Failure(f"the overdubs differ: {first} / {second}")
        # Late by the server's buffering, which the library does not report.
        if len(set(late)) != 1 or late[0] >= every:
            raise Failure(f"clicks lie at {first}")
        print(f"overdubs: the clicks lie {late[0]} samples after theirs in both")

        # A punch over 1 s to 2 s of an earlier take on the armed track.
        test.run_command("edit.undo")
        test.run_command("edit.undo")
        earlier = os.path.join(folder, "earlier.wav")
        write_clicks(earlier, 4, 4800)
        test.run_command("file.import_audio", {"path": earlier, "track": track, "new_tracks": False, "at": 0})
        before = test.clips(track)
        if len(before) != 1 or before[0]["start"] != 0:
            raise Failure(f"the earlier take: {before}")
        test.run_command("edit.select", {"tracks": [track], "start": RATE, "end": 2 * RATE})
        test.record_key()
        wait_for(lambda: test.transport()["recording"], "the punch")
        wait_for(lambda: not test.transport()["recording"] and not test.transport()["playing"],
                 "the punch to end at its selection")
        after = sorted(test.clips(track), key=lambda c: c["start"])
        spans = [(c["start"], c["end"], c["offset"], c["source"]) for c in after]
        if len(after) != 3:
            raise Failure(f"clips after the punch: {spans}")
        a, b, c = after
        # The new take begins where its first input was captured: at the punch
        # in, or a little after it where the input opened late (a loaded
        # machine), the earlier take playing up to it.
        if (a["start"], a["offset"]) != (0, 0) or a["end"] != b["start"] \
                or not RATE <= b["start"] < RATE + RATE // 10 or b["end"] != 2 * RATE \
                or (c["start"], c["offset"]) != (2 * RATE, 2 * RATE) or c["source"] != a["source"]:
            raise Failure(f"the punch left {spans}")
        print("punch: ", spans)
    except (Failure, KeyError, TypeError, ValueError, IndexError, StopIteration) as e:
        program.fail(f"{type(e).__name__}: {e}")
    if program.quit() != 0:
        program.fail("exit code", running=False)
    program.remove_config()


def private_server(prefix):
    """A server of the test's own in a new folder, its source the pipe; exits
    77 (skipped) with a message where pulseaudio is missing or does not start."""
    if not shutil.which("pulseaudio") or not shutil.which("pactl"):
        print("skipped: pulseaudio is not installed")
        sys.exit(77)
    folder = tempfile.mkdtemp(prefix=prefix)
    server = PulseServer(folder)
    if not server.start("wavelark_pipe"):
        print("skipped: the PulseAudio server did not start")
        print(open(os.path.join(folder, "pulse.log"), errors="replace").read()[-2000:])
        server.stop()
        shutil.rmtree(folder, ignore_errors=True)
        sys.exit(77)
    return folder, server


def main():
    folder, server = private_server("wavelark-recording-")
    try:
        lost_device(sys.argv[1], sys.argv[2], server)
        full_disk(sys.argv[1], sys.argv[2], folder)
        server.stop()
        if not server.start("wavelark_null.monitor"):
            raise SystemExit("the PulseAudio server did not start for the loopback")
        loopback(sys.argv[1], sys.argv[2], server, folder)
    finally:
        server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
