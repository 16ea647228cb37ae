#!/usr/bin/env python3
"""An exit copy that a full disk stops, in the real program (under Xvfb).

The settings folder is a small file system of the test's own (a tmpfs in a
user and mount namespace of its own, so the machine's disks are never
filled). A first run leaves its untitled work in an exit copy. The second
run changes its own untitled session, the test fills the disk to the last
byte and ends the run with SIGTERM: the exit copy fails. Once there is room
again, the third start's status line says that the last run could not keep
its changes, and why, beside the offer of the first run's copy; the status
strip shows it (the screenshot goes to $WAVELARK_SHOTS when that is set).
Skipped (77) where the system gives no such namespace.

usage: full_disk_exit_window_test.py WAVELARK FFMPEG
"""
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
from wavelark_control import Failure, Program, ink, kept_screenshot

INSIDE = "WAVELARK_FULL_DISK_NAMESPACE"
STATUS_HEIGHT = 24


def run(executable, config, err_path):
    """The program on the small settings folder, its standard error kept
    outside it (a full disk would swallow it)."""
    return Program(executable, config=config, err_path=err_path)


def rename_first_track(conn, name):
    conn.result("command", {"command": "track.new", "params": {"count": 1}})
    track = conn.result("session.inspect")["tracks"][0]["name"]
    conn.result("command", {"command": "track.rename", "params": {"track": track, "name": name}})


def fill(folder):
    """Writes a file until the disk has no byte left; its path."""
    filler = os.path.join(folder, "filler")
    fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        for size in (1 << 16, 1):
            try:
                while os.write(fd, b"\0" * size) == size:
                    pass
            except OSError:
                pass
    finally:
        os.close(fd)
    return filler


def body(executable, ffmpeg):
    work = tempfile.mkdtemp(prefix="wavelark-full-disk-")
    config = os.path.join(work, "settings")
    os.makedirs(config)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", config], capture_output=True, text=True)
    if mounted.returncode != 0:
        print(f"skipped: no small file system could be mounted: {mounted.stderr.strip()}")
        sys.exit(77)
    err = [os.path.join(work, f"stderr-{n}.txt") for n in (1, 2, 3)]
    try:
        first = run(executable, config, err[0])
        try:
            rename_first_track(first.conn, "work of run 1")
            os.kill(first.proc.pid, signal.SIGTERM)
            first.ended_by(signal.SIGTERM)
            kept = glob.glob(os.path.join(config, "Autosave", "*.wlark"))
            if len(kept) != 1:
                raise Failure(f"run 1 left the copies {kept}")
        except Failure as e:
            first.fail(str(e), running=first.proc.poll() is None)

        second = run(executable, config, err[1])
        try:
            rename_first_track(second.conn, "work of run 2")
            # The frame after the change has taken the note's room.
            second.wait_frames(2)
            if not glob.glob(os.path.join(config, "Autosave", "run *.note")):
                raise Failure("run 2 with unsaved changes keeps no note for its exit copy")
            filler = fill(config)
            os.kill(second.proc.pid, signal.SIGTERM)
            second.ended_by(signal.SIGTERM)
            log = open(err[1], encoding="utf-8", errors="replace").read()
            if "autosave failed: " not in log or "No space left on device" not in log:
                raise Failure(f"run 2's log does not say that its exit copy failed: {log[-800:]!r}")
            if "autosaved to" in log:
                raise Failure("run 2's log says its work was autosaved")
            os.remove(filler)
        except Failure as e:
            second.fail(str(e), running=second.proc.poll() is None)

        with open(os.path.join(config, "ui.json"), "w", encoding="utf-8") as f:
            json.dump({"language": "en"}, f)
        third = run(executable, config, err[2])
        try:
            status = third.conn.result("ui.inspect")["status"]
            said = "The last run could not keep its unsaved changes to Untitled at its end ("
            if said not in status or "No space left on device" not in status or "); they are lost" not in status:
                raise Failure(f"the next start says {status!r}")
            if f"Unsaved changes were kept in an autosaved copy: {kept[0]}" not in status:
                raise Failure(f"the next start does not offer run 1's copy: {status!r}")
            shots = os.environ.get("WAVELARK_SHOTS", work)
            third.wait_frames(3)
            image = kept_screenshot(third.conn, ffmpeg, os.path.join(shots, "full_disk_exit_next_start.png"))
            strip = (0, image.height - STATUS_HEIGHT + 2, image.width - 300, STATUS_HEIGHT - 4)
            if ink(image, strip, image.pixel(2, image.height - 4)) < 200:
                raise Failure("the status strip does not show what the start says")
            if third.quit() != 0:
                raise Failure("run 3 did not end with 0")
        except Failure as e:
            third.fail(str(e), running=third.proc.poll() is None)
        # Said once.
        fourth = run(executable, config, os.path.join(work, "stderr-4.txt"))
        if "could not keep" in fourth.conn.result("ui.inspect")["status"]:
            fourth.fail("the failed exit copy is said again at the start after")
        fourth.quit()
    finally:
        subprocess.run(["umount", config], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)
    print("ok")


def main():
    if os.environ.get(INSIDE) == "1":
        body(*sys.argv[1:3])
        return
    probe = subprocess.run(["unshare", "-Urm", "true"], capture_output=True, text=True) \
        if shutil.which("unshare") else None
    if probe is None or probe.returncode != 0:
        print(f"skipped: no user and mount namespace: {probe.stderr.strip() if probe else 'no unshare'}")
        sys.exit(77)
    sys.exit(subprocess.run(["unshare", "-Urm", sys.executable, *sys.argv], env=dict(os.environ, **{INSIDE: "1"}))
             .returncode)


if __name__ == "__main__":
    main()
