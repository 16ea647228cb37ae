#!/usr/bin/env python3
"""A recording ended by a signal or a crash, in the real program (under
Xvfb) with a real input device: the private PulseAudio server that the test
command starts (with_pulse.sh), given a sine source as its default source.
Recording starts with Ctrl+Space from the X server's keyboard (XTEST).

SIGTERM, SIGHUP or SIGINT while recording: the exit copy holds the take
(the armed track's clip plays the take file to its end), the next start
offers the copy and it opens with the clip.

SIGKILL while recording: the take file's header lags its samples (it is
rewritten once a second); the next start mends the header to every whole
frame on disk and says where the take is; imported, it has all its frames,
and its last samples are the sine's. The status strip shows the offer (the
screenshot goes to $WAVELARK_SHOTS when that is set).

Skipped (77) when no PulseAudio server runs.

usage: recording_signal_window_test.py WAVELARK FFMPEG
"""
import glob
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
from wavelark_control import Failure, Program, ink, kept_screenshot, wait_for

RATE = 48000
STATUS_HEIGHT = 24


def take_files(config):
    return sorted(glob.glob(os.path.join(config, "Autosave", "*", "Audio Files", "*.wav")))


def take_header(path):
    """(offset of the samples, bytes the header says they take, bytes per frame)."""
    with open(path, "rb") as f:
        head = f.read(4096)
    pos, block = 12, 0
    while pos + 8 <= len(head):
        kind, size = head[pos:pos + 4], struct.unpack("<I", head[pos + 4:pos + 8])[0]
        if kind == b"fmt ":
            block = struct.unpack("<H", head[pos + 20:pos + 22])[0]
        if kind == b"data":
            return pos + 8, size, block
        pos += 8 + size + (size & 1)
    raise Failure(f"{path} has no data chunk")


def frames_on_disk(path):
    start, _, block = take_header(path)
    return (os.path.getsize(path) - start) // block


def frames_said(path):
    _, size, block = take_header(path)
    return size // block


def armed_program(executable, config=None):
    program = Program(executable, audio=True, config=config)
    conn = program.conn
    conn.result("command", {"command": "track.new", "params": {"count": 1}})
    track = conn.result("session.inspect")["tracks"][0]["name"]
    conn.result("command", {"command": "mix.record_arm", "params": {"tracks": [track], "value": True}})
    program.keyboard().chord("space", ("Control_L",))
    take = wait_for(lambda: take_files(program.config), "the take file after Ctrl+Space")[0]
    return program, take


