#!/usr/bin/env python3
"""The Edit window's mouse editing in the real program (under Xvfb), with
the X server's own pointer (XTEST): a tone on the first of two tracks
dragged 200 points right and a row down with the Grabber, undone; its clip
gain button dragged up, the fader shown while held, one undo step; its end
trimmed; a Selector drag over both rows.

usage: edit_gestures_window_test.py WAVELARK SOX FFMPEG TONE

The tone (4 s, mono, 48 kHz) is made once per build at TONE.
"""
import os
import sys

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import cached_sox_tone, Failure, near, ProgramTest, Program, RealPointer, wait_for

LANES = ((29, 29, 29), (76, 76, 76))  # a lane, a selected track's lane
FADER = (38, 38, 40)
SPP = 400.0



class EditGesturesTest(ProgramTest):
    def __init__(self, program, ffmpeg, tone):
        super().__init__(program, ffmpeg)
        self.tone = tone

    def tracks(self):
        return [t for t in self.session()["tracks"] if not t.get("hidden") and t.get("kind") in ("audio", "Audio")]

    def rows(self):
        return {r[0]: r[1] for r in self.layout()["rows"]}

    def clip_of(self, track):
        for t in self.session()["tracks"]:
            if t["id"] == track and t["clips"]:
                return t["clips"][0]
        return None

    def keep_shot(self, name):
        """A screenshot file for a person to look at, when WAVELARK_SHOTS names a folder."""
        folder = os.environ.get("WAVELARK_SHOTS")
        if folder:
            self.conn.result("ui.screenshot", {"path": os.path.join(folder, f"edit_gestures_{name}.png")})

    def drag(self, points):
        """A real press at the first point, moves through the rest, a release."""
        first = points[0]
        self.pointer.play([(first[0] + (i % 2), first[1]) for i in range(6)] + [first, "down"])
        self.pointer.play(points[1:])
        self.pointer.play(["up"])

    def run(self):
        conn = self.conn
        self.document_view_only()
        self.run_command("file.import_audio", {"path": self.tone})
        self.run_command("track.new", {"count": 1, "kind": "audio"})
        tracks = self.tracks()
        if len(tracks) != 2 or not tracks[0]["clips"] or tracks[1]["clips"]:
            raise Failure(f"not a tone on the first of two tracks: {[(t['id'], len(t['clips'])) for t in tracks]}")
        first, second = tracks[0]["id"], tracks[1]["id"]
        clip = tracks[0]["clips"][0]
        self.run_command("view.zoom_set", {"samples_per_px": SPP})
        self.run_command("view.scroll", {"to": 0})
        self.run_command("edit.select_none")
        self.run_command("edit.tool", {"tool": "grabber"})
        wait_for(lambda: self.session()["zoom"]["samples_per_px"] == SPP, "the zoom")
        rows = wait_for(lambda: (lambda r: r if first in r and second in r else None)(self.rows()), "both rows")
        x0 = self.layout()["timeline"][0]
        size = conn.result("ui.inspect")["window_size"]
        self.pointer = RealPointer.open(size, self.program.wait_frames)
        if self.pointer is None:
            raise Failure("no XTEST pointer")
        self.pointer.play(["focus"])

        def xs(c):
            return x0 + c["start"] / SPP, x0 + (c["start"] + c["length"]) / SPP

        def centre(row):
            return (row[1] + row[3]) / 2

        # ---- the Grabber: 200 points right and a row down ----------------------------------------------
        xa, xb = xs(clip)
        x = int(xa + 150)
        y1, y2 = int(centre(rows[first])), int(centre(rows[second]))
        # Over the clip the Grabber shows the open hand.
        self.pointer.play([(x + (i % 2), y1) for i in range(4)])
        wait_for(lambda: self.conn.result("ui.inspect")["cursor"] == "grab", "the grab cursor over the clip")
        self.drag([(x, y1)] + [(x + 20 * i, y1 + (y2 - y1) * i // 10) for i in range(1, 11)])
        moved = wait_for(lambda: self.clip_of(second), "the clip on the second track")
        want = clip["start"] + int(200 * SPP)
        if moved["start"] != want or self.clip_of(first) is not None:
            raise Failure(f"the drag put the clip at {moved['start']} (want {want}), first track {self.clip_of(first)}")
        rows = self.rows()
        image = self.shot()
        body = image.pixel(int(xa + 200 + 100), int(centre(rows[second])))
        left = image.pixel(int(xa + 100), int(centre(rows[first])))
        if any(near(body, lane) for lane in LANES) or not any(near(left, lane) for lane in LANES):
            raise Failure(f"the screenshot shows {body} where the clip went and {left} where it was")
        self.keep_shot("moved")
        self.run_command("edit.undo")
        back = wait_for(lambda: self.clip_of(first), "the clip back on the first track after undo")
        if back["start"] != clip["start"] or self.clip_of(second) is not None:
            raise Failure(f"undo left the clip at {back['start']} and the second track with {self.clip_of(second)}")

        # ---- the clip gain fader: up from its button ------------------------------------------------------
        self.run_command("edit.select_none")
        rows = self.rows()
        row = rows[first]
        bx, by = int(xa + 9), int(row[3] - 10)
        points = [(bx, by - 6 * i) for i in range(1, 11)]
        fp = [(bx + (i % 2), by) for i in range(6)]
        self.pointer.play(fp + [(bx, by), "down"])
        self.pointer.play(points)
        # Held: the fader shows, the gain has risen.
        bottom = min(max(by + 200 * 0.625, 230), size[1] - 10)
        image = wait_for(lambda: (lambda i: i if near(i.pixel(bx + 18, int(bottom - 100)), FADER) else None)(self.shot()),
                         "the fader while held")
        raised = wait_for(lambda: (lambda c: c if c["gain_db"] > 20 else None)(self.clip_of(first)),
                          "the gain raised while held")
        self.keep_shot("fader")
        self.pointer.play(["up"])
        wait_for(lambda: not near(self.shot().pixel(bx + 18, int(bottom - 100)), FADER), "the fader gone on release")
        if abs(raised["gain_db"] - 28.8) > 1.0:
            raise Failure(f"60 points up from 0 dB gave {raised['gain_db']} dB, not about +28.8")
        self.run_command("edit.undo")
        if abs(self.clip_of(first)["gain_db"]) > 1e-6:
            raise Failure(f"one undo left the gain at {self.clip_of(first)['gain_db']}")

        # ---- the Trim tool shortens its end ------------------------------------------------------------------
        self.run_command("edit.tool", {"tool": "trim"})
        clip = self.clip_of(first)
        xa, xb = xs(clip)
        y = int(centre(rows[first]))
        self.drag([(int(xb) - 2, y)] + [(int(xb) - 2 - 10 * i, y) for i in range(1, 11)])
        trimmed = wait_for(lambda: (lambda c: c if c["length"] < clip["length"] else None)(self.clip_of(first)),
                           "the clip shortened")
        # The end goes where the pointer was let go.
        want = round((int(xb) - 2 - 100 - x0) * SPP) - clip["start"]
        if abs(trimmed["length"] - want) > SPP * 1.5 or trimmed["start"] != clip["start"]:
            raise Failure(f"the trim left {trimmed['start']}+{trimmed['length']}, want {clip['start']}+{want}")

        # ---- the Selector over both rows -----------------------------------------------------------------
        self.run_command("edit.tool", {"tool": "selector"})
        rows = self.rows()
        sx, ex = int(x0 + 50), int(x0 + 250)
        self.drag([(sx, int(centre(rows[first])))] +
                  [(sx + 20 * i, int(centre(rows[first]) + (centre(rows[second]) - centre(rows[first])) * i / 10))
                   for i in range(1, 11)])

        def selected():
            sel = self.session()["selection"]
            return sel if sel["tracks"] == [first, second] and sel["end"] > sel["start"] else None
        sel = wait_for(selected, "both tracks and the span selected")
        if abs(sel["start"] - 50 * SPP) > SPP * 1.5 or abs(sel["end"] - 250 * SPP) > SPP * 1.5:
            raise Failure(f"the Selector drag selected {sel['start']}..{sel['end']}, want about {50 * SPP}..{250 * SPP}")


def main():
    cached_sox_tone(sys.argv[2], sys.argv[4], effects=("vol", "0.5"))
    program = Program(sys.argv[1])
    try:
        EditGesturesTest(program, sys.argv[3], sys.argv[4]).run()
    except (Failure, KeyError, TypeError, ValueError, IndexError) as e:
        program.fail(f"{type(e).__name__}: {e}")
    program.quit()
    program.remove_config()
    print("ok")


if __name__ == "__main__":
    main()
