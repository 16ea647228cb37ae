#!/usr/bin/env python3
"""A real OpenGL CLAP editor (zam's ZamComp, drawn through its framework's
own OpenGL context on the interface thread) in the real program under Xvfb:

- with the editor open, after it closes and after the insert goes, a view
  switch changes both the program's own screenshot (ui.screenshot) and the
  program's window on the X screen: the program draws every frame;
- a knob dragged in the editor with the real pointer while the transport is
  stopped reaches the session at once (the plug-in hands its editor's edits
  over only in a block) and a save while stopped keeps it; the whole drag,
  many moves long, is one undo step, which one edit.undo takes back;
- the window manager's close (WM_DELETE_WINDOW, which the plug-in keeps to
  itself) turns the plug-in window's button back to "Open Plugin Editor",
  and that button shows the editor again; closed from the program after
  that, nothing of it runs on (its framework's timer complains with
  "gui != nullptr" when the host calls it for an editor it no longer has).

Screenshots go to $WAVELARK_DIALOG_SHOTS when that is set. Without
zam-plugins (under $WAVELARK_ZAM_ROOT, /usr/lib by default) the test is
skipped (exit code 77).

usage: clap_gl_editor_window_test.py WAVELARK FFMPEG
"""
import base64
import ctypes
import ctypes.util
import json
import os
import sys
import tempfile
import time

sys.dont_write_bytecode = True
from clap_editor_window_test import Screen
from wavelark_control import Failure, Image, Program, wait_for

ZAM_ROOT = os.environ.get("WAVELARK_ZAM_ROOT") or "/usr/lib"
PLUGINS = os.path.join(ZAM_ROOT, "clap")
MODULE = os.path.join(PLUGINS, "ZamComp.clap")
SKIP = 77
# Where ZamComp draws its Attack knob, as a share of its window.
ATTACK_KNOB = (0.057, 0.65)

XTST = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessage), ("pad", ctypes.c_long * 24)]


