"""What the window tests share: launching the program with a fresh settings
folder and its control connection, requests, and reading its screenshots."""
import base64
import contextlib
import json
import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib


def cached_sox_tone(sox, path, seconds=4, channels=1, effects=()):
    """A 440 Hz 16-bit 48 kHz tone made once per build tree by sox: a
    partial file is renamed into place, so a test stopped half way leaves
    none behind."""
    if os.path.exists(path):
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    part = path + ".part.wav"
    subprocess.run([sox, "-n", "-r", "48000", "-c", str(channels), "-b", "16", part, "synth", str(seconds), "sine",
                    "440", *effects], check=True)
    os.replace(part, path)


class Failure(Exception):
    pass


def read_port(proc, deadline):
    buffer = b""
    while time.time() < deadline:
        ready, _, _ = select.select([proc.stdout], [], [], 0.5)
        if ready:
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                return None
            buffer += chunk
            for line in buffer.split(b"\n"):
                if line.startswith(b"WAVELARK_CONTROL_PORT="):
                    return int(line.split(b"=", 1)[1])
        if proc.poll() is not None:
            return None
    return None


class Connection:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.file = self.sock.makefile("rwb")
        self.next_id = 1

    def call(self, method, params=None):
        request = {"id": self.next_id, "method": method}
        if params is not None:
            request["params"] = params
        self.next_id += 1
        # An answer may wait on a long frame (a plug-in editor compiling its
        # shaders in a sanitizer build): the test's deadline bounds it.
        self.sock.settimeout(max(60.0, _deadline[0] - time.time()))
        self.file.write(json.dumps(request).encode() + b"\n")
        self.file.flush()
        line = self.file.readline()
        if not line:
            raise RuntimeError(f"connection closed after {method}")
        reply = json.loads(line)
        if reply.get("id") != request["id"]:
            raise RuntimeError(f"reply for another request: {line!r}")
        return reply

    def result(self, method, params=None):
        """The result of a request that must succeed."""
        reply = self.call(method, params)
        if not reply.get("ok"):
            raise Failure(f"{method}: {str(reply)[:400]}")
        return reply["result"]


