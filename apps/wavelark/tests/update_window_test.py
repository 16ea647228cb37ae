#!/usr/bin/env python3
"""The update window of the real program (under Xvfb) against a local TLS
feed signed with a test key, and the whole hand-off: the program closes,
its helper copy installs through stand-ins of the Windows tools, records
the outcome and starts the program again, whose update window then shows it.

usage: update_window_test.py WAVELARK HTTP_TEST_SERVER

The program runs from a copy in a test install folder, since the installer
stand-in "installs" beside it. The stand-ins live in a test SystemRoot:
- tasklist.exe lists a pid while /proc shows it alive (a zombie is gone);
- msiexec.exe checks its arguments, writes its log, and for exit codes 0
  and 3010 installs "installed-version.txt" into the install folder
  atomically (staged, flushed, renamed); it exits with WAVELARK_TEST_MSI_CODE
  (its low byte, which is what a POSIX exit status keeps);
- powershell.exe decodes its command and answers the package script with
  the package's line, the version script with the installed version.
"""
import base64
import hashlib
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
from wavelark_control import Connection, Failure, click_shell_widget, wait_for

VERSION = "0.6.14"
CHANGELOG = "Faster waveform drawing.\nFixes for the mixer."
WINDOW = "tovrin-native-updates"

TASKLIST = r"""#!/bin/sh
pid="${2#PID eq }"
state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1)
if [ -n "$state" ] && [ "$state" != Z ]; then
  printf '"wavelark","%s","Console","1","1,000 K"\r\n' "$pid"
else
  printf 'INFO: No tasks are running which match the specified criteria.\r\n'
fi
"""

MSIEXEC = r"""#!/bin/sh
[ "$#" = 6 ] && [ "$1" = /i ] && [ "$3" = /passive ] && [ "$4" = /norestart ] && [ "$5" = "/L*V" ] || exit 1639
[ -f "$2" ] && [ -f "$6" ] || exit 1619
printf 'installing %s\n' "$2" >> "$6"
code="${WAVELARK_TEST_MSI_CODE:-0}"
if [ "$code" = 0 ] || [ "$code" = 3010 ]; then
  staged="$WAVELARK_TEST_INSTALL_DIR/.installed-version.txt.new"
  printf '%s' "$WAVELARK_TEST_VERSION" > "$staged"
  sync "$staged"
  mv "$staged" "$WAVELARK_TEST_INSTALL_DIR/installed-version.txt"
  sync "$WAVELARK_TEST_INSTALL_DIR"
fi
exit "$code"
"""

POWERSHELL = r"""#!/bin/sh
[ "$1" = -NoProfile ] && [ "$2" = -NonInteractive ] && [ "$3" = -EncodedCommand ] || exit 1
command=$(printf '%s' "$4" | base64 -d | iconv -f UTF-16LE -t UTF-8)
case "$command" in
  *WindowsInstaller.Installer*)
    [ -f "$QEL_UPDATE_PROBE_PATH" ] || exit 1
    printf '{"product":"Tovrin Audio","version":"%s.0","template":"x64;1033"}\r\n' "$WAVELARK_TEST_VERSION" ;;
  *FileVersionInfo*)
    installed="$(dirname "$QEL_UPDATE_PROBE_PATH")/installed-version.txt"
    if [ -f "$installed" ]; then cat "$installed"; else printf '0.6.13'; fi
    printf '\r\n' ;;
  *) exit 1 ;;
esac
"""


def run(*args, **kw):
    return subprocess.run(list(args), check=True, capture_output=True, **kw)


