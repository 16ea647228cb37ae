#!/usr/bin/env python3
"""Selecting several clips and dragging them, in the real program under Xvfb
with the X server's own pointer and keyboard (XTEST). Two tones on the first
audio track, one on the second, and a MIDI track below. A click selects the
first clip; Ctrl+click adds the second (drawn selected) and takes it out
again. The two clips of the first track dragged onto the MIDI track stay,
and the status line says why ("The clips were not moved: audio clips go on
audio tracks"), drawn where it was empty. With the second track's clip
added, the three dragged onto the MIDI track move in time on their own
tracks, and the status line says so. The screenshots are written as
clip_selection_*.png to $WAVELARK_TEST_SHOTS when that is set.

usage: clip_selection_window_test.py WAVELARK SOX FFMPEG TONE
"""
import os
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import cached_sox_tone, Failure, kept_screenshot, Program, ProgramTest, \
    run_test, wait_for

SPP = 400.0
REFUSED = "The clips were not moved: audio clips go on audio tracks"
IN_TIME = "The clips were moved in time only: clips of several tracks keep their own tracks"


class ClipSelectionTest(ProgramTest):
    def __init__(self, program, ffmpeg, tone):
        super().__init__(program, ffmpeg)
        self.tone = tone
        self.pointer = None

    def keep(self, name):
        shots = os.environ.get("WAVELARK_TEST_SHOTS")
        if shots:
            kept_screenshot(self.conn, self.ffmpeg, os.path.join(shots, f"clip_selection_{name}.png"))

    def clips(self):
        """{clip id: (track id, start)}"""
        return {c["id"]: (t["id"], c["start"]) for t in self.session()["tracks"] for c in t["clips"]}

    def selected(self):
        return self.session()["selection"].get("clips", [])

    def click(self, x, y, ctrl=False):
        self.pointer.play([(x + (i % 2), y) for i in range(4)] + [(x, y)])
        if ctrl:
            self.pointer.key("Control_L", True)
            self.pointer.send()
            self.program.wait_frames(2)
        self.pointer.play(["down", "up"])
        if ctrl:
            self.pointer.key("Control_L", False)
            self.pointer.send()
            self.program.wait_frames(2)

    def drag(self, start, end):
        x0, y0 = start
        x1, y1 = end
        self.pointer.play([(x0 + (i % 2), y0) for i in range(6)] + [(x0, y0), "down"])
        self.pointer.play([(x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10) for i in range(1, 11)])
        self.pointer.play(["up"])

    def run(self):
        self.document_view_only()
        self.run_command("file.import_audio", {"path": self.tone})
        first = self.session()["tracks"][0]["id"]
        self.run_command("file.import_audio", {"path": self.tone, "track": first, "at": 240000})
        self.run_command("file.import_audio", {"path": self.tone, "at": 96000})
        self.run_command("track.new", {"count": 1, "kind": "midi"})
        tracks = self.session()["tracks"]
        second, midi = tracks[1]["id"], tracks[2]["id"]
        a, b = sorted(tracks[0]["clips"], key=lambda c: c["start"])
        c = tracks[1]["clips"][0]
        self.run_command("view.zoom_set", {"samples_per_px": SPP})
        self.run_command("view.scroll", {"to": 0})
        self.run_command("edit.select_none")
        rows = wait_for(lambda: (lambda r: r if len(r) == 3 else None)({r[0]: r[1] for r in self.layout()["rows"]}),
                        "the three rows")
        x0 = self.layout()["timeline"][0]
        self.pointer = self.real_pointer()

        def at(clip, track):
            """A point in the clip's lower half: the Smart tool's Grabber."""
            row = rows[track]
            return int(x0 + clip["start"] / SPP + 120), int(row[1] + (row[3] - row[1]) * 0.75)

        # ---- a click selects, Ctrl+click adds and takes out ----------------------------------------
        self.click(*at(a, first))
        wait_for(lambda: self.selected() == [a["id"]], "the first clip selected")
        bx, by = at(b, first)
        unselected = self.shot().pixel(bx + 30, by)
        self.click(bx, by, ctrl=True)
        wait_for(lambda: self.selected() == [a["id"], b["id"]], "Ctrl+click to add the second clip")
        drawn = wait_for(lambda: (lambda p: p if p != unselected else None)(self.shot().pixel(bx + 30, by)),
                         "the second clip drawn selected")
        self.keep("added")
        self.click(bx, by, ctrl=True)
        wait_for(lambda: self.selected() == [a["id"]], "Ctrl+click to take the second clip out")
        wait_for(lambda: self.shot().pixel(bx + 30, by) == unselected or None, "the second clip drawn unselected")
        self.click(bx, by, ctrl=True)
        wait_for(lambda: self.selected() == [a["id"], b["id"]], "Ctrl+click to add it again")
        if drawn == unselected:
            raise Failure("a selected clip looks as an unselected one")

        # ---- both dragged onto the MIDI track: refused, and said --------------------------------------
        before_clips = self.clips()
        status = wait_for(self.status_rect, "the status line")
        before = self.shot()
        ax, ay = at(a, first)
        self.drag((ax, ay), (ax + 40, int((rows[midi][1] + rows[midi][3]) / 2)))
        wait_for(lambda: self.inspect()["status"] == REFUSED or None, f"the status line to say {REFUSED!r}")
        if self.clips() != before_clips:
            raise Failure(f"the refused drag moved clips: {before_clips} -> {self.clips()}")
        self.check_status_drawn(before, status)
        self.keep("refused")

        # ---- with the second track's clip: they move in time on their own tracks ----------------------
        self.click(*at(c, second), ctrl=True)
        wait_for(lambda: self.selected() == [a["id"], b["id"], c["id"]], "Ctrl+click to add the second track's clip")
        self.drag((ax, ay), (ax + 50, int((rows[midi][1] + rows[midi][3]) / 2)))
        wait_for(lambda: self.inspect()["status"] == IN_TIME or None, f"the status line to say {IN_TIME!r}")
        moved = self.clips()
        for clip, track in ((a, first), (b, first), (c, second)):
            where = moved[clip["id"]]
            if where[0] != track or abs(where[1] - (clip["start"] + 50 * SPP)) > 2 * SPP:
                raise Failure(f"clip {clip['id']} went to {where}, not {track} at about {clip['start'] + 50 * SPP}")
        self.keep("in_time")


def main():
    executable, sox, ffmpeg, tone = sys.argv[1:5]
    cached_sox_tone(sox, tone, seconds=2, effects=("vol", "0.5"))
    program = Program(executable)
    run_test(program, ClipSelectionTest(program, ffmpeg, tone))


if __name__ == "__main__":
    main()
