#!/usr/bin/env python3
"""The problem-report window of the real program (under Xvfb) against a
local report service: a report written with clicks and typed text, two
attachments from a stand-in yad, the submission the service sees, the
draft file it leaves, the error line once the service is gone, Escape,
and the card on "My Reports…".

usage: report_window_test.py WAVELARK FFMPEG
"""
import glob
import http.server
import json
import os
import shutil
import stat
import sys
import tempfile
import threading
import urllib.parse

sys.dont_write_bytecode = True
from wavelark_control import Failure, Program, click_shell_widget, kept_screenshot, shell_widget, wait_for

BASE = "/api/reports/v1"
SUBMITTED = "Report saved. Attachments you selected were uploaded."

# Answers as yad does with --quoted-output: each path in shell quotes.
YAD = """#!/bin/sh
for a in "$@"; do [ "$a" = --multiple ] && multiple=1; done
[ -n "$multiple" ] || exit 1
printf "'%s'\\n'%s'\\n" "$WAVELARK_TEST_FIRST" "$WAVELARK_TEST_SECOND"
"""


class Service:
    """The report service's few routes, keeping every request it saw."""

    def __init__(self, port=0):
        self.seen = []
        self.reports = {}
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                service.answer(self, "GET")

            def do_POST(self):
                service.answer(self, "POST")

            def do_PATCH(self):
                service.answer(self, "PATCH")

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()

    def report(self, rid, title, document, revision=1):
        return {"id": rid, "app": "audio", "appVersion": "0.6.13", "title": title, "document": document,
                "status": "pending", "revision": revision, "createdAt": "2026-12-14T10:55:00Z",
                "updatedAt": "2026-12-14T10:55:00Z", "attachments": [],
                "history": [{"at": "2026-12-14T10:55:00Z", "type": "created", "actor": "owner"}],
                "editUrl": f"http://127.0.0.1:{self.port}/reports/{rid}"}

    def answer(self, handler, method):
        length = int(handler.headers.get("Content-Length") or 0)
        body = handler.rfile.read(length) if length else b""
        url = urllib.parse.urlsplit(handler.path)
        path = url.path[len(BASE):] if url.path.startswith(BASE) else None
        query = urllib.parse.parse_qs(url.query)
        self.seen.append({"method": method, "path": path, "query": query, "body": body,
                          "key": handler.headers.get("Idempotency-Key"),
                          "auth": handler.headers.get("Authorization")})
        status, reply = 404, {"error": {"code": "not_found"}}
        if method == "POST" and path == "/owners":
            status, reply = 200, {"ownerId": "own_1", "ownerToken": "tok_owner_0123456789abcdef"}
        elif method == "POST" and path == "/reports":
            made = json.loads(body)
            r = self.report("rep_1", made["title"], made["document"])
            self.reports[r["id"]] = r
            status, reply = 200, {"report": r}
        elif method == "POST" and path and path.endswith("/attachments"):
            r = self.reports[path.split("/")[2]]
            n = len(r["attachments"]) + 1
            r["attachments"].append({"id": f"att_{n}", "name": query["filename"][0],
                                     "mediaType": "application/octet-stream", "size": len(body), "sha256": "0" * 64})
            status, reply = 200, {"report": r}
        elif method == "GET" and path == "/reports":
            status, reply = 200, {"reports": list(self.reports.values())}
        data = json.dumps(reply).encode()
        handler.send_response(status)
        handler.send_header("Content-Type", "application/json")
        handler.send_header("Content-Length", str(len(data)))
        handler.end_headers()
        handler.wfile.write(data)


