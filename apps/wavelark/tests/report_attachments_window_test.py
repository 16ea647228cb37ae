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
  path of the private file is attached as itself, and the service receives
  its bytes, never the private file's.

usage: report_attachments_window_test.py WAVELARK FFMPEG
"""
import json
import os
import shutil
import stat
import sys
import tempfile

sys.dont_write_bytecode = True
from report_window_test import BASE, Service
from wavelark_control import Failure, Program, RealPointer, kept_screenshot, wait_for

YAD = """#!/bin/sh
for a in "$@"; do [ "$a" = --multiple ] && multiple=1; [ "$a" = --quoted-output ] && quoted=1; done
[ -n "$multiple" ] && [ -n "$quoted" ] || exit 1
cat "$WAVELARK_TEST_ANSWER"
"""

PRIVATE = b"the private shell history\n"
UNREADABLE = "Nothing was attached: the file chooser's answer could not be read"
RELATIVE = "Nothing was attached: the file chooser answered a path that is not absolute"
NOT_A_FILE = "Nothing was attached: the file chooser answered a path that is not an existing regular file"


def quoted(*paths):
    """The answer yad writes: each path in shell quotes, one a line."""
    return b"".join(b"'" + p.encode().replace(b"'", b"'\\''") + b"'\n" for p in paths)


def red_line(shot, x0):
    """Whether the error line's red (220, 95, 75) shows right of x0."""
    return any(abs(r - 220) < 16 and abs(g - 95) < 16 and abs(b - 75) < 16
               for y in range(0, shot.height, 2)
               for (r, g, b) in [shot.pixel(x, y) for x in range(x0, min(shot.width, x0 + 600), 2)])


