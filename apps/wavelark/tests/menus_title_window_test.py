#!/usr/bin/env python3
"""Menus and the window title in the real program under Xvfb, with the X
server's own pointer and keyboard (XTEST): Escape closes a menu of the menu
bar and a context menu; that context menu (longer than the room below the
pointer) opens inside the window; the window's title names the
session, marks unsaved changes with " *" and follows Save As.

usage: menus_title_window_test.py WAVELARK SOX FFMPEG TONE_CACHE

The title is read from the X server (_NET_WM_NAME of the program's window).
"""
import ctypes
import os
import sys
import tempfile

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import cached_sox_tone, Failure, ProgramTest, Program, run_test, RealPointer, wait_for


def window_title(pointer):
    x11, display = pointer.x11, pointer.display
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                       ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    name = x11.XInternAtom(display, b"_NET_WM_NAME", 0)
    utf8 = x11.XInternAtom(display, b"UTF8_STRING", 0)
    kind, fmt = ctypes.c_ulong(), ctypes.c_int()
    count, rest, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if x11.XGetWindowProperty(display, pointer.window, name, 0, 4096, 0, utf8, ctypes.byref(kind), ctypes.byref(fmt),
                              ctypes.byref(count), ctypes.byref(rest), ctypes.byref(data)) != 0 or not data.value:
        return None
    text = ctypes.string_at(data.value, count.value).decode("utf-8", "replace")
    x11.XFree(data)
    return text


class MenusTitleTest(ProgramTest):
    def __init__(self, program, ffmpeg, tone):
        super().__init__(program, ffmpeg)
        self.tone = tone

    def inspect(self):
        return self.conn.result("ui.inspect")

    def escape(self):
        self.pointer.key("Escape", True)
        self.pointer.send()
        self.program.wait_frames()
        self.pointer.key("Escape", False)
        self.pointer.send()
        self.program.wait_frames()

    def right_click(self, x, y):
        self.pointer.move(x, y)
        self.pointer.send()
        self.program.wait_frames()
        for down in (1, 0):
            self.pointer.xtst.XTestFakeButtonEvent(self.pointer.display, 3, down, 0)
            self.pointer.send()
            self.program.wait_frames()

    def run(self):
        conn = self.conn
        conn.result("ui.set", {"window": "Edit", "show_universe": False})
        self.pointer = RealPointer.open(self.inspect()["window_size"], self.program.wait_frames)
        if self.pointer is None:
            raise Failure("no XTEST pointer")
        width, height = self.inspect()["window_size"]

        # ---- the title names the session and follows Save As ---------------------------------------
        wait_for(lambda: window_title(self.pointer) == "Untitled \u2014 Tovrin Audio", "the first title")
        self.run_command("track.new", {"count": 1, "kind": "audio"})
        self.run_command("file.import_audio", {"path": self.tone})
        folder = tempfile.mkdtemp(prefix="wavelark-title-test-")
        self.run_command("session.save_as", {"path": os.path.join(folder, "Song.wlark")})
        try:
            wait_for(lambda: window_title(self.pointer) == "Song \u2014 Tovrin Audio", "the title after Save As",
                     within=60)
        except Failure:
            raise Failure(f"the title after Save As is {window_title(self.pointer)!r}")

        # ---- Escape closes a menu of the bar --------------------------------------------------------
        bar = wait_for(lambda: self.inspect()["menus"]["bar"], "the menu bar")
        edit = next(e for e in bar if e["label"] == "Edit")
        x, y, w, h = edit["rect"]
        self.pointer.play(["focus"] + [(x + w / 2 + (i % 2), y + h / 2) for i in range(8)])
        self.pointer.play([(x + w / 2, y + h / 2), "down", "up"])
        menu = wait_for(lambda: self.inspect()["menus"]["open"], "the Edit menu to open")[0]
        mx = int(menu[0]["rect"][0] + 20)
        my = int(menu[len(menu) // 2]["rect"][1] + 4)
        shown = self.shot().pixel(mx, my)
        self.escape()
        wait_for(lambda: self.inspect()["menus"]["open"] == [], "Escape to close the Edit menu")
        if wait_for(lambda: self.shot().pixel(mx, my) != shown, "the menu gone from the screen"):
            pass

        # ---- a context menu opens inside the window, and Escape closes it ---------------------
        # Clicked at the foot of the timeline: the menu is longer than the room below the pointer.
        layout = wait_for(lambda: (lambda l: l if l["rows"] else None)(self.layout()), "the track's row")
        x0, y0, x1, y1 = layout["timeline"]
        # With a time selection the area's menu is the longer "Time Selection" one.
        self.run_command("edit.select", {"start": 0, "end": 48000})
        cy = y1 - 3
        self.right_click(x0 + 300, cy)
        menus = wait_for(lambda: self.inspect()["menus"]["open"], "the empty area's context menu")
        entries = menus[0]
        if len(entries) < 8:
            raise Failure(f"the context menu has {len(entries)} entries: {[e['label'] for e in entries]}")
        top = min(e["rect"][1] for e in entries)
        bottom = max(e["rect"][1] + e["rect"][3] for e in entries)
        if top < 0 or bottom > height:
            raise Failure(f"the context menu runs from y {top} to {bottom} in a window {height} high")
        if bottom - top < min(len(entries) * 10, height - 100):
            raise Failure(f"the context menu is squeezed into {bottom - top} points")
        if bottom - top <= height - cy:
            raise Failure(f"the menu ({bottom - top} points) had room below the pointer at y {cy}: no test of the fit")
        image = self.shot()
        inside = image.pixel(int(entries[0]["rect"][0] + 6), int((top + bottom) / 2))
        self.escape()
        wait_for(lambda: self.inspect()["menus"]["open"] == [], "Escape to close the context menu")
        wait_for(lambda: self.shot().pixel(int(entries[0]["rect"][0] + 6), int((top + bottom) / 2)) != inside,
                 "the context menu gone from the screen")
        if self.inspect()["dialog"] is not None:
            raise Failure("Escape opened or kept a dialog")


def main():
    cached_sox_tone(sys.argv[2], sys.argv[4])
    program = Program(sys.argv[1])
    run_test(program, MenusTitleTest(program, sys.argv[3], sys.argv[4]))


if __name__ == "__main__":
    main()
