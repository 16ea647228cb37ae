#!/usr/bin/env python3
"""The real program (under Xvfb) out of open files: its limit is lowered to a
little above what it uses, and then far more control connections come than
it can take. Those it cannot keep are refused with a line and closed, its
listener does not spin on them, and the program still answers on the
connection it had, saves the session and, on SIGTERM, writes its exit copy.
Closed connections make room for new ones.

usage: descriptor_limit_test.py WAVELARK
"""
import glob
import json
import os
import resource
import select
import signal
import socket
import sys
import time

sys.dont_write_bytecode = True
from wavelark_control import Failure, Program, wait_for

FLOOD = 150
# Descriptors left free above what the idle program holds: fewer than the
# 64 connections the server would keep, more than a save needs.
HEADROOM = 24
REFUSALS = {
    b'{"error":"too many open files: no room for another control connection","ok":false}',
    b'{"error":"too many control connections: at most 64 are open at once","ok":false}',
}


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def listener_cpu_seconds(pid):
    """CPU time of the program's listener thread: of the threads named
    wavelark-control (cut to 15 characters, as the connections' are too) the
    first, started with the program."""
    for task in sorted(os.listdir(f"/proc/{pid}/task"), key=int):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                if f.read().strip() != "wavelark-contro":
                    continue
            with open(f"/proc/{pid}/task/{task}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    raise Failure("no wavelark-control thread")


def first_line(sock):
    data = b""
    while b"\n" not in data:
        try:
            chunk = sock.recv(4096)
        except ConnectionResetError:
            break
        if not chunk:
            break
        data += chunk
    return data.split(b"\n", 1)[0]


def main():
    program = Program(sys.argv[1])
    conn, config, pid = program.conn, program.config, program.proc.pid
    held = []
    try:
        conn.result("engine.execute", {"command": "track.new", "params": {"count": 1}})
        track = conn.result("session.inspect")["tracks"][0]["name"]
        conn.result("command", {"command": "track.rename", "params": {"track": track, "name": "Kept"}})

        limit = open_descriptors(pid) + HEADROOM
        resource.prlimit(pid, resource.RLIMIT_NOFILE, (limit, resource.prlimit(pid, resource.RLIMIT_NOFILE)[1]))
        port = conn.sock.getpeername()[1]
        flood = [socket.create_connection(("127.0.0.1", port), timeout=60) for _ in range(FLOOD)]
        # The listener takes connections in order: once the last one is
        # answered, every one before it was kept or refused.
        probe = socket.create_connection(("127.0.0.1", port), timeout=60)
        line = first_line(probe)
        if line not in REFUSALS:
            raise Failure(f"the connection after the flood got {line!r}")
        cpu_before = listener_cpu_seconds(pid)

        refused = {}
        readable, _, _ = select.select(flood, [], [], 0)
        for sock in flood:
            if sock in readable:
                text = first_line(sock)
                if text not in REFUSALS:
                    raise Failure(f"a refused connection got {text!r}")
                refused[text] = refused.get(text, 0) + 1
                sock.close()
            else:
                held.append(sock)
        print(f"limit {limit}: {len(held)} connections kept, refused {refused}")
        if not held or not refused:
            raise Failure(f"{len(held)} kept and {refused} refused of {FLOOD}")

        # A kept connection is served; the one the test had still answers.
        held[0].sendall(b'{"id":5,"method":"ui.inspect"}\n')
        reply = json.loads(first_line(held[0]))
        if reply.get("id") != 5 or not reply.get("ok"):
            raise Failure(f"a kept connection got {reply}")
        conn.result("ui.inspect")

        # Out of descriptors, the session still saves.
        saved = conn.call("engine.execute", {"command": "session.save_as",
                                             "params": {"path": os.path.join(config, "Saved", "Song")}})
        if not saved.get("ok"):
            raise Failure(f"the save failed out of descriptors: {saved}")
        if not os.path.exists(os.path.join(config, "Saved", "Song.wlark")):
            raise Failure("the save wrote no file")

        # The listener waited rather than retrying: a second of idling costs
        # it next to nothing (a spinning one takes what a core gives).
        time.sleep(2)
        spent = listener_cpu_seconds(pid) - cpu_before
        if spent > 0.5:
            raise Failure(f"the listener used {spent:.2f} s of CPU while idle out of descriptors")

        # Connections that close make room again.
        for sock in held[1:]:
            sock.close()
        del held[1:]

        def served():
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=60) as fresh:
                    fresh.sendall(b'{"id":9,"method":"ui.inspect"}\n')
                    return json.loads(first_line(fresh) or b"{}").get("ok")
            except OSError:
                return False
        wait_for(served, "a new connection to be served after others closed")

        # The exit copy on SIGTERM, with the descriptors used up again.
        conn.result("command", {"command": "track.rename", "params": {"track": "Kept", "name": "Kept at exit"}})
        more = [socket.create_connection(("127.0.0.1", port), timeout=60) for _ in range(FLOOD)]
        first_line(socket.create_connection(("127.0.0.1", port), timeout=60))
        os.kill(pid, signal.SIGTERM)
        code = program.proc.wait(timeout=120)
        for sock in more:
            sock.close()
        if code != 128 + signal.SIGTERM:
            raise Failure(f"exit code {code} after SIGTERM")
        copies = glob.glob(os.path.join(config, "Autosave", "*.wlark"))
        if len(copies) != 1:
            raise Failure(f"autosave copies {copies}")
        with open(copies[0], encoding="utf-8") as f:
            names = [t.get("name") for t in json.load(f).get("tracks", [])]
        if names != ["Kept at exit"]:
            raise Failure(f"the exit copy holds the tracks {names}")
        log = open(program.err_path, encoding="utf-8", errors="replace").read()
        for path in glob.glob(os.path.join(config, "logs", "*")):
            log += open(path, encoding="utf-8", errors="replace").read()
        if "autosave failed" in log or "Too many open files" in log:
            raise Failure("the log tells of a failure for want of descriptors")
    except Failure as e:
        program.fail(str(e))
    for sock in held:
        sock.close()
    program.remove_config()
    print("ok")


if __name__ == "__main__":
    main()
