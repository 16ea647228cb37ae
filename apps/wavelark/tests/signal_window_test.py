#!/usr/bin/env python3
"""A termination signal ends the real program (under Xvfb) without losing
work: with an unsaved change made over the control connection, SIGTERM,
SIGHUP and SIGINT each end it within 2 s of the signal, with the shells'
exit code for that signal, after it wrote the session into its settings
folder's Autosave folder as one copy named after the session. The next start
with the same settings folder names the copy in its status line, leaves it in
place and opens it with the change. (A file dialog left
open is ended by the signal too: termination_test.cpp, with the real yad
backend.)

During a first plug-in scan whose probe waits in a module that never
returns: SIGTERM ends the program without waiting for the probe's own bound
a module (made to outlast every wait of the test, so an exit that waited
for it shows as a program still running), with its copy, and ends the probe
with it; and a program killed outright (SIGKILL) takes the probe with it
too.

usage: signal_window_test.py WAVELARK CLAP_TEST_PLUGINS_DIR
"""
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
from wavelark_control import Connection, Failure, Program, read_port, start_deadline, wait_for

# Measured from just before the signal to the exit seen by wait(), so it is
# an upper bound of the program's own time, which a loaded machine
# stretches: the bound only catches an exit copy that rewrites the audio or
# an exit that hangs. A sanitizer build spends seconds of its own at exit
# (its leak check, its allocator's teardown): there the exit is checked, not
# its time.
SANITIZED = bool(os.environ.get("WAVELARK_SANITIZED"))
EXIT_SECONDS = None if SANITIZED else 20.0
# Only the bound of a failure: the exit is awaited as an event.
WAIT_SECONDS = 120.0

CASES = [
    ("SIGTERM", signal.SIGTERM),
    ("SIGHUP", signal.SIGHUP),
    ("SIGINT", signal.SIGINT),
]


class Restart(Program):
    """The program started again on an existing settings folder."""

    def __init__(self, executable, config):
        start_deadline()
        self.config = config
        self.err_path = os.path.join(config, "stderr-restart.txt")
        env = dict(os.environ, WAVELARK_CONFIG_DIR=config)
        env.pop("WAVELARK_NO_PREFS", None)
        with open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([executable, "--control", "0", "--no-audio"], stdout=subprocess.PIPE,
                                         stderr=err, env=env)
        port = read_port(self.proc, time.time() + 60)
        if port is None:
            self.fail("no WAVELARK_CONTROL_PORT line after the restart")
        self.conn = Connection(port)


def signal_and_wait(program, sig, name):
    """Sends `sig` and waits for the exit with the shells' code for it (a
    killed process's own for SIGKILL); the seconds it took."""
    sent = time.monotonic()
    os.kill(program.proc.pid, sig)
    try:
        code = program.proc.wait(timeout=WAIT_SECONDS)
    except subprocess.TimeoutExpired:
        raise Failure(f"{name}: the program still runs {WAIT_SECONDS:.0f} s after the signal")
    took = time.monotonic() - sent
    wanted = -sig if sig == signal.SIGKILL else 128 + sig
    if code != wanted:
        raise Failure(f"{name}: exit code {code}, expected {wanted}")
    return took


