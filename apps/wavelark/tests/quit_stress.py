#!/usr/bin/env python3
"""Quits under load: many runs of the real program at once, each holding
plug-ins (zam-plugins' CLAP and VST3 builds, framework-built, where they are
installed, and our own test modules), each asked to quit at a random moment
of one of these: at start (the first scan running), right after an insert,
while playing, while a latency moves, during a rescan, right after a bounce,
with a plug-in's own editor open. app.quit comes on a second connection, so
it lands while the first is busy. Every run must answer app.quit and end with
0; a run ended by a signal keeps its folder (its standard error and, with
core dumps on, its core) and is named at the end.

Its long form is not for CI (its count is what finds a one-in-hundreds
fault; CI runs 24 quits): run it under one X server, e.g.

  xvfb-run -a -s "-screen 0 1280x800x24" python3 apps/wavelark/tests/quit_stress.py \\
      build/apps/wavelark/wavelark build/test-plugins --quits 2100 --parallel 16 --burn 8 --pin 8-14

--extra DIR adds another folder of plug-ins (its clap/ and vst3/), chosen
as zam's are; --move ID=PARAM:V1,V2,... puts that plug-in in every run and
moves its PARAM among those values in the latency scenario, as our module's
latency moves (a framework's example whose latency is a parameter).

--burn N adds N busy processes beside the runs (the load far above the
cores); --pin CORES puts each run on one of those cores, all its threads
on it, and the burners beside them, so that one thread of a run waits
while another runs on; --nice (10 unless given) sets the niceness of
both, so a shared machine's other work goes first. The runs and burners
are the script's children, ended by it.

usage: quit_stress.py WAVELARK TEST_PLUGINS [--quits N] [--parallel P] [--burn N]
                      [--pin CORES] [--nice N] [--seed S] [--keep DIR] [--zam DIR]
                      [--extra DIR]... [--move ID=PARAM:VALUES]...
"""
import argparse
import collections
import json
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
from wavelark_control import Connection, Failure, read_port, write_click_wav

# Bounds of a hang, never of a run's pace: a start, an exit after app.quit,
# a scenario's requests.
START_SECONDS = 180
EXIT_SECONDS = 180
REPLY_SECONDS = 180

SCENARIOS = ("start", "insert", "play", "latency", "rescan", "bounce", "editor")
OUR_CLAP = ("gain.clap", "moving_latency.clap")
OUR_VST3 = ("gain.vst3", "moving_latency.vst3")
ZAM = ("ZamDelay", "ZamComp", "ZamEQ2", "ZamTube", "ZamGate", "ZaMaximX2", "ZamAutoSat", "ZamVerb",
       "ZamCompX2", "ZamDynamicEQ")
MOVING_CLAP = "clap:tovrin.test.moving-latency"
MOVING_VST3 = ("vst3:1A7E0C11000000060000000000000001", "vst3:1A7E0C11000000060000000000000003")
# Our modules' latency parameter and the frames it moves among.
OUR_MOVE = ("1", (0, 6000, 12000, 48000))


class Link(Connection):
    """A control connection whose requests may also leave without waiting
    for their answers (the quit then lands while they run)."""

    def send(self, method, params=None):
        request = {"id": self.next_id, "method": method}
        if params is not None:
            request["params"] = params
        self.next_id += 1
        self.file.write(json.dumps(request).encode() + b"\n")
        self.file.flush()

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def plugin_folders(root, plugins, zam, extra):
    """A CLAP and a VST3 folder of links: our modules, the installed zam ones
    and every module of the extra folders."""
    clap, vst3 = os.path.join(root, "clap"), os.path.join(root, "vst3")
    os.makedirs(clap)
    os.makedirs(vst3)
    for name in OUR_CLAP:
        os.symlink(os.path.abspath(os.path.join(plugins, "clap", name)), os.path.join(clap, name))
    for name in OUR_VST3:
        os.symlink(os.path.abspath(os.path.join(plugins, "vst3", name)), os.path.join(vst3, name))
    found = 0
    for name in ZAM:
        for folder, ext in ((clap, "clap"), (vst3, "vst3")):
            source = os.path.join(zam, ext, f"{name}.{ext}")
            if os.path.exists(source):
                os.symlink(source, os.path.join(folder, f"{name}.{ext}"))
                found += 1
    more = 0
    for index, root_dir in enumerate(extra):
        for folder, ext in ((clap, "clap"), (vst3, "vst3")):
            source_dir = os.path.join(root_dir, ext)
            for name in sorted(os.listdir(source_dir)) if os.path.isdir(source_dir) else ():
                if name.endswith(f".{ext}"):
                    os.symlink(os.path.abspath(os.path.join(source_dir, name)), os.path.join(folder, f"x{index}-{name}"))
                    more += 1
    return clap, vst3, found, more