class ReportTest:
    """`yad` is the stand-in chooser's script; it lies in the folder `bin`
    of the test's own folder."""

    def __init__(self, executable, ffmpeg, yad=YAD):
        self.ffmpeg = ffmpeg
        self.root = tempfile.mkdtemp(prefix="wavelark-report-test-")
        self.shots = os.environ.get("WAVELARK_TEST_SHOTS", self.root)
        self.data = os.path.join(self.root, "data")
        os.makedirs(self.data)
        tools = os.path.join(self.root, "bin")
        os.makedirs(tools)
        script = os.path.join(tools, "yad")
        with open(script, "w") as f:
            f.write(yad)
        os.chmod(script, os.stat(script).st_mode | stat.S_IEXEC)
        self.files = []
        for name, size in (("first.log", 1000), ("second.txt", 2500)):
            path = os.path.join(self.root, name)
            with open(path, "wb") as f:
                f.write(os.urandom(size))
            self.files.append(path)
        self.service = Service()
        os.environ.update({"XDG_DATA_HOME": self.data, "PATH": tools + os.pathsep + os.environ["PATH"],
                           "WAVELARK_REPORT_SERVICE_URL": f"http://127.0.0.1:{self.service.port}{BASE}",
                           "WAVELARK_TEST_FIRST": self.files[0], "WAVELARK_TEST_SECOND": self.files[1]})
        self.program = Program(executable)
        self.conn = self.program.conn

    def shell(self):
        return self.conn.result("ui.inspect")["shell"]

    def reports(self):
        return self.shell()["reports"]

    def wait_reports(self, what, probe):
        try:
            return wait_for(lambda: probe(self.reports()), what)
        except Failure as e:
            raise Failure(f"{e}; the reports: {self.reports()}")

    def draft(self):
        paths = glob.glob(os.path.join(self.data, "**", "draft-audio.json"), recursive=True)
        if not paths:
            return None
        try:
            with open(paths[0], encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def wait_draft(self, what, probe):
        try:
            return wait_for(lambda: (lambda d: d is not None and probe(d) and d)(self.draft()), what)
        except Failure as e:
            raise Failure(f"{e}; the draft: {self.draft()}")

    def widget(self, label, enabled=True):
        return shell_widget(self.conn, "tovrin-native-reports", label, enabled)

    def click(self, label):
        click_shell_widget(self.conn, "tovrin-native-reports", label)
        self.program.wait_frames()

    def type_into(self, label, text):
        self.click(label)
        self.conn.result("ui.text", {"text": text})
        self.program.wait_frames()

    def screenshot(self, name):
        path = os.path.join(self.shots, name)
        print("screenshot", path)
        return kept_screenshot(self.conn, self.ffmpeg, path)

    def open_window(self, path, probe):
        """Asks through the menu path; again when a request does not open it."""
        for _ in range(3):
            self.conn.result("ui.menu.invoke", {"path": path})
            try:
                return wait_for(lambda: probe(self.reports()), f"{path!r} to open the window", within=30)
            except Failure:
                pass
        raise Failure(f"{path!r} did not open the window; the reports: {self.reports()}")

    def step(self, text):
        print("step:", text, flush=True)

    def run(self):
        plain = self.screenshot("report-before.png")
        self.open_window("Help > Report a Problem…", lambda r: r["open"] and r["page"] == "write")

        self.step("typing")
        self.type_into("Title", "Export stops at 99%")
        self.type_into("block 1", "Bounce a mix; the bar stops.")
        draft = self.wait_draft("the typed draft", lambda d: d.get("title") == "Export stops at 99%" and
                                d["document"][0]["text"] == "Bounce a mix; the bar stops.")
        key = draft["key"]

        self.step("attachments")
        self.click("Choose attachments…")
        self.wait_draft("two attachments", lambda d: len(d.get("attachments", [])) == 2)
        # The rows push the buttons below them down: clicks wait for that frame.
        wait_for(lambda: [w["label"] for w in self.shell()["widgets"]].count("Remove") == 2, "the attachment rows")

        self.step("submitting")
        self.click("Submit report")
        self.wait_reports("the submission", lambda r: not r["busy"] and (r["notice"] or r["message"]))
        if self.reports()["notice"] != SUBMITTED:
            raise Failure(f"the submission ended with {self.reports()}")
        seen = [(s["method"], s["path"]) for s in self.service.seen]
        if seen[:2] != [("POST", "/owners"), ("POST", "/reports")]:
            raise Failure(f"the service saw {seen}")
        created = self.service.seen[1]
        if created["key"] != key or created["auth"] != "Bearer tok_owner_0123456789abcdef":
            raise Failure(f"the report came with key {created['key']!r} and {created['auth']!r}, draft key {key!r}")
        uploads = [s for s in self.service.seen if s["path"] and s["path"].endswith("/attachments")]
        names = [u["query"]["filename"][0] for u in uploads]
        if names != ["first.log", "second.txt"] or [len(u["body"]) for u in uploads] != [1000, 2500]:
            raise Failure(f"uploads {names}")
        draft = self.wait_draft("the submitted draft", lambda d: d.get("report") is not None)
        if draft["report"]["id"] != "rep_1" or draft["attachments"] or len(draft["report"]["attachments"]) != 2:
            raise Failure(f"the draft after submitting: {draft}")

        dimmed = self.screenshot("report-submitted.png")
        # The dock area beside the window lies under the black backdrop (alpha 100).
        window = self.widget("Close (keep draft)")["rect"]
        probes = [(x, y) for x in range(4, int(window[0]) - 40, 23) for y in range(60, plain.height - 60, 31)]
        bright = max(probes, key=lambda p: sum(plain.pixel(*p)))
        before, after = plain.pixel(*bright), dimmed.pixel(*bright)
        if sum(before) < 60 or any(abs(a - b * 155 / 255) > 8 for a, b in zip(after, before)):
            raise Failure(f"the backdrop at {bright}: {before} became {after}")

        self.step("offline")
        self.service.stop()
        self.type_into("Title", " again")
        self.click("Save edits and upload attachments")
        self.wait_reports("the error line", lambda r: not r["busy"] and r["message"])
        if "Could not reach the reporting server" not in self.reports()["message"]:
            raise Failure(f"the error: {self.reports()['message']}")
        self.program.wait_frames()
        shot = self.screenshot("report-offline.png")
        x0, y0 = int(window[0]), 0
        red = any(abs(r - 220) < 16 and abs(g - 95) < 16 and abs(b - 75) < 16
                  for y in range(y0, shot.height, 2) for (r, g, b) in
                  [shot.pixel(x, y) for x in range(x0, min(shot.width, x0 + 500), 2)])
        if not red:
            raise Failure("no red error line in the screenshot")

        self.step("escape")
        self.conn.result("ui.key", {"key": "Escape"})
        self.wait_reports("Escape to close the window", lambda r: not r["open"])

        self.service = Service(self.service.port)
        self.service.reports["rep_1"] = self.service.report("rep_1", "Export stops at 99% again", [])
        self.step("my reports")
        self.open_window("Help > My Reports…", lambda r: r["open"] and r["page"] == "my_reports")
        self.wait_reports("the card", lambda r: not r["busy"] and r["cards"] == ["rep_1"])
        self.widget("Open and edit")
        self.screenshot("report-list.png")


def run_report_test(test):
    """Runs a ReportTest, then ends the program and removes what it made."""
    try:
        test.run()
    except Failure as failure:
        test.program.fail(str(failure))
    except (KeyError, TypeError, ValueError, IndexError) as e:
        test.program.fail(f"{type(e).__name__}: {e}")
    code = test.program.quit()
    if code != 0:
        test.program.fail(f"exit code {code}", running=False)
    test.service.stop()
    test.program.remove_config()
    shutil.rmtree(test.root, ignore_errors=True)
    print("ok")


def main():
    run_report_test(ReportTest(sys.argv[1], sys.argv[2]))


if __name__ == "__main__":
    main()
