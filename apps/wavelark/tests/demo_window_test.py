#!/usr/bin/env python3
"""The demo session in the real program (under Xvfb): `--demo` opens it, and a
bounce with the "film-handoff" export preset writes a file that sox reads.

usage: demo_window_test.py WAVELARK SOX
"""
import os
import re
import subprocess
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Failure, Program


def sox_info(sox, path, flag):
    return subprocess.run([sox, "--i", flag, path], capture_output=True, text=True, check=True).stdout.strip()


def main():
    program = Program(sys.argv[1], ["--demo"])
    sox = sys.argv[2]
    conn = program.conn
    try:
        session = conn.result("session.inspect")
        if session.get("name") != "Midnight Groove" or session.get("sample_rate") != 48000:
            program.fail(f"not the demo session: {session.get('name')!r} at {session.get('sample_rate')}")
        names = [t.get("name") for t in session.get("tracks", [])]
        if names != ["Kick", "Snare", "Hats", "Bass", "Pad", "Keys", "Lead", "Verb", "Master 1"]:
            program.fail(f"demo tracks {names}")

        path = os.path.join(program.config, "handoff.wav")
        conn.result("engine.execute", {"command": "file.bounce_mix",
                                       "params": {"preset": "film-handoff", "path": path}})
        checks = {"-r": "48000", "-b": "24", "-c": "2", "-s": "2682432"}
        for flag, wanted in checks.items():
            got = sox_info(sox, path, flag)
            if got != wanted:
                program.fail(f"sox --i {flag}: {got}, expected {wanted}")
        stat = subprocess.run([sox, path, "-n", "stat"], capture_output=True, text=True, check=True).stderr
        peaks = [abs(float(v)) for v in re.findall(r"(?:Maximum|Minimum) amplitude:\s+(\S+)", stat)]
        if len(peaks) != 2 or max(peaks) >= 1.0 or max(peaks) == 0.0:
            program.fail(f"peaks {peaks} (must be above silence and below 0 dBFS)")
    except Failure as failure:
        program.fail(str(failure))

    code = program.quit()
    if code != 0:
        program.fail(f"exit code {code}", running=False)
    program.remove_config()
    print("ok")


if __name__ == "__main__":
    main()