class AttachmentsTest:
    def __init__(self, executable, ffmpeg):
        self.ffmpeg = ffmpeg
        self.root = tempfile.mkdtemp(prefix="wavelark-attach-test-")
        self.shots = os.environ.get("WAVELARK_TEST_SHOTS", self.root)
        self.data = os.path.join(self.root, "data")
        os.makedirs(self.data)
        tools = os.path.join(self.root, "bin")
        os.makedirs(tools)
        yad = os.path.join(tools, "yad")
        with open(yad, "w") as f:
            f.write(YAD)
        os.chmod(yad, os.stat(yad).st_mode | stat.S_IEXEC)
        # A home folder with its private history, and what an archive or
        # another person may have left beside it.
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        self.private = os.path.join(self.home, ".bash_history")
        self.write(self.private, PRIVATE)
        self.write(os.path.join(self.home, "crash.log"), b"an ordinary log\n")
        self.newline_name = os.path.join(self.home, "crash.log\n.bash_history")
        self.write(self.newline_name, b"a file with a newline in its name\n")
        # "logs" is a plain file, and "logs\n" a folder whose subfolders spell
        # the private file's path: split at the newline, the two halves name
        # two existing files.
        self.write(os.path.join(self.root, "logs"), b"a plain file\n")
        self.decoy = os.path.join(self.root, "logs\n" + self.private)
        os.makedirs(os.path.dirname(self.decoy))
        self.write(self.decoy, b"the decoy's own bytes\n")
        self.answer = os.path.join(self.root, "answer")
        self.service = Service()
        os.environ.update({"XDG_DATA_HOME": self.data, "PATH": tools + os.pathsep + os.environ["PATH"],
                           "WAVELARK_REPORT_SERVICE_URL": f"http://127.0.0.1:{self.service.port}{BASE}",
                           "WAVELARK_TEST_ANSWER": self.answer})
        self.program = Program(executable)
        self.conn = self.program.conn
        self.pointer = None

    @staticmethod
    def write(path, data):
        with open(path, "wb") as f:
            f.write(data)

    def shell(self):
        return self.conn.result("ui.inspect")["shell"]

    def reports(self):
        return self.shell()["reports"]

    def draft(self):
        for folder, _, files in os.walk(self.data):
            if "draft-audio.json" in files:
                try:
                    with open(os.path.join(folder, "draft-audio.json"), encoding="utf-8") as f:
                        return json.load(f)
                except (OSError, ValueError):
                    return None
        return None

    def widget(self, label):
        def find():
            for w in self.shell()["widgets"]:
                if w["label"] == label and w.get("window") == "tovrin-native-reports" and w["enabled"]:
                    return w
            return None
        return wait_for(find, f"the widget {label!r}")

    def labels(self):
        return [w["label"] for w in self.shell()["widgets"]]

    def click_real(self, label):
        """A click of the X server's pointer, after it has rested on the widget."""
        x, y, w, h = self.widget(label)["rect"]
        cx, cy = x + w / 2, y + h / 2
        self.pointer.play(["focus"] + [(cx + (i % 2), cy) for i in range(6)])
        self.pointer.play([(cx, cy), "down", "up"])

    def type_into(self, label, text):
        x, y, w, h = self.widget(label)["rect"]
        self.conn.result("ui.click", {"x": x + w / 2, "y": y + h / 2})
        self.program.wait_frames()
        self.conn.result("ui.text", {"text": text})
        self.program.wait_frames()

    def screenshot(self, name):
        path = os.path.join(self.shots, name)
        print("screenshot", path)
        return kept_screenshot(self.conn, self.ffmpeg, path)

    def choose(self, what, answer, message):
        """The chooser answers `answer`; the error line then says `message`."""
        print("step:", what, flush=True)
        self.write(self.answer, answer)
        self.click_real("Choose attachments\u2026")
        try:
            wait_for(lambda: (lambda r: not r["busy"] and r["message"] == message)(self.reports()), what)
        except Failure as e:
            raise Failure(f"{e}; the reports: {self.reports()}")
        self.program.wait_frames()
        draft = self.draft()
        if draft is None or draft.get("attachments"):
            raise Failure(f"{what}: the draft holds {draft and draft.get('attachments')}")

    def run(self):
        for _ in range(3):
            self.conn.result("ui.menu.invoke", {"path": "Help > Report a Problem\u2026"})
            try:
                wait_for(lambda: self.reports()["open"], "the report window", within=30)
                break
            except Failure:
                pass
        self.pointer = RealPointer.open(self.conn.result("ui.inspect")["window_size"], self.program.wait_frames)
        if self.pointer is None:
            raise Failure("no XTEST pointer")
        self.type_into("Title", "Crash on export")
        self.type_into("block 1", "The export stops.")
        wait_for(lambda: (self.draft() or {}).get("title") == "Crash on export", "the typed draft")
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
        shot = self.screenshot("attachments-missing.png")
        if not red_line(shot, window_x):
            raise Failure("no red error line after the missing piece")

        print("step: the decoy in a folder named with a newline", flush=True)
        self.write(self.answer, quoted(self.decoy))
        self.click_real("Choose attachments\u2026")
        draft = wait_for(lambda: (lambda d: d if d and len(d.get("attachments", [])) == 1 else None)(self.draft()),
                         "one attachment in the draft")
        chosen = draft["attachments"][0]
        if chosen["path"] != self.decoy or chosen["name"] != ".bash_history" or chosen["size"] != 22:
            raise Failure(f"the attachment is {chosen}")
        wait_for(lambda: self.labels().count("Remove") == 1, "the attachment's row")
        if self.reports()["message"] is not None:
            raise Failure(f"the error line after the file was taken: {self.reports()['message']!r}")
        if red_line(self.screenshot("attachments-decoy.png"), window_x):
            raise Failure("the red error line stayed after the file was taken")

        print("step: submitting", flush=True)
        self.click_real("Submit report")
        wait_for(lambda: (lambda r: not r["busy"] and r["notice"])(self.reports()), "the submission")
        uploads = [s for s in self.service.seen if s["path"] and s["path"].endswith("/attachments")]
        if [(u["query"]["filename"][0], u["body"]) for u in uploads] != [(".bash_history", b"the decoy's own bytes\n")]:
            raise Failure(f"the service received {[(u['query'], u['body']) for u in uploads]}")
        if any(PRIVATE in s["body"] for s in self.service.seen):
            raise Failure("the private file reached the service")


def main():
    test = AttachmentsTest(sys.argv[1], sys.argv[2])
    try:
        test.run()
    except (Failure, KeyError, TypeError, ValueError, IndexError) as failure:
        test.program.fail(f"{type(failure).__name__}: {failure}")
    code = test.program.quit()
    if code != 0:
        test.program.fail(f"exit code {code}", running=False)
    test.service.stop()
    test.program.remove_config()
    shutil.rmtree(test.root, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
