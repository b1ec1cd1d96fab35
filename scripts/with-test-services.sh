#!/usr/bin/env bash
# with-test-services.sh CMD...
# Runs CMD with a private X server (Xvfb) and a private audio server whose default sink is a
# null sink, then stops both and exits with CMD's status. The audio server is the one
# QUENDA_AUDIO_SERVER names: "pulseaudio" (the default) or "pipewire" (pipewire, wireplumber and
# pipewire-pulse, see audio-server.sh); CMD sees the choice in QUENDA_AUDIO_SERVER, so that the
# audio servers a test starts for itself are of the same kind. Nothing of the user's own session
# is touched: runtime, config and audio state live in a temporary directory removed at the end.
# A service that cannot start is reported and the run goes on; tests that need it report too.
set -uo pipefail

if (($# == 0)); then
  echo "usage: with-test-services.sh CMD..." >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quenda-services.XXXXXX")
xvfb_pid=
audio_pid=
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

stop_services() {
  for pid in $audio_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap stop_services EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export XDG_RUNTIME_DIR="$work/runtime"
export XDG_CONFIG_HOME="$work/config"
# The player switches the desktop's autorun setting for its run: keep that in memory here.
export GSETTINGS_BACKEND=memory
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"

# Waits up to $1 tenths of a second for the command after it to succeed; a status above 1
# means it never will.
wait_for() {
  local tries=$1 rc
  shift
  while ((tries-- > 0)); do
    "$@"
    rc=$?
    ((rc == 0)) && return 0
    ((rc > 1)) && return "$rc"
    sleep 0.1
  done
  return 1
}

# $1: pid of the server; the rest: the check that tells it is ready.
server_ready() {
  local pid=$1
  shift
  "$@" && return 0
  kill -0 "$pid" 2>/dev/null || return 2
  return 1
}

start_xvfb() {
  local display_file="$work/display"
  : >"$display_file"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$display_file" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  if wait_for 100 server_ready "$xvfb_pid" test -s "$display_file"; then
    export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
    echo "with-test-services: Xvfb on $DISPLAY"
  else
    echo "with-test-services: Xvfb did not start; tests that need a display will fail" >&2
    sed 's/^/  xvfb: /' "$work/xvfb.log" >&2
    kill "$xvfb_pid" 2>/dev/null
    xvfb_pid=
    unset DISPLAY
  fi
}

start_audio() {
  local folder="$work/audio" kind=${QUENDA_AUDIO_SERVER:-pulseaudio}
  export QUENDA_AUDIO_SERVER=$kind
  export PULSE_SERVER="unix:$folder/pulse/native"
  # No autospawn: a client must never start the user's own server behind our back.
  export PULSE_CLIENTCONFIG="$work/client.conf"
  printf 'autospawn = no\n' >"$PULSE_CLIENTCONFIG"
  export QUENDA_NULL_SINK=quenda_null
  # A process group of its own, so that stopping the run stops every part of the server.
  setsid bash "$scripts/audio-server.sh" "$folder" "$QUENDA_NULL_SINK" 2>"$work/audio.log" &
  audio_pid=$!
  if wait_for 150 server_ready "$audio_pid" test -e "$folder/ready"; then
    echo "with-test-services: $kind at $PULSE_SERVER, sink $QUENDA_NULL_SINK"
  else
    echo "with-test-services: $kind did not start; tests that need audio will report it" >&2
    sed 's/^/  /' "$work/audio.log" >&2
    kill "$audio_pid" 2>/dev/null
    audio_pid=
  fi
}

start_xvfb
start_audio

"$@"
status=$?
exit "$status"
