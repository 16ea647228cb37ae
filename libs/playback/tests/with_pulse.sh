#!/bin/sh
# Runs a command against a private PulseAudio server with one null sink:
# its own runtime folder, started here and stopped by its PID.
dir=$(mktemp -d)
export XDG_RUNTIME_DIR="$dir"
export PULSE_RUNTIME_PATH="$dir/pulse"
if ! command -v pulseaudio >/dev/null 2>&1; then
  echo "with_pulse: pulseaudio is not installed; running without a server"
  "$@"
  rc=$?
  rm -rf "$dir"
  exit $rc
fi
pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=wavelark_null" >"$dir/pulse.log" 2>&1 &
pid=$!
# Until its socket is there or it ended; a loaded machine may take seconds,
# so the bound (60 s) only stops a server that never comes up.
i=0
while [ $i -lt 1200 ] && [ ! -S "$dir/pulse/native" ] && kill -0 "$pid" 2>/dev/null; do
  sleep 0.05
  i=$((i + 1))
done
"$@"
rc=$?
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
rm -rf "$dir"
exit $rc