class Run:
    """One start of the program, one scenario, one quit."""

    def __init__(self, index, args, shared, rng):
        self.index = index
        self.args = args
        self.shared = shared
        self.rng = rng
        self.scenario = rng.choice(SCENARIOS)
        self.audio = rng.random() < 0.5 if self.scenario != "editor" else True
        self.folder = tempfile.mkdtemp(prefix=f"quit-{index}-", dir=shared["work"])
        self.outcome = None
        self.detail = ""
        # The scenario got to its moment (the editor scenario: its button clicked).
        self.reached = False

    def environment(self):
        home = os.path.join(self.folder, "home")
        os.makedirs(home)
        env = dict(os.environ)
        for name in ("WAVELARK_NO_PREFS", "PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS", "LV2_PATH", "LADSPA_PATH"):
            env.pop(name, None)
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_DATA_HOME=os.path.join(home, ".local"), WAVELARK_CONFIG_DIR=os.path.join(self.folder, "config"),
                   CLAP_PATH=self.shared["clap"], VST3_PATH=self.shared["vst3"], WAVELARK_PLUGIN_DEFAULT_PATHS="")
        return env

    def start(self):
        def limits():
            os.setpgid(0, 0)
            os.nice(self.args.nice)
            if self.args.pin:
                # All of its threads on one core, beside a burner there: one
                # thread waits while another runs on, as under a load far
                # above the cores.
                os.sched_setaffinity(0, {self.args.pin[self.index % len(self.args.pin)]})
            if self.args.cores:
                resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        err = open(os.path.join(self.folder, "stderr.txt"), "wb")
        options = ["--control", "0"] + ([] if self.audio else ["--no-audio"])
        self.proc = subprocess.Popen([self.args.wavelark, *options], stdout=subprocess.PIPE, stderr=err,
                                     env=self.environment(), cwd=self.folder, preexec_fn=limits)
        err.close()
        port = read_port(self.proc, time.time() + START_SECONDS)
        if port is None:
            raise StartFailure("no control port")
        self.port = port
        self.main = Link(port)
        # The entry makes Thai the default; the editor's button is found by its English text.
        self.main.result("command", {"command": "ui.language", "params": {"language": "en"}})

    def inserts(self, link):
        """A track with the click and two to four plug-ins, at least one of ours."""
        link.result("engine.execute", {"command": "file.import_audio", "params": {"path": self.shared["click"]}})
        track = link.result("session.inspect")["tracks"][0]["id"]
        clap = [r["id"] for r in link.result("command", {"command": "engine.clap_plugins", "params": {}})]
        vst3 = [r["id"] for r in link.result("command", {"command": "engine.vst3_plugins", "params": {}})]
        ours = [MOVING_CLAP, *MOVING_VST3]
        every = [i for i in self.args.move if i in clap + vst3]
        if len(every) != len(self.args.move):
            raise Failure(f"not found by the scan: {sorted(set(self.args.move) - set(every))}")
        others = [i for i in clap + vst3 if i not in ours and i not in every]
        chosen = [self.rng.choice(ours)] + every + self.rng.sample(others, min(len(others), self.rng.randint(1, 3)))
        editors = [i for i in clap if "tovrin" not in i]
        if self.scenario == "editor" and editors and not any(i in editors for i in chosen):
            chosen.append(self.rng.choice(editors))
        self.rng.shuffle(chosen)
        return track, chosen

    def insert_all(self, link, track, chosen):
        for slot, plugin in enumerate(chosen):
            link.result("engine.execute", {"command": "mix.insert",
                                           "params": {"track": track, "slot": slot, "plugin": plugin}})

    def act(self):
        """The scenario up to the moment the quit is sent (on another link)."""
        link = self.main
        rng = self.rng
        if self.scenario == "start":
            time.sleep(rng.uniform(0.0, 1.0))
            return
        track, chosen = self.inserts(link)
        if self.scenario == "insert":
            self.insert_all(link, track, chosen[:-1])
            # The last insert's request and the quit leave together.
            link.send("engine.execute", {"command": "mix.insert",
                                         "params": {"track": track, "slot": len(chosen) - 1, "plugin": chosen[-1]}})
            time.sleep(rng.uniform(0.0, 0.05))
            return
        self.insert_all(link, track, chosen)
        moving = [(i, *(OUR_MOVE if p == MOVING_CLAP or p in MOVING_VST3 else self.args.move[p]))
                  for i, p in enumerate(chosen) if p == MOVING_CLAP or p in MOVING_VST3 or p in self.args.move]
        if self.scenario == "play":
            link.result("engine.execute", {"command": "transport.play", "params": {}})
            time.sleep(rng.uniform(0.0, 1.5))
        elif self.scenario == "latency":
            if rng.random() < 0.5:
                link.result("engine.execute", {"command": "transport.play", "params": {}})
            for _ in range(rng.randint(0, 4)):
                slot, param, values = rng.choice(moving)
                link.result("engine.execute", {"command": "mix.insert_param", "params": {
                    "track": track, "slot": slot, "param": param, "value": rng.choice(values)}})
            slot, param, values = rng.choice(moving)
            link.send("engine.execute", {"command": "mix.insert_param", "params": {
                "track": track, "slot": slot, "param": param, "value": rng.choice(values)}})
            time.sleep(rng.uniform(0.0, 0.05))
        elif self.scenario == "rescan":
            link.send("command", {"command": rng.choice(("engine.clap_plugins", "engine.vst3_plugins")),
                                  "params": {"rescan": True}})
            time.sleep(rng.uniform(0.0, 0.5))
        elif self.scenario == "bounce":
            link.send("engine.execute", {"command": "file.bounce_mix", "params": {
                "path": os.path.join(self.folder, "bounce.wav"), "bit_depth": 16, "dither": False,
                "start": 0, "end": 48000}})
            time.sleep(rng.uniform(0.0, 0.3))
        elif self.scenario == "editor":
            zam = [i for i, p in enumerate(chosen) if p.startswith("clap:") and "tovrin" not in p]
            slot = zam[0] if zam else 0
            link.result("command", {"command": "ui.set", "params": {"plugin_windows": [[track, slot]]}})
            deadline = time.time() + 60
            while time.time() < deadline:
                cells = link.result("ui.inspect").get("text_cells", [])
                button = next((c["cell"] for c in cells if c["text"] == "Open Plugin Editor"), None)
                if button:
                    x, y, w, h = button
                    link.result("ui.click", {"x": x + w / 2, "y": y + h / 2})
                    self.reached = True
                    break
                time.sleep(0.05)
            time.sleep(rng.uniform(0.0, 1.0))

    def quit(self):
        """app.quit on a link of its own; True when it was answered."""
        link = Link(self.port)
        try:
            reply = link.call("app.quit")
            return bool(reply and reply.get("ok"))
        except (OSError, RuntimeError, ValueError):
            return False
        finally:
            link.close()

    def run(self):
        try:
            self.start()
        except (StartFailure, OSError, RuntimeError, ValueError, Failure) as e:
            if getattr(self, "proc", None) and self.proc.poll() is None:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
            return self.finish(f"start failed: {e}", keep=True)
        acting = threading.Thread(target=self.act_safely, daemon=True)
        acting.start()
        acting.join(REPLY_SECONDS)
        answered = self.quit()
        try:
            code = self.proc.wait(timeout=EXIT_SECONDS)
        except subprocess.TimeoutExpired:
            # A hang: its threads' stacks in a core, then the end.
            os.killpg(self.proc.pid, signal.SIGABRT)
            try:
                self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
            return self.finish("hang", keep=True)
        finally:
            self.main.close()
        if code < 0:
            return self.finish(f"signal {signal.Signals(-code).name}" + ("" if answered else ", app.quit unanswered"),
                               keep=True)
        if not answered:
            return self.finish(f"exit {code}, app.quit unanswered", keep=True)
        if code != 0:
            return self.finish(f"exit {code}", keep=True)
        return self.finish("ok")

    def act_safely(self):
        try:
            self.act()
            if self.scenario != "editor":
                self.reached = True
        except (OSError, RuntimeError, ValueError, Failure) as e:
            self.detail = f"{type(e).__name__}: {e}"[:200]

    def finish(self, outcome, keep=False):
        self.outcome = outcome
        if keep:
            kept = os.path.join(self.args.keep, os.path.basename(self.folder))
            shutil.move(self.folder, kept)
            self.folder = kept
        else:
            shutil.rmtree(self.folder, ignore_errors=True)
        return self


