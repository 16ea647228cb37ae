#!/usr/bin/env python3
"""The command assistant's window in the real program (under Xvfb), with
its API key in a keyring daemon on a private session bus and a local chat
service: the connection typed and saved, the key stored, the local guide's
answer, the configured service's answer and what that service saw, and the
key field empty after closing.

usage: assistant_window_test.py WAVELARK FFMPEG
(runs itself again inside dbus-run-session with gnome-keyring-daemon)
"""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

sys.dont_write_bytecode = True
from wavelark_control import Failure, Program, RealPointer, kept_screenshot, shell_widget, wait_for  # noqa: E402

KEY = "sk-window-test-7f3a9c"
WINDOW = "audio.ai.assistant"


class ChatService:
    """One chat-completions route that answers with transport.record and
    keeps what it was sent."""

    def __init__(self):
        self.seen = []
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                service.seen.append({"path": self.path, "auth": self.headers.get("Authorization"),
                                     "body": body})
                content = json.dumps({"command_ids": ["transport.record"]})
                data = json.dumps({"choices": [{"message": {"content": content}}]}).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class AssistantTest:
    def __init__(self, executable, ffmpeg):
        self.ffmpeg = ffmpeg
        self.service = ChatService()
        self.program = Program(executable)
        self.conn = self.program.conn
        self.shots = os.environ.get("WAVELARK_TEST_SHOTS", self.program.config)
        self.pointer = None

    def shell(self):
        return self.conn.result("ui.inspect")["shell"]

    def assistant(self):
        return self.shell()["assistant"]

    def wait_assistant(self, what, probe):
        try:
            return wait_for(lambda: probe(self.assistant()), what)
        except Failure as e:
            raise Failure(f"{e}; the assistant: {self.assistant()}")

    def widget(self, label, enabled=True):
        return shell_widget(self.conn, WINDOW, label, enabled)

    def click(self, label):
        """The X server's own pointer on the widget's centre."""
        x, y, w, h = self.widget(label)["rect"]
        self.pointer.play([(x + w / 2, y + h / 2), "down", "up"])

    def type_into(self, label, text):
        self.click(label)
        self.conn.result("ui.text", {"text": text})
        self.program.wait_frames()

    def screenshot(self, name):
        path = os.path.join(self.shots, name)
        print("screenshot", path)
        return kept_screenshot(self.conn, self.ffmpeg, path)

    def open_window(self, path, tab):
        for _ in range(3):
            self.conn.result("ui.menu.invoke", {"path": path})
            try:
                return wait_for(lambda: (lambda a: a["open"] and a["tab"] == tab)(self.assistant()),
                                f"{path!r} to open the window", within=30)
            except Failure:
                pass
        raise Failure(f"{path!r} did not open the window; the assistant: {self.assistant()}")

    def step(self, text):
        print("step:", text, flush=True)

    def run(self):
        size = self.conn.result("ui.inspect")["window_size"]
        self.pointer = RealPointer.open(size, self.program.wait_frames)
        if self.pointer is None:
            raise Failure("libXtst is not available")
        self.pointer.focus(True)
        plain = self.screenshot("assistant-before.png")

        self.step("chat connection")
        self.open_window("Help > Chat Connection…", "Chat Connection")
        address = f"http://127.0.0.1:{self.service.port}/v1"
        self.type_into("API base URL", address)
        self.type_into("Model", "test-model")
        self.type_into("API key", KEY)
        self.wait_assistant("the typed fields", lambda a: a["endpoint_input"] == address and
                            a["model_input"] == "test-model" and a["key_entered"])
        self.click("Save chat settings")
        self.wait_assistant("the saved settings", lambda a: not a["busy"] and
                            a["status"] == "Chat settings saved; no request was sent.")
        if self.assistant()["endpoint"] != address:
            raise Failure(f"the connection in use: {self.assistant()}")
        settings = os.path.join(self.program.config, "assistant-connection.json")
        with open(settings, encoding="utf-8") as f:
            text = f.read()
        if json.loads(text) != {"version": 1, "config": {"endpoint": address, "model": "test-model"}}:
            raise Failure(f"assistant-connection.json holds {text}")
        self.click("Store API key")
        self.wait_assistant("the stored key", lambda a: not a["busy"] and a["status"].startswith("API key updated"))
        state = self.assistant()
        if state["status"] != "API key updated in the system keyring" or state["key_entered"]:
            raise Failure(f"after storing the key: {state}")

        self.step("local guide")
        self.open_window("Help > AI Assistant…", "Chat")
        self.type_into("Question", "How do I record?")
        self.click("Local guide")
        history = self.wait_assistant("the local answer", lambda a: len(a["history"]) == 1 and a["history"])
        ids = history[0]["ids"]
        if history[0]["question"] != "How do I record?" or history[0]["from_model"] is not False:
            raise Failure(f"the local answer: {history[0]}")
        if "window.transport" not in ids or "transport.record" not in ids or \
                ids.index("window.transport") > ids.index("transport.record"):
            raise Failure(f"the local guide's ids: {ids}")
        self.program.wait_frames()
        shot = self.screenshot("assistant-local.png")
        frame = self.widget("AI Assistant")["rect"]
        x, y = int(max(size[0] - 480, 16)), 74
        if [round(v) for v in frame] != [x, y, 460, 560]:
            raise Failure(f"the window stands at {frame}, not at ({x}, {y}) 460 x 560")
        # The frame in the screenshot: its border on the left, right and
        # bottom edges, the title bar in the theme's blue, and nothing drawn
        # just outside.
        border = shot.pixel(x, y + 200)
        edges = [(x, py) for py in range(y + 30, y + 550, 20)] + \
            [(x + 459, py) for py in range(y + 30, y + 550, 20)] + \
            [(px, y + 559) for px in range(x + 10, x + 450, 20)]
        wrong = [p for p in edges if shot.pixel(*p) != border or plain.pixel(*p) == border]
        title = [shot.pixel(px, y + 8) for px in range(x + 200, x + 420, 20)]
        if wrong or not all(b > r + 40 for r, g, b in title):
            raise Failure(f"the window's frame is not where it belongs: edges {wrong[:5]}, title bar {title[:3]}")
        outside = [(x - 2, py) for py in range(y + 30, y + 550, 20)] + \
            [(x + 461, py) for py in range(y + 30, y + 550, 20)] + [(px, y + 561) for px in range(x, x + 460, 20)]
        moved = [p for p in outside if shot.pixel(*p) != plain.pixel(*p)]
        if moved:
            raise Failure(f"the screenshot changed outside the window's frame at {moved[:5]}")

        self.step("configured AI")
        self.type_into("Question", "How do I record?")
        self.click("Ask configured AI")
        history = self.wait_assistant("the service's answer", lambda a: not a["busy"] and len(a["history"]) == 2
                                      and a["history"])
        answer = history[1]
        if answer["from_model"] is not True or answer["ids"] != ["transport.record"] or answer["error"]:
            raise Failure(f"the configured AI's answer: {answer}")
        if len(self.service.seen) != 1:
            raise Failure(f"the service saw {len(self.service.seen)} requests")
        seen = self.service.seen[0]
        if seen["path"] != "/v1/chat/completions" or seen["auth"] != f"Bearer {KEY}":
            raise Failure(f"the service saw {seen['path']} with {seen['auth']!r}")
        body = json.loads(seen["body"])
        user = json.loads(body["messages"][1]["content"])
        sent = [c["id"] for c in user["context"]["commands"]]
        if user["question"] != "How do I record?" or "transport.record" not in sent or len(sent) > 16:
            raise Failure(f"the narrowed catalogue: {sent}")
        self.screenshot("assistant-ai.png")
        with open(settings, encoding="utf-8") as f:
            if KEY in f.read():
                raise Failure("assistant-connection.json holds the key")

        self.step("closing")
        self.open_window("Help > Chat Connection…", "Chat Connection")
        self.type_into("API key", "sk-typed-not-stored")
        self.wait_assistant("the second key", lambda a: a["key_entered"])
        self.click("Close")
        self.wait_assistant("the window to close", lambda a: not a["open"])
        self.open_window("Help > Chat Connection…", "Chat Connection")
        state = self.assistant()
        if state["key_entered"] or state["endpoint_input"] != address:
            raise Failure(f"after reopening: {state}")
        self.widget("Store API key", enabled=False)


def inside_session():
    """Runs this test again on a private session bus with an unlocked
    keyring daemon, which is stopped by the id the bus gives for it."""
    home = tempfile.mkdtemp(prefix="wavelark-keyring-")
    inner = (
        "printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null; "
        f"{sys.executable} {' '.join(map(repr, sys.argv))}; rc=$?; "
        "pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk '/uint32/ {print $2}'); "
        "[ -n \"$pid\" ] && kill \"$pid\"; exit $rc")
    env = dict(os.environ, WAVELARK_KEYRING_SESSION="1", HOME=home)
    env.pop("XDG_DATA_HOME", None)
    code = subprocess.call(["dbus-run-session", "--", "sh", "-c", inner], env=env)
    shutil.rmtree(home, ignore_errors=True)
    sys.exit(code)


def main():
    if not os.environ.get("WAVELARK_KEYRING_SESSION"):
        inside_session()
    test = AssistantTest(sys.argv[1], sys.argv[2])
    try:
        test.run()
    except Failure as failure:
        test.program.fail(str(failure))
    code = test.program.quit()
    if code != 0:
        test.program.fail(f"exit code {code}", running=False)
    test.service.stop()
    test.program.remove_config()
    print("ok")


if __name__ == "__main__":
    main()
