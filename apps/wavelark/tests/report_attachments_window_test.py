#!/usr/bin/env python3
"""What the file chooser answers for "Choose attachments…" in the real
program (under Xvfb), clicked with the X server's pointer: a stand-in yad
answers as yad does with --quoted-output, from a file the test writes
before each click.

- A file named "crash.log<newline>.bash_history" beside the home folder's
  private .bash_history is that file or nothing: its name is refused, and
  nothing is attached.
- An answer in the old unquoted form, one with a relative piece and one with
  a missing piece attach nothing and say why in the red error line.
- A file inside a folder named "logs<newline>" whose subfolders spell the
  path of the private file is attached as itself, the error line goes, and
  the service receives its bytes, never the private file's.

usage: report_attachments_window_test.py WAVELARK FFMPEG
"""
import os
import sys

sys.dont_write_bytecode = True
from report_window_test import ReportTest, run_report_test
from wavelark_control import Failure, RealPointer, wait_for

# The answer lies in the file "answer" of the test's folder, beside "bin".
YAD = """#!/bin/sh
for a in "$@"; do [ "$a" = --multiple ] && multiple=1; [ "$a" = --quoted-output ] && quoted=1; done
[ -n "$multiple" ] && [ -n "$quoted" ] || exit 1
cat "$(dirname "$0")/../answer"
"""

PRIVATE = b"the private shell history\n"
DECOY = b"the decoy's own bytes\n"
UNREADABLE = "Nothing was attached: the file chooser's answer could not be read"
RELATIVE = "Nothing was attached: the file chooser answered a path that is not absolute"
NOT_A_FILE = "Nothing was attached: the file chooser answered a path that is not an existing regular file"


def quoted(*paths):
    """The answer yad writes: each path in shell quotes, one a line."""
    return b"".join(b"'" + p.encode().replace(b"'", b"'\\''") + b"'\n" for p in paths)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def red_line(shot, x0):
    """Whether the error line's red (220, 95, 75) shows right of x0."""
    return any(abs(r - 220) < 16 and abs(g - 95) < 16 and abs(b - 75) < 16
               for y in range(0, shot.height, 2)
               for (r, g, b) in [shot.pixel(x, y) for x in range(x0, min(shot.width, x0 + 600), 2)])


class AttachmentsTest(ReportTest):
    def __init__(self, executable, ffmpeg):
        super().__init__(executable, ffmpeg, YAD)
        self.answer = os.path.join(self.root, "answer")
        # A home folder with its private history, and what an archive or
        # another person may have left beside it.
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        self.private = os.path.join(self.home, ".bash_history")
        write(self.private, PRIVATE)
        write(os.path.join(self.home, "crash.log"), b"an ordinary log\n")
        self.newline_name = os.path.join(self.home, "crash.log\n.bash_history")
        write(self.newline_name, b"a file with a newline in its name\n")
        # "logs" is a plain file, and "logs\n" a folder whose subfolders spell
        # the private file's path: split at the newline, the two halves name
        # two existing files.
        write(os.path.join(self.root, "logs"), b"a plain file\n")
        self.decoy = os.path.join(self.root, "logs\n" + self.private)
        os.makedirs(os.path.dirname(self.decoy))
        write(self.decoy, DECOY)
        self.pointer = None

    def click_real(self, label):
        """A click of the X server's pointer, after it has rested on the widget."""
        x, y, w, h = self.widget(label)["rect"]
        cx, cy = x + w / 2, y + h / 2
        self.pointer.play(["focus"] + [(cx + (i % 2), cy) for i in range(6)])
        self.pointer.play([(cx, cy), "down", "up"])

    def choose(self, what, answer, message):
        """The chooser answers `answer`; the error line then says `message`
        and the draft holds no attachment."""
        self.step(what)
        write(self.answer, answer)
        self.click_real("Choose attachments\u2026")
        self.wait_reports(what, lambda r: not r["busy"] and r["message"] == message)
        self.program.wait_frames()
        draft = self.draft()
        if draft is None or draft.get("attachments"):
            raise Failure(f"{what}: the draft holds {draft and draft.get('attachments')}")

    def run(self):
        self.open_window("Help > Report a Problem…", lambda r: r["open"] and r["page"] == "write")
        self.pointer = RealPointer.open(self.conn.result("ui.inspect")["window_size"], self.program.wait_frames)
        if self.pointer is None:
            raise Failure("no XTEST pointer")
        self.type_into("Title", "Crash on export")
        self.type_into("block 1", "The export stops.")
        self.wait_draft("the typed draft", lambda d: d.get("title") == "Crash on export")
        window_x = int(self.widget("Close (keep draft)")["rect"][0])
        if red_line(self.screenshot("attachments-before.png"), window_x):
            raise Failure("a red error line before any answer")

        self.choose("a name holding a newline", quoted(self.newline_name), "Attachment name is too long")
        if not red_line(self.screenshot("attachments-newline-name.png"), window_x):
            raise Failure("no red error line after the refused name")
        self.choose("the old unquoted form", (self.newline_name + "\n").encode(), UNREADABLE)
        self.choose("a relative piece", quoted(os.path.join(self.home, "crash.log"), "crash.log"),
                    RELATIVE + "\ncrash.log")
        missing = os.path.join(self.home, "gone.log")
        self.choose("a missing piece", quoted(os.path.join(self.home, "crash.log"), missing),
                    NOT_A_FILE + "\n" + missing)
        if not red_line(self.screenshot("attachments-missing.png"), window_x):
            raise Failure("no red error line after the missing piece")

        self.step("the decoy in a folder named with a newline")
        write(self.answer, quoted(self.decoy))
        self.click_real("Choose attachments\u2026")
        draft = self.wait_draft("one attachment", lambda d: len(d.get("attachments", [])) == 1)
        chosen = draft["attachments"][0]
        if chosen["path"] != self.decoy or chosen["name"] != ".bash_history" or chosen["size"] != len(DECOY):
            raise Failure(f"the attachment is {chosen}")
        wait_for(lambda: [w["label"] for w in self.shell()["widgets"]].count("Remove") == 1, "the attachment's row")
        if self.reports()["message"] is not None:
            raise Failure(f"the error line after the file was taken: {self.reports()['message']!r}")
        if red_line(self.screenshot("attachments-decoy.png"), window_x):
            raise Failure("the red error line stayed after the file was taken")

        self.step("submitting")
        self.click_real("Submit report")
        self.wait_reports("the submission", lambda r: not r["busy"] and r["notice"])
        uploads = [s for s in self.service.seen if s["path"] and s["path"].endswith("/attachments")]
        if [(u["query"]["filename"][0], u["body"]) for u in uploads] != [(".bash_history", DECOY)]:
            raise Failure(f"the service received {[(u['query'], u['body']) for u in uploads]}")
        if any(PRIVATE in s["body"] for s in self.service.seen):
            raise Failure("the private file reached the service")


def main():
    run_report_test(AttachmentsTest(sys.argv[1], sys.argv[2]))


if __name__ == "__main__":
    main()
