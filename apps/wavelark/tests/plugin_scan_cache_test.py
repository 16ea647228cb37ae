#!/usr/bin/env python3
"""A CLAP module whose entry never returns costs the probe's wait at the
first start only: the first scan runs beside the window and reports in the
status line, and the scan cache in the settings folder remembers that the
module hung, so the second start leaves it out without probing it again
(the log says which way it was decided), with the same list.

usage: plugin_scan_cache_test.py WAVELARK CLAP_TEST_PLUGINS_DIR
"""
import glob
import json
import os
import shutil
import sys
import tempfile

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Program, wait_for

DONE = "Plug-ins scanned: 1 CLAP, 0 VST3"


def log_text(config):
    text = ""
    for path in glob.glob(os.path.join(config, "logs", "*")):
        text += open(path, encoding="utf-8", errors="replace").read()
    return text


def run(config, plugins):
    """One start: the list, the status line once the scan is done, quit."""
    program = Program(sys.argv[1], config=config)
    rows = program.conn.result("command", {"command": "engine.clap_plugins", "params": {}})
    if [row["id"] for row in rows] != ["clap:tovrin.test.gain"]:
        program.fail(f"engine.clap_plugins: {rows}")
    wait_for(lambda: program.conn.result("ui.inspect")["status"] == DONE, f"the status line {DONE!r}")
    code = program.quit()
    if code != 0:
        program.fail(f"exit code {code}", running=False)
    return program


def main():
    root = tempfile.mkdtemp(prefix="wavelark-scan-cache-")
    plugins = os.path.join(root, "clap")
    os.makedirs(plugins)
    os.makedirs(os.path.join(root, "home"))
    for name in ("gain.clap", "hang.clap"):
        shutil.copy(os.path.join(sys.argv[2], name), plugins)
    os.environ.update(CLAP_PATH=plugins, VST3_PATH=os.path.join(root, "none"), HOME=os.path.join(root, "home"),
                      WAVELARK_PLUGIN_DEFAULT_PATHS="")
    hang = os.path.join(plugins, "hang.clap")
    first = None
    try:
        first = run(None, plugins)
        if f"{hang}: the module did not answer while it was scanned" not in log_text(first.config):
            first.fail("the first start did not probe the hanging module", running=False)
        cache = json.load(open(os.path.join(first.config, "plugin-scan-cache.json"), encoding="utf-8"))
        outcomes = {m["path"]: m["outcome"] for m in cache["modules"] if m["format"] == "clap"}
        if outcomes != {os.path.join(plugins, "gain.clap"): "loaded", hang: "hung"}:
            first.fail(f"scan cache: {cache}", running=False)
        second = run(first.config, plugins)
        if f"{hang}: the module did not answer in an earlier scan (rescan to try it again)" not in log_text(
                second.config):
            second.fail("the second start did not leave the module out by the cache", running=False)
    finally:
        if first:
            first.remove_config()
        shutil.rmtree(root, ignore_errors=True)
    print("ok")


main()
