#!/usr/bin/env python3
"""The waveform editor in the real program (under Xvfb, with a private
PulseAudio server for real playback) driven over its control connection: a
sox tone opened into the editor, its peaks in a screenshot, a real (XTEST)
drag across the lanes setting the selection and drawing its fill, Play
moving the playhead, a cut, the view's context menu (a real secondary
click, Cut disabled without a selection, Insert Silence... opening its
dialog, Escape closing it) and the unsaved-changes questions of
File > Close and File > Exit.

usage: waveform_window_test.py WAVELARK SOX FFMPEG TONE_CACHE

The tone is made by sox once per build at TONE_CACHE. Where things are is
the view's own rule: ui.inspect's "waveform_view" is the painted area
(left, top, right, bottom); the ruler is its top 22 points, then one lane
per channel; frame f sits at left + f / frames x width.
"""
import base64
import os
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import cached_sox_tone, Failure, ProgramTest, Image, Program, RealPointer, wait_for

PEAK = (63, 196, 103)
BACKGROUND = (24, 25, 24)
SELECTION = (77, 102, 77)


def near(a, b, tolerance=12):
    return all(abs(x - y) <= tolerance for x, y in zip(a[:3], b[:3]))


class WaveformTest(ProgramTest):
    def __init__(self, program, ffmpeg, tone):
        super().__init__(program, ffmpeg)
        self.tone = tone

    def inspect(self):
        return self.conn.result("ui.inspect")

    def state(self):
        return self.run_command("waveform.state")

    def shot(self, name):
        data = base64.b64decode(self.conn.result("ui.screenshot")["png_base64"])
        shots = os.environ.get("WAVELARK_WAVEFORM_SHOTS", self.program.config)
        with open(os.path.join(shots, name), "wb") as f:
            f.write(data)
        return Image(data, self.ffmpeg)

    def document(self):
        doc = self.inspect()["waveform"]
        if not doc:
            raise Failure("no active audio document in ui.inspect")
        return doc

    def run(self):
        conn = self.conn
        layout = {"hidden": [], "layout": {"floating": [], "root": {"Tabs": {"active": 0, "panels": ["canvas", "mixer"]}}}}
        conn.result("ui.set", {"docking": layout, "window": "Edit", "show_tracks_list": False,
                               "show_clip_list": False, "show_undo_history": False,
                               "show_memory_locations": False, "show_midi_editor": False, "show_universe": False})
        self.run_command("waveform.open", {"path": self.tone})
        view = wait_for(lambda: self.inspect()["waveform_view"], "the waveform view drawn")
        doc = self.document()
        frames = doc["frames"]
        left, top, right, bottom = view
        width = right - left
        ruler_bottom = top + 22
        lane = (bottom - ruler_bottom) / 2

        # ---- the peaks -------------------------------------------------------------------------
        image = self.shot("waveform_open.png")
        centre = int(ruler_bottom + lane * 0.5)
        column = [image.pixel(int(left + width * 0.5), y) for y in range(int(ruler_bottom) + 1, int(bottom) - 1)]
        peaks = sum(1 for p in column if near(p, PEAK))
        if peaks < lane * 0.3:
            raise Failure(f"{peaks} peak pixels in the middle column, expected most of {lane * 0.74:.0f} per lane")
        if not near(image.pixel(int(left + width * 0.5), int(ruler_bottom + 3)), BACKGROUND):
            raise Failure(f"the lane's top edge is {image.pixel(int(left + width * 0.5), int(ruler_bottom + 3))}")

        # ---- a real drag across the lanes --------------------------------------------------------
        size = self.inspect()["window_size"]
        pointer = RealPointer.open(size, self.program.wait_frames)
        if pointer is None:
            raise Failure("libXtst is not available")
        x0, x1 = left + width * 0.25, left + width * 0.6
        y = centre + lane * 0.45
        pointer.play(["focus"] + [(x0 + (i % 2), y) for i in range(8)])
        pointer.play([(x0, y), "down"] + [(x0 + (x1 - x0) * i / 6, y) for i in range(1, 7)] + ["up"])

        def selected():
            d = self.document()
            return d if d["selection"]["end"] > d["selection"]["start"] else None
        doc = wait_for(selected, "the drag to select")
        want0, want1 = frames * 0.25, frames * 0.6
        sel = doc["selection"]
        if abs(sel["start"] - want0) > frames * 0.01 or abs(sel["end"] - want1) > frames * 0.01:
            raise Failure(f"the drag selected {sel['start']}..{sel['end']}, "
                          f"expected about {want0:.0f}..{want1:.0f}")
        state = self.state()
        docs = state["documents"] if isinstance(state, dict) and "documents" in state else state
        if not docs:
            raise Failure(f"waveform.state lists no documents: {state}")
        image = self.shot("waveform_selected.png")
        inside = image.pixel(int(left + width * 0.4), int(ruler_bottom + 3))
        outside = image.pixel(int(left + width * 0.1), int(ruler_bottom + 3))
        if near(inside, BACKGROUND, 4) or not near(outside, BACKGROUND) or inside[1] <= inside[0]:
            raise Failure(f"the selection fill: inside {inside}, outside {outside}")
        # The fill is premultiplied (65, 90, 65, 130): over the background it gives (77, 102, 77).
        if not near(inside, SELECTION, 1):
            raise Failure(f"the selection fill is {inside}, not {SELECTION}")

        # ---- Play moves the playhead -------------------------------------------------------------
        if not self.inspect()["audio_device"]:
            raise Failure("the program has no audio device")
        self.run_command("transport.play")
        start = sel["start"]
        moved = wait_for(lambda: (lambda p: p if p > start + 2400 else None)(self.inspect()["position"]),
                         "the playhead to move while playing")
        self.run_command("transport.stop")
        stopped = self.inspect()["position"]
        if stopped <= start:
            raise Failure(f"the playhead stopped at {stopped}, not past {start}")
        self.program.wait_frames()
        image = self.shot("waveform_stopped.png")
        x = left + stopped / frames * width
        y = int(ruler_bottom + 3)
        # The line may fall between two pixels: one of them is far brighter than the fill.
        line = [dx for dx in range(-2, 3) if min(image.pixel(int(x) + dx, y)[:3]) >= 150]
        if not line:
            raise Failure(f"no playhead line at x={x:.0f} after playing to {moved}, stopped at {stopped}: "
                          f"{[image.pixel(int(x) + dx, y) for dx in range(-2, 3)]}")
        old_x = left + start / frames * width
        if min(image.pixel(int(old_x), y)[:3]) >= 150:
            raise Failure(f"the playhead line is still at the selection start x={old_x:.0f}")

        # ---- an edit, then the questions ------------------------------------------------------------
        self.run_command("edit.cut")
        after = self.document()
        if after["frames"] >= frames or not after["dirty"]:
            raise Failure(f"the cut left {after['frames']} frames of {frames}, dirty {after['dirty']}")
        # ---- the view's context menu ------------------------------------------------------------------
        cx, cy = left + width * 0.5, centre
        pointer.play([(cx, cy)])
        for down in (True, False):
            pointer.xtst.XTestFakeButtonEvent(pointer.display, 3, 1 if down else 0, 0)
            pointer.send()
            pointer.settle()

        def view_menu():
            menus = self.inspect()["menus"]["open"]
            return next((m for m in menus if any(e["label"] == "Insert Silence..." for e in m)), None)
        entries = {e["label"]: e for e in wait_for(view_menu, "the view's context menu to open")}
        if list(entries) != ["Cut", "Copy", "Paste", "Delete", "Insert Silence..."]:
            raise Failure(f"the view's menu lists {list(entries)}")
        # The cut left no selection: Cut, Copy and Delete wait for one; Paste has the clip.
        enabled = {label: e["enabled"] for label, e in entries.items()}
        if enabled != {"Cut": False, "Copy": False, "Paste": True, "Delete": False, "Insert Silence...": True}:
            raise Failure(f"the view's menu enables {enabled}")
        image = self.shot("waveform_view_menu.png")
        mx, my, mw, mh = entries["Paste"]["rect"]
        if near(image.pixel(int(mx + mw - 3), int(my + mh / 2)), BACKGROUND, 4):
            raise Failure("the view's menu is not drawn over the lanes")
        # A click on a disabled entry does nothing; Insert Silence... opens its dialog.
        ex, ey, ew, eh = entries["Cut"]["rect"]
        pointer.play([(ex + ew / 2, ey + eh / 2), "down", "up"])
        self.program.wait_frames()
        if self.document()["frames"] != after["frames"] or self.inspect()["dialog"] is not None:
            raise Failure("the disabled Cut did something")
        ex, ey, ew, eh = entries["Insert Silence..."]["rect"]
        pointer.play([(ex + ew / 2, ey + eh / 2), "down", "up"])
        wait_for(lambda: self.inspect()["dialog"] == "insert_silence", "Insert Silence... to open its dialog")
        if view_menu() is not None:
            raise Failure("the view's menu stayed open")
        self.shot("waveform_insert_silence.png")
        pointer.play(["escape", "escape up"])
        wait_for(lambda: self.inspect()["dialog"] is None, "Escape to close Insert Silence")
        if self.document()["frames"] != after["frames"]:
            raise Failure("Escape inserted silence")

        bar = wait_for(lambda: self.inspect()["menus"]["bar"], "the menu bar's entries")
        file_menu = next((e for e in bar if e["label"] == "File"), None)
        if file_menu is None:
            raise Failure(f"no File in the bar: {[e['label'] for e in bar]}")

        def menu_entry(label):
            fx, fy, fw, fh = file_menu["rect"]
            pointer.play([(fx + fw / 2, fy + fh / 2), "down", "up"])
            menus = wait_for(lambda: self.inspect()["menus"]["open"], "the File menu to open")
            entries = {e["label"]: e for e in menus[0]}
            if label not in entries:
                raise Failure(f"no {label} in File: {list(entries)}")
            ex, ey, ew, eh = entries[label]["rect"]
            pointer.play([(ex + ew / 2, ey + eh / 2), "down", "up"])

        menu_entry("Close")
        wait_for(lambda: self.inspect()["dialog"] == "close_audio_file", "File > Close to ask")
        self.shot("waveform_close.png")
        pointer.play(["escape", "escape up"])
        wait_for(lambda: self.inspect()["dialog"] is None, "Escape to close the question")
        if not self.inspect()["waveform"]:
            raise Failure("Escape closed the audio file")
        menu_entry("Exit")
        wait_for(lambda: self.inspect()["dialog"] == "unsaved_audio_files", "File > Exit to ask")
        if self.program.proc.poll() is not None:
            raise Failure("the program quit with unsaved audio")


def main():
    cached_sox_tone(sys.argv[2], sys.argv[4], channels=2, effects=("gain", "-2"))
    program = Program(sys.argv[1], audio=True)
    try:
        WaveformTest(program, sys.argv[3], sys.argv[4]).run()
    except (Failure, KeyError, TypeError, ValueError, IndexError, StopIteration) as e:
        program.fail(f"{type(e).__name__}: {e}")
    code = program.quit()
    if code != 0:
        program.fail(f"exit code {code}", running=False)
    program.remove_config()


if __name__ == "__main__":
    main()