class Program:
    """The program under test, started with `--control 0 --no-audio` (and
    any `options` before them) and its own settings folder; `fail` ends the
    test with its standard error. With `audio` the program opens its audio
    side (silent where RtAudio finds no device) instead of `--no-audio`."""

    def __init__(self, executable, options=(), language="en", audio=False, config=None, err_path=None):
        start_deadline()
        # A test that starts the program twice passes the first run's folder;
        # programs that run side by side on it each pass a file of their own
        # for their standard error.
        self.config = config or tempfile.mkdtemp(prefix="wl-window-")
        self.err_path = err_path or os.path.join(self.config, "stderr.txt")
        env = dict(os.environ, WAVELARK_CONFIG_DIR=self.config)
        env.pop("WAVELARK_NO_PREFS", None)
        with open(self.err_path, "wb") as err:
            audio_option = [] if audio else ["--no-audio"]
            self.proc = subprocess.Popen([executable, *options, "--control", "0", *audio_option],
                                         stdout=subprocess.PIPE, stderr=err, env=env)
        port = read_port(self.proc, time.time() + 60)
        if port is None:
            self.fail("no WAVELARK_CONTROL_PORT line")
        self.conn = Connection(port)
        # The entry makes Thai the default; the window tests read English texts.
        reply = self.conn.call("command", {"command": "ui.language", "params": {"language": language}})
        if not reply.get("ok"):
            self.fail(f"ui.language: {reply}")

    def fail(self, message, running=True):
        print("FAIL:", message)
        if running and self.proc.poll() is None:
            self.proc.kill()
        if os.path.exists(self.err_path):
            print("---- program's standard error ----")
            print(open(self.err_path, encoding="utf-8", errors="replace").read()[-4000:])
        sys.exit(1)

    def frame(self):
        """The program's count of frames so far; each request is answered
        within a frame, so asking runs one."""
        return self.conn.result("ui.inspect")["frame"]

    def wait_frames(self, count=3):
        """Returns once the program has run `count` more frames, so input
        already at its window has been taken (a button edge ends a frame's
        input, so a press and a move take two)."""
        start = self.frame()
        wait_for(lambda: self.frame() >= start + count, f"{count} frames")

    def quit(self):
        """Asks the program to end; its exit code."""
        reply = self.conn.call("app.quit")
        if not reply.get("ok"):
            self.fail(f"app.quit: {reply}")
        # Only the bound of a hang: a loaded machine stretches the exit
        # (plug-in hosting shuts down, the audio side closes).
        try:
            return self.proc.wait(timeout=120)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end after app.quit")

    def ended_by(self, sig, seconds=120):
        """Waits for the exit that the signal `sig` (sent by the caller) gives:
        the shells' code for it, a killed process's own for SIGKILL."""
        import signal
        try:
            code = self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program still runs {seconds:.0f} s after signal {sig}")
        wanted = -sig if sig == signal.SIGKILL else 128 + sig
        if code != wanted:
            raise Failure(f"exit code {code} after signal {sig}, expected {wanted}")

    def keyboard(self):
        """The X server's keyboard and pointer (RealPointer) with the input
        focus on the program's window, once its menu bar is drawn."""
        size = wait_for(lambda: self.conn.result("ui.inspect")["menus"]["bar"] and
                        self.conn.result("ui.inspect")["window_size"], "the menu bar")
        pointer = RealPointer.open(size, self.wait_frames)
        if pointer is None:
            raise Failure("no XTEST keyboard")
        pointer.play(["focus"])
        return pointer

    def settled_text_field(self):
        """The open dialog's text field once the dialog stopped moving (a
        dialog is placed by its size of the frame before: its first frames move)."""
        last = None
        while True:
            field = wait_for(lambda: next((c for c in self.conn.result("ui.inspect").get("controls", [])
                                           if c["role"] == "text_field"), None), "the dialog's text field")
            if last is not None and field["rect"] == last["rect"]:
                return field
            last = field
            self.wait_frames(2)

    def remove_config(self):
        shutil.rmtree(self.config, ignore_errors=True)

    @contextlib.contextmanager
    def checked(self):
        """The body of a test: a `Failure` in it fails the test; after it the
        program must quit with exit code 0. The settings folder goes when the
        test passes and stays for a look when it fails."""
        keep = True
        try:
            yield
            code = self.quit()
            if code != 0:
                self.fail(f"exit code {code}", running=False)
            keep = False
        except Failure as e:
            self.fail(str(e))
        finally:
            if not keep:
                self.remove_config()


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", data[16:24])


def png_rgba_pixel(data, x, y):
    """The (r, g, b) of one pixel of an 8-bit RGBA PNG without interlacing."""
    width, height = png_size(data)
    pos, idat = 8, b""
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    previous = bytearray(stride)
    for row in range(y + 1):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        previous = line
    return tuple(previous[x * 4:x * 4 + 3])


class Image:
    """A whole screenshot as RGB bytes, decoded by ffmpeg (a pure Python
    decoder takes seconds per window-sized picture)."""

    def __init__(self, png, ffmpeg):
        dims = png_size(png)
        if dims is None:
            raise Failure("the screenshot is not a PNG")
        self.width, self.height = dims
        out = subprocess.run([ffmpeg, "-v", "error", "-f", "png_pipe", "-i", "-", "-f", "rawvideo",
                              "-pix_fmt", "rgb24", "-"], input=png, capture_output=True, check=False)
        if out.returncode != 0 or len(out.stdout) != self.width * self.height * 3:
            raise Failure(f"ffmpeg could not read the screenshot: {out.stderr[-300:]!r}")
        self.rgb = out.stdout

    def pixel(self, x, y):
        i = (int(y) * self.width + int(x)) * 3
        return tuple(self.rgb[i:i + 3])

    def row(self, y):
        return [self.pixel(x, y) for x in range(self.width)]

    def column(self, x):
        return [self.pixel(x, y) for y in range(self.height)]


def shell_widget(conn, window, label, enabled=True):
    """The widget `label` of the shell window `window` (its toolkit id) in
    this enabled state, once the window reports it: a shell window names its
    widgets only where they stay drawn, so a click on the centre lands on it."""
    def find():
        for w in conn.result("ui.inspect")["shell"]["widgets"]:
            if w.get("window") == window and w["label"] == label and w["enabled"] == enabled:
                return w
        return None
    try:
        return wait_for(find, f"the {'enabled' if enabled else 'disabled'} widget {label!r}")
    except Failure as e:
        shell = conn.result("ui.inspect")["shell"]
        labels = [w["label"] for w in shell["widgets"] if w.get("window") == window]
        raise Failure(f"{e}; the window's widgets: {labels}; the shell: {json.dumps(shell)[:1500]}")