class StartFailure(Exception):
    pass


def burners(count, niceness, cores):
    """Busy processes beside the runs (one per core of `cores` in turn)."""
    procs = []
    for i in range(count):
        pin = f"os.sched_setaffinity(0, {{{cores[i % len(cores)]}}})\n" if cores else ""
        procs.append(subprocess.Popen([sys.executable, "-c", "import os\nos.nice(%d)\n%swhile True: pass" % (niceness, pin)]))
    return procs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("wavelark")
    parser.add_argument("plugins", help="the build's test-plugins folder (clap/, vst3/)")
    parser.add_argument("--quits", type=int, default=200)
    parser.add_argument("--parallel", type=int, default=8)
    parser.add_argument("--burn", type=int, default=0)
    parser.add_argument("--nice", type=int, default=10)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", default=None, help="where runs that failed are kept")
    parser.add_argument("--zam", default="/usr/lib", help="the folder holding clap/ and vst3/ of zam-plugins")
    parser.add_argument("--extra", action="append", default=[], help="another folder holding clap/ and vst3/")
    parser.add_argument("--move", action="append", default=[],
                        help="ID=PARAM:V1,V2,...: a plug-in in every run, its PARAM moved in the latency scenario")
    parser.add_argument("--no-cores", dest="cores", action="store_false")
    parser.add_argument("--pin", default="", help="cores (e.g. 8-14): each run on one of them, burners beside")
    args = parser.parse_args()
    args.wavelark = os.path.abspath(args.wavelark)
    args.plugins = os.path.abspath(args.plugins)
    pins = []
    for part in filter(None, args.pin.split(",")):
        low, _, high = part.partition("-")
        pins.extend(range(int(low), int(high or low) + 1))
    args.pin = pins
    moves = {}
    for spec in args.move:
        plugin, _, rest = spec.rpartition("=")
        param, _, values = rest.partition(":")
        if not plugin or not param or not values:
            sys.exit(f"quit_stress: --move {spec!r} is not ID=PARAM:V1,V2,...")
        moves[plugin] = (param, tuple(float(v) for v in values.split(",")))
    args.move = moves
    if not os.environ.get("DISPLAY"):
        sys.exit("quit_stress: no DISPLAY (run it under xvfb-run)")
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    work = tempfile.mkdtemp(prefix="wavelark-quit-stress-")
    args.keep = args.keep or os.path.join(work, "kept")
    os.makedirs(args.keep, exist_ok=True)
    clap, vst3, zam, extra = plugin_folders(work, args.plugins, args.zam, args.extra)
    click = os.path.join(work, "click.wav")
    write_click_wav(click, 48000, 12000)
    shared = {"work": work, "clap": clap, "vst3": vst3, "click": click}
    print(f"quit stress: {args.quits} quits, {args.parallel} at once, {args.burn} burners, seed {seed}, "
          f"{zam} zam modules, {extra} more; load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores", flush=True)
    burning = burners(args.burn, args.nice, args.pin)
    outcomes = collections.Counter()
    by_scenario = collections.Counter()
    unreached = collections.Counter()
    failed = []
    lock = threading.Lock()
    counter = iter(range(args.quits))
    loads = []
    started = time.time()

    def worker(number):
        rng = random.Random(seed * 1000 + number)
        while True:
            with lock:
                index = next(counter, None)
            if index is None:
                return
            run = Run(index, args, shared, random.Random(rng.random()))
            run.run()
            with lock:
                outcomes[run.outcome] += 1
                by_scenario[(run.scenario, run.audio, run.outcome == "ok")] += 1
                if not run.reached:
                    unreached[run.scenario] += 1
                    if run.detail:
                        print(f"  run {index} ({run.scenario}) quit before its moment: {run.detail}", flush=True)
                loads.append(os.getloadavg()[0])
                if run.outcome != "ok":
                    failed.append(run)
                    print(f"  run {index} ({run.scenario}, audio {run.audio}): {run.outcome} {run.detail} "
                          f"-> {run.folder}", flush=True)
                done = sum(outcomes.values())
                if done % 50 == 0:
                    print(f"  {done} quits, {outcomes['ok']} ok, load {loads[-1]:.1f}", flush=True)

    threads = [threading.Thread(target=worker, args=(n,)) for n in range(args.parallel)]
    try:
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        for p in burning:
            p.kill()
            p.wait()
    minutes = (time.time() - started) / 60
    print(f"quit stress: {sum(outcomes.values())} quits in {minutes:.1f} min, load {min(loads, default=0):.1f} to "
          f"{max(loads, default=0):.1f} (mean {sum(loads) / max(len(loads), 1):.1f})")
    for outcome, count in sorted(outcomes.items()):
        print(f"  {outcome}: {count}")
    for (scenario, audio, ok), count in sorted(by_scenario.items()):
        print(f"  {scenario:8} audio {str(audio):5} {'ok' if ok else 'FAILED'}: {count}")
    for scenario, count in sorted(unreached.items()):
        print(f"  {scenario}: {count} quit before the scenario's moment (the quit came on its own)")
    crashed = [r for r in failed if r.outcome.startswith("signal") or r.outcome == "hang"]
    for run in failed[:3]:
        err = os.path.join(run.folder, "stderr.txt")
        if os.path.exists(err):
            print(f"---- run {run.index}'s standard error ----")
            print(open(err, encoding="utf-8", errors="replace").read()[-3000:])
    if not failed:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print(f"kept in {args.keep}")
    sys.exit(1 if crashed or failed else 0)


if __name__ == "__main__":
    main()
