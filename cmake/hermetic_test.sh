#!/bin/sh
# Runs one test program with a home, XDG folders and a temporary folder of its
# own, made empty here and removed after, and without the user's plug-in folders, session bus
# or sound server, so that no test reads what happens to be on the machine.
# A test that wants real plug-ins names their folders itself.
dir=$(mktemp -d "${TMPDIR:-/tmp}/wavelark-test.XXXXXX") || exit 1
mkdir "$dir/home" "$dir/config" "$dir/data" "$dir/cache" "$dir/state" "$dir/runtime" "$dir/tmp" || exit 1
chmod 700 "$dir/runtime"
export HOME="$dir/home"
export XDG_CONFIG_HOME="$dir/config"
export XDG_DATA_HOME="$dir/data"
export XDG_CACHE_HOME="$dir/cache"
export XDG_STATE_HOME="$dir/state"
export XDG_RUNTIME_DIR="$dir/runtime"
export TMPDIR="$dir/tmp"
export WAVELARK_PLUGIN_DEFAULT_PATHS=
unset CLAP_PATH VST3_PATH LV2_PATH LADSPA_PATH DBUS_SESSION_BUS_ADDRESS PULSE_SERVER PULSE_RUNTIME_PATH \
  WAVELARK_CONFIG_DIR
# Read by a sanitizer build only: third-party suppressions.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+ $LSAN_OPTIONS}"
export TSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/tsan.supp${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
trap 'rm -rf "$dir"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
"$@"