def click_shell_widget(conn, window, label):
    """A click (ui.click) on the centre of the enabled widget `label` of the shell window `window`."""
    x, y = rect_centre(shell_widget(conn, window, label)["rect"])
    conn.result("ui.click", {"x": x, "y": y})


def path_dialog_answer(program, pointer, path):
    """Types `path` into the open path dialog's field and presses Enter."""
    conn = program.conn
    x, y, w, h = program.settled_text_field()["rect"]
    pointer.play([(x + w / 2, y + h / 2), "down", "up"])
    pointer.chord("a", ("Control_L",))
    conn.result("ui.text", {"text": path})
    wait_for(lambda: (conn.result("ui.inspect").get("dialog_record") or {}).get("path") == path,
             f"the typed path {path!r} in the field")
    pointer.chord("Return")


def ffmpeg_pictures(ffmpeg, movie, w, h):
    """ffmpeg's pictures of a movie as it shows them (turned by its matrix),
    each w x h RGB bytes."""
    rgb = subprocess.run([ffmpeg, "-v", "error", "-nostdin", "-i", movie, "-fps_mode", "passthrough", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    size = w * h * 3
    return [rgb[i * size:(i + 1) * size] for i in range(len(rgb) // size)]


def kept_screenshot(conn, ffmpeg, path):
    """A screenshot of the program, also written to `path` for a person to look at."""
    png = base64.b64decode(conn.result("ui.screenshot")["png_base64"])
    with open(path, "wb") as f:
        f.write(png)
    return Image(png, ffmpeg)


class ProgramTest:
    """The reads every window test makes of its one running program."""

    def __init__(self, program, ffmpeg):
        self.program = program
        self.conn = program.conn
        self.ffmpeg = ffmpeg

    def run_command(self, name, params=None):
        return self.conn.result("engine.execute", {"command": name, "params": params or {}})

    def layout(self):
        return self.conn.result("ui.inspect")["edit_layout"]

    def session(self):
        return self.conn.result("session.inspect")

    def shot(self):
        return Image(base64.b64decode(self.conn.result("ui.screenshot")["png_base64"]), self.ffmpeg)

    def document_view_only(self, **more):
        """The Edit page with the document view alone in the dock, no rulers
        and no universe strip: `more` adds to or overrides the settings."""
        layout = {"hidden": [], "layout": {"floating": [], "root": {"Tabs": {"active": 0, "panels": ["canvas", "mixer"]}}}}
        settings = {"docking": layout, "window": "Edit", "show_tracks_list": False, "show_clip_list": False,
                    "show_undo_history": False, "show_memory_locations": False, "show_midi_editor": False,
                    "qel_rulers": False, "show_universe": False}
        settings.update(more)
        self.conn.result("ui.set", settings)

    def inspect(self):
        return self.conn.result("ui.inspect")

    def cells(self, text):
        """The drawn text cells that read `text`."""
        return [c for c in self.inspect()["text_cells"] if c["text"] == text]

    def control(self, name):
        """The drawn control of this name, or None."""
        for c in self.inspect()["controls"]:
            if c["name"] == name:
                return c
        return None

    def status_rect(self):
        """The status line's window rectangle, or None."""
        for w in self.inspect()["windows"]:
            if "edit_status" in w["name"]:
                return w["rect"]
        return None

    def check_status_drawn(self, before, rect):
        """The status line's new text drawn over `before`, a screenshot of it empty."""
        self.program.wait_frames(3)
        changed = status_changes(before, self.shot(), rect)
        if changed < 200:
            raise Failure(f"the status line's text is not drawn ({changed} pixels changed)")

    def real_pointer(self):
        """The X server's pointer and keyboard, with the input focus on the program's window."""
        pointer = RealPointer.open(self.inspect()["window_size"], self.program.wait_frames)
        if pointer is None:
            raise Failure("no XTEST pointer")
        pointer.play(["focus"])
        return pointer

    def menu_entry(self, label):
        """The entry `label` of the menu bar or of an open menu, as last drawn, or None."""
        menus = self.inspect()["menus"]
        for entry in menus["bar"] + [e for menu in menus["open"] for e in menu]:
            if entry["label"] == label:
                return entry
        return None


class PointerTest(ProgramTest):
    """A window test driven by the X server's own pointer and keyboard
    (`pointer`, opened by the test's run): clicks on drawn controls and menu
    entries, typed text and the command search."""
    pointer = None

    def click_at(self, rect):
        x, y = rect_centre(rect)
        self.pointer.play([(x + (i % 2), y) for i in range(4)] + [(x, y), "down", "up"])

    def click(self, name):
        wait_for(lambda: self.control(name), f"the {name} button")
        # A dialog is placed by its size of the frame before: it settles first.
        self.program.wait_frames(5)
        self.click_at(self.control(name)["rect"])

    def type(self, text):
        for letter in text:
            name = {" ": "space", ".": "period"}.get(letter, letter)
            self.pointer.key(name, True)
            self.pointer.key(name, False)
            self.pointer.send()

    def open_menu(self, labels):
        """Clicks the bar's first label and moves over the rest: the last submenu's entries."""
        for i, label in enumerate(labels):
            entry = wait_for(lambda: self.menu_entry(label), f"the menu entry {label!r}")
            at = rect_centre(entry["rect"])
            self.pointer.play([at, (at[0] + 1, at[1])] + (["down", "up"] if i == 0 else []))
        return wait_for(lambda: (lambda m: m[-1] if len(m) >= len(labels) else None)(self.inspect()["menus"]["open"]),
                        f"the {labels[-1]} submenu")

    def window_rect(self, name):
        for w in self.inspect()["windows"]:
            if w["name"].split("###")[-1] == name or w["name"] == name:
                return w["rect"]
        return None

    def search(self, query):
        """The command search opened, `query` typed, then Return."""
        self.run_command("window.search")
        wait_for(lambda: (self.inspect()["search"] or {}).get("typing"), "the search field to take the keys")
        self.type(query)
        wait_for(lambda: (self.inspect()["search"] or {}).get("query") == query, f"the search to read {query!r}")
        self.program.wait_frames(3)
        self.pointer.key("Return", True)
        self.pointer.key("Return", False)
        self.pointer.send()
        wait_for(lambda: not self.inspect()["ui"]["show_search"], "the search to close")


def status_changes(before, after, rect):
    """Pixels of the status line's left part that differ between two screenshots."""
    x0, y0, w, h = (int(v) for v in rect)
    return sum(1 for y in range(y0 + 1, y0 + h - 1) for x in range(x0 + 4, x0 + min(w, 700))
               if before.pixel(x, y) != after.pixel(x, y))


def stand_in_yad(folder, lines):
    """A stand-in yad in `folder` of these shell lines, first on PATH."""
    script = os.path.join(folder, "yad")
    with open(script, "w") as f:
        f.write("#!/bin/sh\n" + "".join(line + "\n" for line in lines))
    os.chmod(script, 0o755)
    os.environ["PATH"] = folder + os.pathsep + os.environ.get("PATH", "")


def answering_yad(folder):
    """A stand-in yad first on PATH that answers the path written in the
    file `answer` beside it; that file's path."""
    answer = os.path.join(folder, "answer")
    stand_in_yad(folder, [f"printf '%s|\\n' \"$(cat '{answer}')\""])
    return answer


def recording_yad(folder):
    """A stand-in yad first on PATH that answers, quoted as yad answers under
    --quoted-output, the path written in the file `answer` beside it, and
    keeps each call's arguments; that file's path and a function that gives
    the calls so far, each a list of its arguments, in call order."""
    answer, calls = os.path.join(folder, "answer"), os.path.join(folder, "yad-calls")
    os.makedirs(calls, exist_ok=True)
    stand_in_yad(folder, [f"n=$(ls '{calls}' | wc -l)",
                          f"printf '%s\\0' \"$@\" > '{calls}/'$n.part && mv '{calls}/'$n.part '{calls}/'$n",
                          f"printf \"'%s'\\n\" \"$(cat '{answer}')\""])

    def made():
        names = sorted((n for n in os.listdir(calls) if n.isdigit()), key=int)
        return [open(os.path.join(calls, n), "rb").read().decode().split("\0")[:-1] for n in names]
    return answer, made


def rect_centre(rect):
    """The centre of an (x, y, width, height) rectangle."""
    x, y, w, h = rect
    return x + w / 2, y + h / 2


def ink(image, rect, background):
    """How many pixels of the rectangle differ clearly from the background."""
    x, y, w, h = (int(round(v)) for v in rect)
    return sum(1 for yy in range(y, y + h) for xx in range(x, x + w)
               if max(abs(a - b) for a, b in zip(image.pixel(xx, yy), background)) > 40)


def near(a, b, tolerance=6):
    """Two colours within `tolerance` in every channel."""
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def run_test(program, test, folder=None):
    """Runs `test` on `program`: a failure or a malformed answer fails the
    test with the program's standard error; afterwards the program quits and
    its settings (and `folder`, where the test kept files) go."""
    try:
        test.run()
    except (Failure, KeyError, TypeError, ValueError, IndexError, AttributeError, StopIteration) as e:
        program.fail(f"{type(e).__name__}: {e}")
    program.quit()
    program.remove_config()
    if folder:
        shutil.rmtree(folder, ignore_errors=True)
    print("ok")


def run_with_stand_ins(program, test, folder):
    """`run_test` for a program whose stand-in tools lie in `folder`."""
    run_test(program, test, folder)


def runs(values, wanted):
    """The [start, end) runs of `values` equal to `wanted` (or in it, for a set)."""
    match = (lambda v: v in wanted) if isinstance(wanted, (set, frozenset)) else (lambda v: v == wanted)
    out, start = [], None
    for i, v in enumerate(values):
        if match(v):
            if start is None:
                start = i
        elif start is not None:
            out.append((start, i))
            start = None
    if start is not None:
        out.append((start, len(values)))
    return out


FADER_CAP = (0x46, 0x46, 0x48)
FADER_CAP_LINE = (0xe6, 0xe6, 0xe6)


def fader_cap(image, rows=None):
    """The centre of a channel strip's fader cap in a screenshot: the row
    whose #e6e6e6 run has the cap's fill 4 or 5 points above and below it
    (the cap's grip lines fall on either, as its fractional place rounds);
    only the rows in `rows` (a range) when given."""
    for y in rows or range(5, image.height - 5):
        if not 5 <= y < image.height - 5:
            continue
        for start, end in runs(image.row(y), FADER_CAP_LINE):
            if end - start < 15:
                continue
            x = (start + end) // 2
            if FADER_CAP in (image.pixel(x, y - 4), image.pixel(x, y - 5)) and \
                    FADER_CAP in (image.pixel(x, y + 4), image.pixel(x, y + 5)):
                return x, y
    return None


# One deadline for the whole test, set when the program starts: every wait
# gives up when it passes rather than after a count of tries, so a loaded
# machine slows a test down without failing it. CTest's limit lies above it.
TEST_SECONDS = float(os.environ.get("WAVELARK_WINDOW_TEST_SECONDS", "240"))
_deadline = [time.time() + TEST_SECONDS]


def start_deadline():
    _deadline[0] = time.time() + TEST_SECONDS


def wait_for(probe, what, within=None):
    """Polls `probe` until it gives something true (queued input plays over
    the frames that follow its request), until the test's deadline; `within`
    seconds bound a wait that the caller retries."""
    deadline = _deadline[0] if within is None else min(_deadline[0], time.time() + within)
    while True:
        value = probe()
        if value:
            return value
        if time.time() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.01)


class RealPointer:
    """The X server's own pointer, buttons and input focus (Xlib and the
    XTEST extension through ctypes), for input that reaches the program as a
    mouse's would rather than through ui.move and ui.drag. None when libXtst
    cannot be loaded."""

    @staticmethod
    def open(window_size, settle):
        import ctypes
        import ctypes.util
        import x11_windows
        x11 = x11_windows.load()
        if x11 is None:
            return None
        try:
            xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        except OSError:
            return None
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        display = x11.XOpenDisplay(None)
        if not display:
            return None
        return RealPointer(ctypes, x11, xtst, display, window_size, settle)

    def __init__(self, ctypes, x11, xtst, display, window_size, settle):
        self.x11, self.xtst, self.display = x11, xtst, display
        # Called after each step sent: waits until the program has taken it.
        self.settle = settle
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
        x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        window_list = ctypes.POINTER(ctypes.c_ulong)
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(window_list),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
            [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
        x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        screen = x11.XDefaultScreen(display)
        # The program opens its window centred and there is no window manager.
        self.origin = ((x11.XDisplayWidth(display, screen) - int(window_size[0])) // 2,
                       (x11.XDisplayHeight(display, screen) - int(window_size[1])) // 2)
        self.root = x11.XDefaultRootWindow(display)
        # The program's window: the top-level one of its size.
        self.window = None
        parent, root, children, count = ctypes.c_ulong(), ctypes.c_ulong(), window_list(), ctypes.c_uint()
        if x11.XQueryTree(display, self.root, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                          ctypes.byref(count)):
            for i in range(count.value):
                x, y = ctypes.c_int(), ctypes.c_int()
                w, h, border, depth = (ctypes.c_uint() for _ in range(4))
                if x11.XGetGeometry(display, children[i], ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                                    ctypes.byref(w), ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth)) \
                        and (w.value, h.value) == (int(window_size[0]), int(window_size[1])):
                    self.window = children[i]
            if children:
                x11.XFree(children)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, self.origin[0] + int(x), self.origin[1] + int(y), 0)

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if down else 0, 0)

    def key(self, name, down):
        """Presses or lets go of the key with this X keysym name ("Escape")."""
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)

    def chord(self, name, mods=()):
        """Presses the key `name` with the keys `mods` held ("Control_L"), then lets all go."""
        for m in mods:
            self.key(m, True)
        self.key(name, True)
        self.send()
        self.settle()
        self.key(name, False)
        for m in reversed(mods):
            self.key(m, False)
        self.send()
        self.settle()

    def type_into(self, at, keys):
        """A Ctrl+click on the drag field at `at`, which opens it for typing,
        then each key of `keys` (X keysym names: "9", "Return") pressed and
        let go in turn."""
        self.play([at, (at[0] + 1, at[1])])
        self.key("Control_L", True)
        self.play(["down", "up"])
        self.key("Control_L", False)
        self.send()
        self.settle()
        for key in keys:
            self.key(key, True)
            self.key(key, False)
            self.send()
            self.settle()

    def hover_menu_path(self, entry_of, labels):
        """A click on the menu bar's entry labels[0], then the pointer over
        each next entry in turn, which opens its submenu; `entry_of(label)`
        gives an entry as last drawn, or None (ProgramTest.menu_entry)."""
        for k, label in enumerate(labels):
            entry = wait_for(lambda: entry_of(label), f"the menu entry {label!r}")
            at = rect_centre(entry["rect"])
            self.play([at, (at[0] + 1, at[1])] + (["down", "up"] if k == 0 else []))

    def wheel(self, button, mods=()):
        """One notch with the keys `mods` held: X button 4 turns the wheel away
        from the user, 5 towards."""
        for m in mods:
            self.key(m, True)
        self.send()
        self.settle()
        self.xtst.XTestFakeButtonEvent(self.display, button, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.display, button, 0, 0)
        self.send()
        self.settle()
        for m in reversed(mods):
            self.key(m, False)
        self.send()
        self.settle()

    def focus(self, program):
        """Gives the input focus to the program's window, or takes it away."""
        if self.window is None:
            raise Failure("the program's window was not found among the X server's")
        self.x11.XSetInputFocus(self.display, self.window if program else self.root, 2, 0)  # RevertToParent

    def send(self):
        """Everything so far reaches the X server, and from it the program's
        connection, before this returns; the program takes it on its next frames."""
        self.x11.XSync(self.display, 0)

    def play(self, steps):
        """Sends each step on its own and lets the program take it: an (x, y)
        move or one of "down", "up" (the primary button), "escape", "escape up",
        "focus", "unfocus"."""
        actions = {"down": lambda: self.button(True), "up": lambda: self.button(False),
                   "escape": lambda: self.key("Escape", True), "escape up": lambda: self.key("Escape", False),
                   "focus": lambda: self.focus(True), "unfocus": lambda: self.focus(False)}
        for step in steps:
            if isinstance(step, str):
                actions[step]()
            else:
                self.move(*step)
            self.send()
            self.settle()


def write_click_wav(path, frames, at, rate=48000, level=16000):
    """A 16-bit stereo WAV, silent but for one sample of `level` at frame `at`."""
    import wave
    data = bytearray(4 * frames)
    struct.pack_into("<hh", data, 4 * at, level, level)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(data))


def wav_left(path):
    """The left channel of a 16-bit stereo WAV (a bounce), as integers."""
    import wave
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 2:
            raise Failure(f"{path} is {w.getsampwidth() * 8}-bit, {w.getnchannels()} channels")
        data = w.readframes(w.getnframes())
    return struct.unpack(f"<{len(data) // 2}h", data)[0::2]
