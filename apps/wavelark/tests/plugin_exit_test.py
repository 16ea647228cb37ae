#!/usr/bin/env python3
"""The real program quits with 0 once CLAP and VST3 modules have loaded and
their plug-ins have run: hosting ends in order before exit (every plug-in
destroyed, then the module's exit call, then its statics), where the module
cache's static destructor used to call a CLAP module's deinit after the
module's own statics were gone.

usage: plugin_exit_test.py WAVELARK LIFECYCLE_CLAP VST3_TEST_PLUGINS_DIR
"""
import os
import shutil
import sys
import tempfile

# The shared module is imported from the source tree: no byte code there.
sys.dont_write_bytecode = True
from wavelark_control import Program

LIFECYCLE = "clap:tovrin.test.lifecycle"
GAIN = "vst3:0AFF7E57000000010000000000000001"


def main():
    root = tempfile.mkdtemp(prefix="wavelark-plugin-exit-")
    for name in ("clap", "vst3", "home"):
        os.makedirs(os.path.join(root, name))
    shutil.copy(sys.argv[2], os.path.join(root, "clap"))
    shutil.copy(os.path.join(sys.argv[3], "gain.vst3"), os.path.join(root, "vst3"))
    log = os.path.join(root, "plugin.log")
    os.environ.update(CLAP_PATH=os.path.join(root, "clap"), VST3_PATH=os.path.join(root, "vst3"),
                      HOME=os.path.join(root, "home"), WAVELARK_PLUGIN_DEFAULT_PATHS="",
                      TOVRIN_TEST_PLUGIN_LOG=log)
    # With its audio side (the silent clock where no device is found), so
    # playback holds the plug-ins until the program ends.
    program = Program(sys.argv[1], audio=True)
    try:
        conn = program.conn
        clap = [row["id"] for row in conn.result("command", {"command": "engine.clap_plugins", "params": {}})]
        vst3 = [row["id"] for row in conn.result("command", {"command": "engine.vst3_plugins", "params": {}})]
        if clap != [LIFECYCLE] or vst3 != [GAIN]:
            program.fail(f"lists: {clap} {vst3}")
        conn.result("engine.execute", {"command": "track.new", "params": {}})
        track = conn.result("session.inspect")["tracks"][0]["id"]
        for slot, plugin in enumerate((LIFECYCLE, GAIN)):
            conn.result("engine.execute", {"command": "mix.insert",
                                           "params": {"track": track, "slot": slot, "plugin": plugin}})
        program.wait_frames()
        code = program.quit()
        if code != 0:
            program.fail(f"exit code {code}", running=False)
        lines = open(log, encoding="utf-8").read().splitlines()
        clap_steps = [line for line in lines if line in ("init", "create", "destroy", "deinit", "statics gone")]
        # Every plug-in made was destroyed before the one deinit, and the
        # module's statics went after it. (The probe's own load of the module
        # at the scan notes an "init" too; it ends without deinit.)
        if (clap_steps[-2:] != ["deinit", "statics gone"] or clap_steps.count("create") < 1
                or clap_steps.count("create") != clap_steps.count("destroy") or clap_steps.count("deinit") != 1):
            program.fail(f"CLAP module steps: {clap_steps}", running=False)
        if sum(line.startswith("ModuleExit") for line in lines) != 1:
            program.fail(f"VST3 module steps: {lines}", running=False)
    finally:
        program.remove_config()
        shutil.rmtree(root, ignore_errors=True)
    print("ok")


main()
