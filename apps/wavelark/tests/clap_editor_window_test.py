#!/usr/bin/env python3
"""A real CLAP plug-in's own editor in the real program (under Xvfb): a zam
equaliser inserted on a track, its plug-in window's "Open Plugin Editor"
button clicked, the plug-in's X window appears on the screen with its own
drawing; the button (now "Close Plugin Editor") clicked again, the window
goes, the program still answers and quits with exit code 0. The screen with
the editor is written as clap_editor.png to $WAVELARK_DIALOG_SHOTS when that
is set. Without zam-plugins installed the test is skipped (exit code 77).

usage: clap_editor_window_test.py WAVELARK FFMPEG
"""
import ctypes
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
import x11_windows
from wavelark_control import Failure, Image, Program, wait_for

# zam-plugins under $WAVELARK_ZAM_ROOT (an empty folder shows the skip), /usr/lib by default.
PLUGINS = os.path.join(os.environ.get("WAVELARK_ZAM_ROOT") or "/usr/lib", "clap")
MODULE = os.path.join(PLUGINS, "ZamEQ2.clap")
SKIP = 77


class Screen:
    """The X server's top-level windows and the whole screen's pixels: the
    plug-in's editor is a window of its own, beside the program's."""

    def __init__(self, ffmpeg):
        self.ffmpeg = ffmpeg
        # Windows come and go while the test lists them (the editor itself,
        # the program's popups): a vanished one reads as not there.
        x11 = x11_windows.load()
        if x11 is None:
            raise Failure("libX11 cannot be loaded")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.window_list = ctypes.POINTER(ctypes.c_ulong)
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(self.window_list),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
            [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        # XWindowAttributes: map_state is the int after 8 ints, 2 pointers... read through its own call.
        self.x11 = x11
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise Failure("no X display")
        self.root = x11.XDefaultRootWindow(self.display)

    def viewable(self, window):
        """Whether the window and all its ancestors are mapped (XGetWindowAttributes' map_state)."""
        attributes = (ctypes.c_char * 256)()
        self.x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        if not self.x11.XGetWindowAttributes(self.display, window, attributes):
            return False
        # x, y, width, height, border_width, depth (6 ints), visual, root (2 pointers),
        # class, bit_gravity, win_gravity, backing_store (4 ints), backing_planes,
        # backing_pixel (2 longs), save_under (int), colormap (long), map_installed, map_state.
        offset = 6 * 4 + 2 * 8 + 4 * 4 + 2 * 8 + 8 + 8 + 4
        state = int.from_bytes(bytes(attributes[offset:offset + 4]), "little")
        return state == 2  # IsViewable

    def windows(self):
        """(id, name, x, y, width, height) of every viewable top-level window."""
        self.x11.XSync(self.display, 0)
        out = []
        parent, root, children, count = ctypes.c_ulong(), ctypes.c_ulong(), self.window_list(), ctypes.c_uint()
        if not self.x11.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return out
        for i in range(count.value):
            w = children[i]
            if not self.viewable(w):
                continue
            x, y = ctypes.c_int(), ctypes.c_int()
            width, height, border, depth = (ctypes.c_uint() for _ in range(4))
            if not self.x11.XGetGeometry(self.display, w, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                                         ctypes.byref(width), ctypes.byref(height), ctypes.byref(border),
                                         ctypes.byref(depth)):
                continue  # gone since the listing
            name = ctypes.c_char_p()
            text = ""
            if self.x11.XFetchName(self.display, w, ctypes.byref(name)) and name.value is not None:
                text = name.value.decode("utf-8", "replace")
            out.append((w, text, x.value, y.value, width.value, height.value))
        if children:
            self.x11.XFree(children)
        return out

    def grab(self, path):
        """The whole screen as the X server shows it, written as a PNG and returned as an Image."""
        display = os.environ["DISPLAY"]
        subprocess.run([self.ffmpeg, "-v", "error", "-y", "-f", "x11grab", "-i", display, "-frames:v", "1", path],
                       check=True)
        with open(path, "rb") as f:
            return Image(f.read(), self.ffmpeg)


def window_named(conn, suffix):
    for w in conn.result("ui.inspect")["windows"]:
        if w["name"].endswith(suffix):
            return w
    return None


def main():
    if not os.path.exists(MODULE):
        print("skipped: zam-plugins is not installed")
        sys.exit(SKIP)
    ffmpeg = sys.argv[2]
    home = tempfile.mkdtemp(prefix="wavelark-clap-editor-")
    os.environ["HOME"] = home  # no $HOME/.clap
    os.environ["CLAP_PATH"] = PLUGINS
    os.environ["WAVELARK_PLUGIN_DEFAULT_PATHS"] = PLUGINS
    screen = Screen(ffmpeg)
    program = Program(sys.argv[1], audio=True)
    conn = program.conn
    with program.checked():
        rows = conn.result("command", {"command": "engine.clap_plugins", "params": {}})
        row = next((r for r in rows if r["path"] == MODULE), None)
        if row is None:
            raise Failure(f"ZamEQ2 is not listed: {[r['path'] for r in rows]}")
        conn.result("engine.execute", {"command": "track.new", "params": {}})
        track = conn.result("session.inspect")["tracks"][0]["id"]
        conn.result("engine.execute", {"command": "mix.insert",
                                       "params": {"track": track, "slot": 0, "plugin": row["id"]}})
        conn.result("command", {"command": "ui.set", "params": {"plugin_windows": [[track, 0]]}})
        win = wait_for(lambda: window_named(conn, f"###plugin-{track}-0"), "the plug-in window")
        before = {w[0] for w in screen.windows()}

        def editor_button():
            """Where the window's "Open Plugin Editor" button is drawn, as the interface laid it out."""
            for cell in conn.result("ui.inspect").get("text_cells", []):
                if cell["text"] == "Open Plugin Editor":
                    x, y, w, h = cell["cell"]
                    return (x + w / 2, y + h / 2)
            return None

        bx, by = wait_for(editor_button, "the plug-in window's Open Plugin Editor button")
        conn.result("ui.click", {"x": bx, "y": by})

        def editor():
            fresh = [w for w in screen.windows() if w[0] not in before and w[4] > 50 and w[5] > 50]
            return fresh[0] if fresh else None
        _, name, ex, ey, ew, eh = wait_for(editor, "the plug-in editor's X window")
        status = conn.result("ui.inspect")["status"]
        if "could not" in status:
            raise Failure(f"status line: {status}")

        # The editor draws itself: many colours inside its window once it has painted.
        folder = os.environ.get("WAVELARK_DIALOG_SHOTS") or home
        shot_path = os.path.join(folder, "clap_editor.png")

        def painted():
            image = screen.grab(shot_path)
            seen = set()
            for yy in range(ey + 4, min(ey + eh, image.height) - 4, 6):
                for xx in range(ex + 4, min(ex + ew, image.width) - 4, 6):
                    seen.add(image.pixel(xx, yy))
            return len(seen) >= 12
        wait_for(painted, f"the editor {name!r} ({ew} x {eh}) painting itself")

        # Closed from the program: the window goes and the program goes on.
        conn.result("ui.click", {"x": bx, "y": by})
        wait_for(lambda: all(w[0] in before for w in screen.windows()), "the editor's window closing")
        inserts = conn.result("session.inspect", {"detail": "full"})["tracks"][0]["inserts"]
        if not inserts or inserts[0]["plugin"] != row["id"]:
            raise Failure(f"the insert after closing: {inserts}")
    print("clap editor window test: ok")


if __name__ == "__main__":
    main()
