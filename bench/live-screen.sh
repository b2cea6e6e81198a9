# The stage of the benchmarks that watch the release client show live video
# (bench/live-client, bench/glass-to-glass), sourced by them: a work folder,
# a settings folder and a runtime folder of the run's own, a virtual screen
# (Xvfb, DISPLAY set) and start_connected_client, which starts zelk-sim and
# the client and connects them. Every process started is ended at the exit,
# the last started first (stop_last ends the last one now); the client's
# output is shown when the script failed. Run it inside a network namespace
# of its own, so that the fixed ports are free: sourcing it runs the script
# again in one (see below).

# Sourced with the script's arguments: outside the namespace the script
# runs again inside one with only loopback, its arguments after --inside.
if [ "${1:-}" != --inside ]; then
  exec unshare --net --map-root-user "$0" --inside "$@"
fi
ip link set lo up

work=$(mktemp -d /tmp/zelk-live.XXXXXX)
pids=()
stop_last() {
  local last=$((${#pids[@]} - 1))
  kill "${pids[last]}" 2>/dev/null || true
  wait "${pids[last]}" 2>/dev/null || true
  unset "pids[last]"
}
cleanup() {
  local status=$?
  while [ ${#pids[@]} -gt 0 ]; do stop_last; done
  if [ "$status" -ne 0 ] && [ -f "$work/client.log" ]; then
    echo "--- client output:" >&2
    cat "$work/client.log" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/config/Orvane" "$work/runtime"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
# The videos folder of the XDG user folders, where the client logs its dives,
# is this run's own.
echo "XDG_VIDEOS_DIR=\"$work/videos\"" >"$work/config/user-dirs.dirs"

# Waits up to ten seconds for a command to succeed.
await() {
  for _ in $(seq 100); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "gave up waiting for: $*" >&2
  exit 1
}

Xvfb -displayfd 3 -screen 0 2200x1400x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
xserver=$!
await test -s "$work/display"
export DISPLAY=":$(cat "$work/display")"

load() { cut -d' ' -f1-3 /proc/loadavg; }
# xdotool can hang now and then while a window is being mapped: each look is
# bounded, and await looks again.
window() { timeout 5 xdotool search --onlyvisible --name "$1" | head -n 1; }

# Starts zelk-sim with the arguments given (after the demo's own) and the
# client ($client_program) beside it, with the demo's entries ("Remote" at
# 127.0.0.1 as a "Digital Helm", empty password) and a main window large
# enough for a picture of WIDTH x HEIGHT at its own size; then connects and
# waits for the stream to start. Sets sim and client to their process ids.
#   start_connected_client WIDTH HEIGHT [zelk-sim argument ...]
start_connected_client() {
  local width=$1 height=$2
  shift 2
  cat >"$work/config/Orvane/ZELK Client.ini" <<INI
[General]
Connection=0
Remote=1
IP=127.0.0.1
x=0
y=0
cx=$((width + 60))
cy=$((height + 200))
INI
  "$build/sim/zelk-sim" --device helm --password "" "$@" >"$work/sim.log" 2>&1 &
  sim=$!
  pids+=($sim)
  await grep -q "zelk-sim ready" "$work/sim.log"
  "$client_program" >"$work/client.log" 2>&1 &
  client=$!
  pids+=($client)
  await window '^ZELK Client$'
  xdotool windowfocus --sync "$(window '^ZELK Client$')"
  xdotool key --delay 150 alt+f c
  await window '^Connecting$'
  xdotool key Return
  await window 'connected to'
  sleep 5 # the stream starts and the buffers are made
}
