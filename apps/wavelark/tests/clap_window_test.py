#!/usr/bin/env python3
"""The real program lists real CLAP plug-ins, and a module that crashes in its
entry is left out by the probe instead of ending the program.

usage: clap_window_test.py WAVELARK TEST_PLUGINS_DIR
"""
import os
import shutil
import sys
import tempfile

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Program


def main():
    plugins = tempfile.mkdtemp(prefix="wavelark-clap-")
    for name in ("gain.clap", "synth.clap", "crash.clap"):
        shutil.copy(os.path.join(sys.argv[2], name), plugins)
    os.environ["CLAP_PATH"] = plugins
    os.environ["HOME"] = plugins  # no $HOME/.clap
    os.environ["WAVELARK_PLUGIN_DEFAULT_PATHS"] = ""  # nor the machine's own folders
    program = Program(sys.argv[1])
    try:
        rows = program.conn.result("command", {"command": "engine.clap_plugins", "params": {}})
        ids = [row["id"] for row in rows]
        if ids != ["clap:tovrin.test.gain", "clap:tovrin.test.synth-midi", "clap:tovrin.test.synth"]:
            program.fail(f"engine.clap_plugins: {ids}")
        gain = rows[0]
        if gain["path"] != os.path.join(plugins, "gain.clap") or gain["category"] != "Other":
            program.fail(f"gain row: {gain}")
        if sorted(gain.keys()) != ["category", "description", "features", "id", "is_instrument", "name", "path",
                                   "plugin_id", "vendor", "version"]:
            program.fail(f"row keys: {list(gain.keys())}")
        again = program.conn.result("command", {"command": "engine.clap_plugins", "params": {"rescan": True}})
        if again != rows:
            program.fail(f"rescan: {again}")
        if program.quit() != 0:
            program.fail("exit code", running=False)
    finally:
        program.remove_config()
        shutil.rmtree(plugins, ignore_errors=True)
    print("ok")


main()