class Desk(Screen):
    """The screen with the real pointer and the window manager's close message."""

    def __init__(self, ffmpeg):
        super().__init__(ffmpeg)  # its Xlib has the handler that reads a vanished window as not there
        x11 = self.x11
        XTST.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        XTST.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]

    def sync(self):
        self.x11.XSync(self.display, 0)

    def drag_up(self, x, y, pixels):
        XTST.XTestFakeMotionEvent(self.display, -1, int(x), int(y), 0)
        self.sync()
        time.sleep(0.1)
        XTST.XTestFakeButtonEvent(self.display, 1, 1, 0)
        self.sync()
        for step in range(1, pixels // 3 + 1):
            time.sleep(0.03)
            XTST.XTestFakeMotionEvent(self.display, -1, int(x), int(y) - 3 * step, 0)
            self.sync()
        time.sleep(0.1)
        XTST.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.sync()

    def wm_close(self, window):
        """What a window manager's close button sends the window's owner."""
        e = XEvent()
        e.xclient.type = 33  # ClientMessage
        e.xclient.window = window
        e.xclient.message_type = self.x11.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        e.xclient.format = 32
        e.xclient.data[0] = self.x11.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        self.x11.XSendEvent(self.display, window, 0, 0, ctypes.byref(e))
        self.sync()


def program_shot(conn, ffmpeg):
    return Image(base64.b64decode(conn.result("ui.screenshot")["png_base64"]), ffmpeg)


def colours(image, box, step=7):
    x0, y0, x1, y1 = box
    return {image.pixel(x, y) for y in range(y0, y1, step) for x in range(x0, x1, step)}


def differs(a, b, box, step=5):
    x0, y0, x1, y1 = box
    return sum(a.pixel(x, y) != b.pixel(x, y) for y in range(y0, y1, step) for x in range(x0, x1, step))


class Test:
    def __init__(self, program, ffmpeg, desk, shots):
        self.conn = program.conn
        self.ffmpeg = ffmpeg
        self.desk = desk
        self.shots = shots
        self.count = 0

    def text_cell(self, text):
        for cell in self.conn.result("ui.inspect").get("text_cells", []):
            if cell["text"] == text:
                x, y, w, h = cell["cell"]
                return (x + w / 2, y + h / 2)
        return None

    def program_window(self):
        for w in self.desk.windows():
            if w[1].endswith("Tovrin Audio"):
                return w
        return None

    def switch_view_and_see_it(self, when):
        """A view switch changes the program's screenshot and its window on the X screen."""
        window = wait_for(self.program_window, "the program's window on the X screen")
        _, _, wx, wy, ww, wh = window
        before = program_shot(self.conn, self.ffmpeg)
        if len(colours(before, (0, 0, before.width, before.height))) < 8:
            raise Failure(f"{when}: the program's screenshot is one colour")
        self.count += 1
        screen_path = os.path.join(self.shots, f"clap_gl_editor_{self.count}_screen.png")
        on_screen = self.desk.grab(screen_path)
        box = (wx + 4, wy + 40, min(wx + ww, on_screen.width) - 4, min(wy + wh, on_screen.height) - 40)
        self.conn.result("command", {"command": "window.toggle_mix_edit", "params": {}})

        def changed():
            shot = program_shot(self.conn, self.ffmpeg)
            grabbed = self.desk.grab(screen_path)
            inner = (0, 40, shot.width, shot.height - 40)
            if differs(shot, before, inner) > 50 and differs(grabbed, on_screen, box) > 50 and \
                    len(colours(shot, (0, 0, shot.width, shot.height))) >= 8:
                return shot
            return None
        after = wait_for(changed, f"{when}: the view switch drawn in the screenshot and on the X screen")
        with open(os.path.join(self.shots, f"clap_gl_editor_{self.count}_program.png"), "wb") as f:
            f.write(base64.b64decode(self.conn.result("ui.screenshot")["png_base64"]))
        return after


def main():
    if not os.path.exists(MODULE):
        print(f"skipped: zam-plugins is not installed ({MODULE} is missing)")
        sys.exit(SKIP)
    ffmpeg = sys.argv[2]
    home = tempfile.mkdtemp(prefix="wavelark-clap-gl-editor-")
    os.environ["HOME"] = home
    os.environ["CLAP_PATH"] = PLUGINS
    os.environ["WAVELARK_PLUGIN_DEFAULT_PATHS"] = PLUGINS
    shots = os.environ.get("WAVELARK_DIALOG_SHOTS") or home
    desk = Desk(ffmpeg)
    program = Program(sys.argv[1], audio=True)
    conn = program.conn
    test = Test(program, ffmpeg, desk, shots)
    with program.checked():
        rows = conn.result("command", {"command": "engine.clap_plugins", "params": {}})
        row = next((r for r in rows if r["path"] == MODULE), None)
        if row is None:
            raise Failure(f"ZamComp is not listed: {[r['path'] for r in rows]}")
        conn.result("engine.execute", {"command": "track.new", "params": {}})
        track = conn.result("session.inspect")["tracks"][0]["id"]
        conn.result("engine.execute", {"command": "mix.insert",
                                       "params": {"track": track, "slot": 0, "plugin": row["id"]}})
        conn.result("command", {"command": "ui.set", "params": {"plugin_windows": [[track, 0]]}})
        test.switch_view_and_see_it("before the editor")

        before = {w[0] for w in desk.windows()}
        bx, by = wait_for(lambda: test.text_cell("Open Plugin Editor"), "the Open Plugin Editor button")
        conn.result("ui.click", {"x": bx, "y": by})

        def editor():
            fresh = [w for w in desk.windows() if w[0] not in before and w[4] > 50 and w[5] > 50]
            return fresh[0] if fresh else None
        editor_window, _, ex, ey, ew, eh = wait_for(editor, "ZamComp's editor window")
        editor_path = os.path.join(shots, "clap_gl_editor_open.png")

        def painted():
            image = desk.grab(editor_path)
            return len(colours(image, (ex + 4, ey + 4, min(ex + ew, image.width) - 4, min(ey + eh, image.height) - 4),
                               step=6)) >= 12
        wait_for(painted, "ZamComp's editor drawing itself")
        test.switch_view_and_see_it("with the OpenGL editor open")

        # A knob dragged while the transport is stopped: the session has it at once.
        def attack():
            return conn.result("session.inspect", {"detail": "full"})["tracks"][0]["inserts"][0]["params"].get("0")
        was = attack()
        window = wait_for(lambda: next((w for w in conn.result("ui.inspect")["windows"]
                                        if w["name"].endswith(f"###plugin-{track}-0")), None), "the plug-in window")
        px, py, pw, ph = (int(v) for v in window["rect"])
        rows_box = (px + 4, py + int(window["title_height"]) + 4, px + pw - 4, py + ph - 4)
        rows_before = program_shot(conn, ffmpeg)
        undo_before = conn.result("command", {"command": "engine.history", "params": {}})["undo"]
        desk.drag_up(ex + ATTACK_KNOB[0] * ew, ey + ATTACK_KNOB[1] * eh, 60)
        wait_for(lambda: attack() not in (None, was), "the dragged Attack knob in the session")

        def settled():
            """The value once the drag's last edit is in: the same over ten frames."""
            value = attack()
            program.wait_frames(10)
            return value if attack() == value else None
        moved = wait_for(settled, "the dragged Attack knob's last value in the session")
        # One drag, one undo step: the plug-in's gesture spans its moves.
        undo_after = conn.result("command", {"command": "engine.history", "params": {}})["undo"]
        if len(undo_after) != len(undo_before) + 1:
            raise Failure(f"the drag left {len(undo_after) - len(undo_before)} undo steps: {undo_after[len(undo_before):]}")
        conn.result("engine.execute", {"command": "edit.undo", "params": {}})
        wait_for(lambda: attack() == was, "one edit.undo taking the whole drag back")
        conn.result("engine.execute", {"command": "edit.redo", "params": {}})
        wait_for(lambda: attack() == moved, "edit.redo bringing the drag back")
        if conn.result("ui.inspect").get("playing"):
            raise Failure("the transport was meant to stay stopped")
        # The plug-in window's rows show the new value (its slider and number).
        wait_for(lambda: differs(program_shot(conn, ffmpeg), rows_before, rows_box, step=2) > 0,
                 "the plug-in window's Attack row redrawn")
        saved = os.path.join(home, "editor.wlark")
        conn.result("engine.execute", {"command": "session.save_as", "params": {"path": saved}})
        with open(saved, encoding="utf-8") as f:
            document = json.load(f)
        stored = document["tracks"][0]["mixer"]["inserts"][0]["params"]["0"]
        if abs(stored - moved) > 1e-3:
            raise Failure(f"saved Attack {stored}, the session had {moved}")

        # The window manager closes the editor; the plug-in only hides it.
        desk.wm_close(editor_window)
        wait_for(lambda: all(w[0] != editor_window for w in desk.windows()), "the editor's window going")
        bx, by = wait_for(lambda: test.text_cell("Open Plugin Editor"),
                          "the button reading Open Plugin Editor after the window manager's close")
        conn.result("ui.click", {"x": bx, "y": by})
        wait_for(lambda: any(w[0] == editor_window for w in desk.windows()), "the editor shown again")
        bx, by = wait_for(lambda: test.text_cell("Close Plugin Editor"), "the Close Plugin Editor button")
        conn.result("ui.click", {"x": bx, "y": by})
        wait_for(lambda: all(w[0] in before for w in desk.windows()), "the editor closed from the program")
        test.switch_view_and_see_it("after the editor closed")
        # Its timer ran twice a second when the host kept calling it: a few
        # of those periods and frames later, not once.
        closed_at = time.time()
        start = program.frame()
        wait_for(lambda: time.time() - closed_at > 2.0 and program.frame() > start + 10, "two seconds of frames")
        with open(program.err_path, encoding="utf-8", errors="replace") as f:
            complaints = f.read().count("gui != nullptr")
        if complaints:
            raise Failure(f"the plug-in was called {complaints} times for an editor it no longer has")

        conn.result("engine.execute", {"command": "mix.insert_remove", "params": {"track": track, "slot": 0}})
        test.switch_view_and_see_it("after the insert went")
    print("clap gl editor window test: ok")


if __name__ == "__main__":
    main()