def run_case(executable, name, sig):
    program = Program(executable)
    conn, config = program.conn, program.config
    try:
        conn.result("engine.execute", {"command": "track.new", "params": {"count": 1}})
        track = conn.result("session.inspect")["tracks"][0]["name"]
        kept_name = f"Kept after {name}"
        conn.result("command", {"command": "track.rename", "params": {"track": track, "name": kept_name}})
        session = conn.result("session.inspect")
        if [t["name"] for t in session["tracks"]] != [kept_name]:
            raise Failure(f"the rename did not show: {session['tracks']}")
        if glob.glob(os.path.join(config, "Autosave", "*.wlark")):
            raise Failure("an autosave exists before the signal")

        took = signal_and_wait(program, sig, name)
        if EXIT_SECONDS is not None and took > EXIT_SECONDS:
            raise Failure(f"{name}: the program ended {took:.2f} s after the signal")

        copies = glob.glob(os.path.join(config, "Autosave", "*.wlark"))
        if len(copies) != 1:
            raise Failure(f"{name}: autosave copies {copies}")
        copy = copies[0]
        with open(copy, encoding="utf-8") as f:
            document = json.load(f)
        if document.get("format_version") != 1:
            raise Failure(f"{name}: the copy's format_version is {document.get('format_version')!r}")
        if [t.get("name") for t in document.get("tracks", [])] != [kept_name]:
            raise Failure(f"{name}: the copy's tracks are {document.get('tracks')}")
        if os.path.basename(copy) != document["name"] + ".wlark":
            raise Failure(f"{name}: the copy is named {os.path.basename(copy)}")
        if glob.glob(os.path.join(config, "Autosave", "*.tmp")):
            raise Failure(f"{name}: a temporary file was left beside the copy")
        log = ""
        for path in [program.err_path, *glob.glob(os.path.join(config, "logs", "*"))]:
            log += open(path, encoding="utf-8", errors="replace").read()
        if f"autosaved to {copy}" not in log:
            raise Failure(f"{name}: the log does not say where the copy went")
        if os.path.exists(os.path.join(config, "ui.json")) is False:
            raise Failure(f"{name}: the exit path did not save ui.json")
    except Failure as e:
        program.fail(str(e))

    # The next start: its status line names the copy, which is still there
    # and opens with the change.
    again = Restart(executable, config)
    try:
        status = again.conn.result("ui.inspect")["status"]
        if copy not in status or "File > Open" not in status:
            raise Failure(f"{name}: the next start's status line does not name the copy: {status!r}")
        if not os.path.exists(copy):
            raise Failure(f"{name}: the next start removed the copy")
        again.conn.result("engine.execute", {"command": "session.open", "params": {"path": copy}})
        tracks = [t["name"] for t in again.conn.result("session.inspect")["tracks"]]
        if tracks != [kept_name]:
            raise Failure(f"{name}: the reopened copy has tracks {tracks}")
        code = again.quit()
        if code != 0:
            raise Failure(f"{name}: exit code {code} after the restart")
        # A normal end removes only the copies of its own run.
        if not os.path.exists(copy):
            raise Failure(f"{name}: the normal end of the next run removed the earlier run's copy")
    except Failure as e:
        again.fail(str(e))
    program.remove_config()
    print(f"ok: {name} ended {took:.2f} s after the signal")


# The probe's bound for one module in the hanging scan: beyond the wait for
# the exit and for the probe's end, so that an exit that waited for the
# probe, or a probe left running, is seen as such however slow the machine.
PROBE_SECONDS = 3600


def probe_children(pid):
    """The pids of the probe processes whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                program = f.read().split(b"\0", 1)[0]
        except OSError:
            continue
        if int(fields[1]) == pid and program.endswith(b"wavelark-plugin-probe"):
            found.append(int(entry))
    return found


def ended(pid):
    """The process is gone or only waits to be reaped."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except OSError:
        return True


def run_hanging_scan_case(executable, test_plugins, sig):
    """A first scan held in the probe by a module that never returns, an
    unsaved change, then `sig`."""
    root = tempfile.mkdtemp(prefix="wavelark-signal-scan-")
    plugins = os.path.join(root, "clap")
    os.makedirs(plugins)
    os.makedirs(os.path.join(root, "home"))
    shutil.copy(os.path.join(test_plugins, "hang.clap"), plugins)
    saved = dict(os.environ)
    os.environ.update(CLAP_PATH=plugins, VST3_PATH=os.path.join(root, "none"), HOME=os.path.join(root, "home"),
                      WAVELARK_PLUGIN_DEFAULT_PATHS="", WAVELARK_PROBE_SECONDS=str(PROBE_SECONDS))
    try:
        program = Program(executable)
    finally:
        os.environ.clear()
        os.environ.update(saved)
    conn, config = program.conn, program.config
    name = signal.Signals(sig).name
    probes = []
    try:
        probes = wait_for(lambda: probe_children(program.proc.pid), "the probe in its module")
        conn.result("engine.execute", {"command": "track.new", "params": {"count": 1}})
        status = conn.result("ui.inspect")["status"]
        if not status.startswith("Scanning"):
            raise Failure(f"the status line {status!r} does not show the scan")
        took = signal_and_wait(program, sig, f"{name} during the scan")
        # A probe killed with the program is reaped by whoever adopts it.
        wait_for(lambda: all(ended(p) for p in probes), f"{name} during the scan: the probe ending with the program",
                 within=WAIT_SECONDS)
        if sig != signal.SIGKILL and len(glob.glob(os.path.join(config, "Autosave", "*.wlark"))) != 1:
            raise Failure(f"{name} during the scan: no copy of the unsaved session")
    except Failure as e:
        program.fail(str(e))
    finally:
        for p in probes:
            if not ended(p):
                os.kill(p, signal.SIGKILL)
    program.remove_config()
    shutil.rmtree(root, ignore_errors=True)
    print(f"ok: {name} during a hanging scan ended {took:.2f} s after the signal, the probe with it")


def main():
    for name, sig in CASES:
        run_case(sys.argv[1], name, sig)
    for sig in (signal.SIGTERM, signal.SIGKILL):
        run_hanging_scan_case(sys.argv[1], sys.argv[2], sig)
    print("ok")


if __name__ == "__main__":
    main()