def a_signal_keeps_the_take(executable, sig):
    program, take = armed_program(executable)
    config = program.config
    try:
        # More than a second of input on disk.
        wait_for(lambda: frames_on_disk(take) > RATE + RATE // 2, "a second and a half of samples in the take")
        os.kill(program.proc.pid, sig)
        program.ended_by(sig)
        frames = frames_on_disk(take)
        if frames_said(take) != frames:
            raise Failure(f"the finished take's header says {frames_said(take)} frames of {frames}")
        copies = glob.glob(os.path.join(config, "Autosave", "*.wlark"))
        if len(copies) != 1:
            raise Failure(f"the exit copies are {copies}")
        with open(copies[0], encoding="utf-8") as f:
            document = json.load(f)
        sources = document.get("sources", [])
        if [s.get("path") for s in sources] != [take]:
            raise Failure(f"the copy's sources are {sources}, not the take {take}")
        clips = [c for t in document.get("tracks", []) for p in t.get("playlists", []) for c in p.get("clips", [])]
        # The clip plays the take to its end (what came before the place it
        # was recorded at, the input's latency, it leaves out).
        if len(clips) != 1 or clips[0]["content"]["Audio"]["offset"] + clips[0]["length"] != frames:
            raise Failure(f"the copy's clips are {clips}; the take has {frames} frames")
        length = clips[0]["length"]
        if glob.glob(os.path.join(config, "Autosave", "*.recording")):
            raise Failure("the mark of the recording stayed though the copy holds the take")
    except Failure as e:
        program.fail(str(e), running=program.proc.poll() is None)

    again = Program(executable, config=config)
    try:
        conn = again.conn
        if copies[0] not in conn.result("ui.inspect")["status"]:
            raise Failure(f"the next start does not offer the copy: {conn.result('ui.inspect')['status']!r}")
        conn.result("command", {"command": "session.open", "params": {"path": copies[0]}})
        session = conn.result("session.inspect")
        lengths = [c["length"] for t in session["tracks"] for c in t["clips"]]
        if lengths != [length]:
            raise Failure(f"the reopened copy's clips are {lengths}, the copy's {length} frames")
        if again.quit() != 0:
            raise Failure("the next run did not end with 0")
    except Failure as e:
        again.fail(str(e), running=again.proc.poll() is None)
    again.remove_config()
    print(f"ok: {signal.Signals(sig).name} while recording kept the take of {frames / RATE:.2f} s in the exit copy")


def sigkill_offers_the_take(executable, ffmpeg):
    program, take = armed_program(executable)
    config = program.config
    try:
        # Killed while the header says fewer frames than the file holds.
        wait_for(lambda: frames_on_disk(take) > 2 * RATE and frames_said(take) < frames_on_disk(take),
                 "two seconds of samples in the take, ahead of its header")
        os.kill(program.proc.pid, signal.SIGKILL)
        program.ended_by(signal.SIGKILL)
        frames, said = frames_on_disk(take), frames_said(take)
    except Failure as e:
        program.fail(str(e), running=program.proc.poll() is None)

    with open(os.path.join(config, "ui.json"), "w", encoding="utf-8") as f:
        json.dump({"language": "en"}, f)
    again = Program(executable, config=config)
    try:
        conn = again.conn
        status = conn.result("ui.inspect")["status"]
        offer = f"A take recorded before the program ended is in no session: {take} (File > Import > File... adds it)"
        if offer not in status:
            raise Failure(f"the next start says {status!r}")
        again.wait_frames(3)
        shots = os.environ.get("WAVELARK_SHOTS") or tempfile.mkdtemp(prefix="wavelark-take-offer-")
        image = kept_screenshot(conn, ffmpeg, os.path.join(shots, "recording_kill_next_start.png"))
        strip = (0, image.height - STATUS_HEIGHT + 2, image.width - 300, STATUS_HEIGHT - 4)
        if ink(image, strip, image.pixel(2, image.height - 4)) < 200:
            raise Failure("the status strip does not show the offer of the take")
        if "WAVELARK_SHOTS" not in os.environ:
            shutil.rmtree(shots, ignore_errors=True)
        if frames_said(take) != frames:
            raise Failure(f"the take's header says {frames_said(take)} frames after the start; the file holds {frames}")
        imported = conn.result("command", {"command": "file.import_audio", "params": {"path": take}})["imported"]
        if [i["frames"] for i in imported] != [frames]:
            raise Failure(f"the take imports as {imported}, not its {frames} frames")
        start, _, block = take_header(take)
        with open(take, "rb") as f:
            f.seek(start + (frames - RATE // 10) * block)
            tail = f.read((RATE // 10) * block)
        values = struct.unpack(f"<{len(tail) // 4}f", tail)
        if max(abs(v) for v in values) < 1e-3:
            raise Failure("the take's last tenth of a second is silent: not the input's samples")
        if again.quit() != 0:
            raise Failure("the next run did not end with 0")
    except Failure as e:
        again.fail(str(e), running=again.proc.poll() is None)
    again.remove_config()
    print(f"ok: SIGKILL while recording: the next start offered the take with its {frames} frames "
          f"(its header had said {said})")


def main():
    executable, ffmpeg = sys.argv[1:3]
    info = subprocess.run(["pactl", "info"], capture_output=True, text=True) if shutil.which("pactl") else None
    if info is None or info.returncode != 0:
        print("skipped: no PulseAudio server for the test")
        sys.exit(77)
    loaded = subprocess.run(["pactl", "load-module", "module-sine-source", "source_name=wavelark_sine",
                             f"rate={RATE}", "frequency=440"], capture_output=True, text=True)
    if loaded.returncode != 0:
        print(f"skipped: the server gives no sine source: {loaded.stderr.strip()}")
        sys.exit(77)
    subprocess.run(["pactl", "set-default-source", "wavelark_sine"], check=True)
    try:
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            a_signal_keeps_the_take(executable, sig)
        sigkill_offers_the_take(executable, ffmpeg)
    finally:
        subprocess.run(["pactl", "unload-module", loaded.stdout.strip()], capture_output=True)
    print("ok")


if __name__ == "__main__":
    main()