class Feed:
    """The signed feed and its package on http_test_server.py over TLS."""

    def __init__(self, server_script, root):
        run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
            "-keyout", os.path.join(root, "tls-key.pem"), "-out", os.path.join(root, "tls-cert.pem"))
        self.ca_file = os.path.join(root, "tls-cert.pem")
        signing_key = os.path.join(root, "feed-key.pem")
        run("openssl", "genpkey", "-algorithm", "ed25519", "-out", signing_key)
        der = run("openssl", "pkey", "-in", signing_key, "-pubout", "-outform", "DER").stdout
        self.public_key = base64.b64encode(der[-32:]).decode()
        self.signing_key = signing_key
        self.root = root
        self.server = subprocess.Popen([sys.executable, server_script, "--tls", self.ca_file,
                                        os.path.join(root, "tls-key.pem")],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.server.stdout.readline().split()
        if len(line) != 2 or line[0] != "port":
            raise Failure(f"the test server did not start: {line}")
        self.base = f"https://127.0.0.1:{line[1]}"
        self.url = self.base + "/native-updates/audio/x86_64-pc-windows-msvc/latest.json"

    def command(self, op):
        self.server.stdin.write(json.dumps(op) + "\n")
        self.server.stdin.flush()
        return self.server.stdout.readline()

    def publish(self):
        package = bytes([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1]) + os.urandom(300000)
        package_path = os.path.join(self.root, "update.msi")
        with open(package_path, "wb") as f:
            f.write(package)
        now = int(time.time())
        manifest = {"schema": 1, "app": "audio", "target": "x86_64-pc-windows-msvc", "version": VERSION,
                    "issued_at": now - 60, "expires_at": now + 86400, "changelog": CHANGELOG,
                    "url": self.base + "/update.msi", "sha256": hashlib.sha256(package).hexdigest(),
                    "size": len(package), "installer": "windows-msi"}
        payload = json.dumps(manifest).encode()
        payload_path = os.path.join(self.root, "payload.json")
        with open(payload_path, "wb") as f:
            f.write(payload)
        signature = run("openssl", "pkeyutl", "-sign", "-inkey", self.signing_key, "-rawin",
                        "-in", payload_path).stdout
        envelope = json.dumps({"payload": base64.b64encode(payload).decode(),
                               "signature": base64.b64encode(signature).decode()}).encode()
        self.command({"op": "route", "path": "/native-updates/audio/x86_64-pc-windows-msvc/latest.json",
                      "body_hex": envelope.hex()})
        self.command({"op": "route", "path": "/update.msi", "file": package_path})

    def close(self):
        self.server.stdin.close()
        self.server.wait(timeout=10)


class Run:
    """One program instance on the shared standard output: its own start,
    or one the update helper started."""

    def __init__(self, test, port):
        self.test = test
        self.conn = Connection(port)

    def inspect(self):
        return self.conn.result("ui.inspect")

    def update(self):
        return self.inspect()["shell"]["update"]

    def wait_update(self, what, probe):
        try:
            return wait_for(lambda: probe(self.update()), what)
        except Failure as e:
            raise Failure(f"{e}; the window: {self.update()}")

    def click(self, label, leaves):
        """Clicks the enabled button `label` once the window shows it where
        it stays, then waits until the state is no longer `leaves` (None: the
        caller waits for what follows)."""
        click_shell_widget(self.conn, WINDOW, label)
        if leaves is not None:
            self.wait_update(f"{label!r} to act", lambda u: u["state"] != leaves)

    def open_window(self):
        self.conn.result("command", {"command": "ui.language", "params": {"language": "en"}})
        self.conn.result("ui.menu.invoke", {"path": "Help > Updates...", "id": "help.updates"})
        return wait_for(lambda: (lambda u: u["open"] and u)(self.update()), "the update window")

    def screenshot(self, name):
        shot = self.conn.result("ui.screenshot")
        path = os.path.join(self.test.shots, name)
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["png_base64"]))
        print("screenshot", path)

    def quit(self):
        self.conn.call("app.quit")


class UpdateTest:
    def __init__(self, executable, server_script):
        self.root = tempfile.mkdtemp(prefix="wavelark-update-test-")
        self.shots = os.environ.get("WAVELARK_TEST_SHOTS", self.root)
        self.install = os.path.join(self.root, "Tovrin Audio")
        os.makedirs(self.install)
        self.program = os.path.join(self.install, "wavelark")
        shutil.copy2(executable, self.program)
        self.config = os.path.join(self.root, "config")
        os.makedirs(self.config)
        system = os.path.join(self.root, "Windows", "System32")
        for path, text in ((os.path.join(system, "tasklist.exe"), TASKLIST),
                           (os.path.join(system, "msiexec.exe"), MSIEXEC),
                           (os.path.join(system, "WindowsPowerShell", "v1.0", "powershell.exe"), POWERSHELL)):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        self.feed = Feed(server_script, self.root)
        self.feed.publish()
        self.env = dict(os.environ, WAVELARK_CONFIG_DIR=self.config, SystemRoot=os.path.join(self.root, "Windows"),
                        WAVELARK_UPDATE_FEED_URL=self.feed.url, WAVELARK_UPDATE_PUBLIC_KEY=self.feed.public_key,
                        WAVELARK_UPDATE_CA_FILE=self.feed.ca_file, WAVELARK_TEST_INSTALL_DIR=self.install,
                        WAVELARK_TEST_VERSION=VERSION)
        self.env.pop("WAVELARK_NO_PREFS", None)
        self.out = None
        self.buffer = b""
        self.proc = None

    def fail(self, message):
        print("FAIL:", message)
        err = os.path.join(self.root, "stderr.txt")
        if os.path.exists(err):
            print("---- standard error ----")
            print(open(err, encoding="utf-8", errors="replace").read()[-4000:])
        for pid in self.pids():
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        sys.exit(1)

    def pids(self):
        """The program instances still running from the test install folder."""
        out = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if os.readlink(f"/proc/{entry}/exe") == self.program:
                        out.append(int(entry))
                except OSError:
                    pass
        return out

    def next_port(self, timeout=90):
        deadline = time.time() + timeout
        while time.time() < deadline:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                if line.startswith(b"WAVELARK_CONTROL_PORT="):
                    return int(line.split(b"=", 1)[1])
            ready, _, _ = select.select([self.out], [], [], 0.5)
            if ready:
                chunk = os.read(self.out.fileno(), 4096)
                if not chunk:
                    break
                self.buffer += chunk
        self.fail("no WAVELARK_CONTROL_PORT line from the program")

    def start(self, msi_code):
        self.env["WAVELARK_TEST_MSI_CODE"] = str(msi_code)
        err = open(os.path.join(self.root, "stderr.txt"), "ab")
        self.proc = subprocess.Popen([self.program, "--control", "0", "--no-audio"], stdout=subprocess.PIPE,
                                     stderr=err, env=self.env)
        self.out = self.proc.stdout
        self.buffer = b""
        return Run(self, self.next_port())

    def install_once(self, first, msi_code):
        """Check, download and install from `first`; the instance that the
        helper starts afterwards, once the helper has recorded the outcome
        (it starts the program first, then writes the status file)."""
        u = first.open_window()
        if u["previous_outcome"] is not None and msi_code == 0:
            self.fail(f"a previous outcome before any install: {u['previous_outcome']}")
        first.click("Check Updates", u["state"])
        u = first.wait_update("Available", lambda u: u["state"] == "Available" and u)
        if u["version"] != VERSION:
            self.fail(f"offered version {u['version']}")
        first.screenshot(f"update-available-{msi_code}.png")
        first.click("Download Update", "Available")
        first.wait_update("Downloaded", lambda u: u["state"] == "Downloaded" and u)
        first.screenshot(f"update-downloaded-{msi_code}.png")
        recorded = len(self.status_files())
        # The program closes once the installer is ready; nothing to wait on here.
        first.click("Install and Restart App", None)
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.fail(f"the program did not close for the install: {first.update()}")
        started = Run(self, self.next_port())
        wait_for(lambda: len(self.status_files()) > recorded, "the helper's status file")
        return started

    def status_files(self):
        folder = os.path.join(self.config, "updates")
        if not os.path.isdir(folder):
            return []
        return sorted(n for n in os.listdir(folder) if n.endswith(".status.json"))

    def main(self):
        try:
            first = self.start(0)
            second = self.install_once(first, 0)
            statuses = self.status_files()
            if len(statuses) != 1:
                self.fail(f"status files {statuses}")
            status = open(os.path.join(self.config, "updates", statuses[0])).read()
            if status != '"InstalledRestartLaunched"':
                self.fail(f"status {status!r}")
            if open(os.path.join(self.install, "installed-version.txt")).read() != VERSION:
                self.fail("the installer stand-in did not install")
            u = second.open_window()
            outcome = u["previous_outcome"]
            if not outcome or outcome["sentence"] != "Installation succeeded; app restart was launched.":
                self.fail(f"previous outcome {outcome}")
            second.screenshot("update-installed.png")
            second.quit()
            wait_for(lambda: not self.pids(), "the restarted program to end")

            # The installer fails: the unchanged previous program comes back.
            os.remove(os.path.join(self.install, "installed-version.txt"))
            first = self.start(1603)
            second = self.install_once(first, 1603)
            u = second.open_window()
            outcome = u["previous_outcome"]
            if not outcome or outcome["name"] != "FailedPreviousAppRestartLaunched" or \
                    outcome["sentence"] != "The previous installation did not complete." or \
                    "Windows Installer returned 1603; automatic restart was skipped. Log: " not in outcome["details"]:
                self.fail(f"previous outcome {outcome}")
            second.screenshot("update-failed-1603.png")

            # Unsaved work blocks the install.
            second.conn.result("command", {"command": "track.new", "params": {}})
            second.click("Check Updates", u["state"])
            second.wait_update("Available", lambda u: u["state"] == "Available")
            second.click("Download Update", "Available")
            u = second.wait_update("Downloaded", lambda u: u["state"] == "Downloaded" and u)
            u = second.wait_update("the blocker", lambda u: u["blocker"] and u)
            if u["blocker"] != "Save or close unsaved work before installing.":
                self.fail(f"blocker {u['blocker']}")
            def shown_buttons():
                found = {w["label"]: w["enabled"] for w in second.inspect()["shell"]["widgets"]}
                return found if "Install and Restart App" in found else None
            buttons = wait_for(shown_buttons, "the install button")
            if buttons["Install and Restart App"] is not False:
                self.fail(f"buttons {buttons}")
            second.screenshot("update-blocked.png")
            second.conn.result("ui.key", {"key": "Escape"})
            u = second.wait_update("the window to close", lambda u: not u["open"] and u)
            if u["state"] != "Downloaded":
                self.fail(f"closing the window changed a settled state: {u['state']}")
            second.quit()
            wait_for(lambda: not self.pids(), "the program to end")
        except Failure as e:
            self.fail(str(e))
        finally:
            self.feed.close()
        print("update window: passed")
        if "WAVELARK_TEST_SHOTS" not in os.environ:
            shutil.rmtree(self.root, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    UpdateTest(sys.argv[1], sys.argv[2]).main()
