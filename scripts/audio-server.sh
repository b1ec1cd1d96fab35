#!/usr/bin/env bash
# audio-server.sh FOLDER SINK
# Runs a private audio server in the foreground until it is stopped: the server named by
# QUENDA_AUDIO_SERVER, "pulseaudio" (the default) or "pipewire" (pipewire, wireplumber and
# pipewire-pulse on a session bus of their own). Either way clients reach it through the
# PulseAudio protocol at unix:FOLDER/pulse/native, and its default sink is a null sink named
# SINK. Everything it keeps (runtime files, bus, state, logs in FOLDER/*.log) lives in FOLDER,
# so a new folder is a fresh start and the same folder a restart.
#
# QUENDA_AUDIO_RATE, when set, is the rate PipeWire's graph runs at (by default 48000 Hz, to
# which it resamples a CD's 44100 Hz); PulseAudio runs at 44100 Hz anyway.
#
# FOLDER/ready appears once the sink is the default; it goes when the server stops.
# TERM, INT or HUP stop the server; if this script is killed outright its servers die with it.
# Started as a process group leader (setsid), the group holds the whole server, so that a
# signal to the group (kill -STOP -PID) reaches every part of it.
set -uo pipefail

if (($# != 2)); then
  echo "usage: audio-server.sh FOLDER SINK" >&2
  exit 2
fi
folder=$1
sink=$2
kind=${QUENDA_AUDIO_SERVER:-pulseaudio}
socket="$folder/pulse/native"
ready="$folder/ready"

mkdir -m 700 -p "$folder" "$folder/pulse" || exit 1
# What a server that was killed leaves behind would stop the new one.
rm -f "$ready" "$socket" "$folder/pulse/pid" "$folder/audio-bus" "$folder"/pipewire-0*
pids=()

stop() {
  rm -f "$ready"
  local pid
  # The protocol server first, so that clients see one loss, then what it runs on.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null
  done
}
trap 'stop; exit 0' TERM INT HUP

# Runs a part of the server in the background; it dies with this script.
run() {
  local log=$1
  shift
  setpriv --pdeathsig KILL -- "$@" >>"$folder/$log.log" 2>&1 &
  pids+=($!)
}

# Waits up to $1 tenths of a second for the command after it to succeed, while every part
# of the server still runs.
wait_for() {
  local tries=$1 pid
  shift
  while ((tries-- > 0)); do
    "$@" && return 0
    for pid in "${pids[@]}"; do
      kill -0 "$pid" 2>/dev/null || return 1
    done
    sleep 0.1
  done
  return 1
}

pactl_here() { PULSE_SERVER="unix:$socket" pactl "$@" >/dev/null 2>&1; }
default_sink_is_ours() { [[ $(PULSE_SERVER="unix:$socket" pactl get-default-sink 2>/dev/null) == "$sink" ]]; }

start_pulseaudio() {
  # As root PulseAudio only warns that it is meant for --system and runs as a per-user server;
  # anonymous authentication spares the cookie that would otherwise come from $HOME.
  run pulseaudio env XDG_RUNTIME_DIR="$folder" PULSE_RUNTIME_PATH="$folder/pulse" \
    PULSE_STATE_PATH="$folder/pulse-state" \
    pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=no \
    --realtime=no --high-priority=no --disable-shm=yes --log-level=error \
    -L "module-null-sink sink_name=$sink" \
    -L "module-native-protocol-unix socket=$socket auth-anonymous=1"
  wait_for 100 pactl_here info && pactl_here set-default-sink "$sink"
}

start_pipewire() {
  local bus="unix:path=$folder/audio-bus"
  run dbus env -u DBUS_SESSION_BUS_ADDRESS \
    dbus-daemon --session --nofork --nopidfile --address="$bus"
  wait_for 100 test -S "$folder/audio-bus" || return 1
  # Its own runtime folder, configuration (none: the packaged one), state and bus.
  local env=(env -u PULSE_SERVER -u PIPEWIRE_REMOTE XDG_RUNTIME_DIR="$folder"
    XDG_CONFIG_HOME="$folder/config" XDG_STATE_HOME="$folder/state"
    DBUS_SESSION_BUS_ADDRESS="$bus" PIPEWIRE_RUNTIME_DIR="$folder" PULSE_RUNTIME_PATH="$folder/pulse")
  mkdir -p "$folder/config/pipewire/pipewire.conf.d" "$folder/state"
  if [[ -n ${QUENDA_AUDIO_RATE:-} ]]; then
    printf 'context.properties = { default.clock.rate = %d }\n' "$QUENDA_AUDIO_RATE" \
      >"$folder/config/pipewire/pipewire.conf.d/rate.conf"
  fi
  run pipewire "${env[@]}" pipewire
  wait_for 100 test -S "$folder/pipewire-0" || return 1
  run wireplumber "${env[@]}" wireplumber
  run pipewire-pulse "${env[@]}" pipewire-pulse
  # The sink is made the default once the session manager runs: it is the one that keeps it.
  wait_for 100 pactl_here info || return 1
  if ! PULSE_SERVER="unix:$socket" pactl list short sinks 2>/dev/null | cut -f2 | grep -qx "$sink"; then
    pactl_here load-module module-null-sink "sink_name=$sink" || return 1
  fi
  wait_for 100 bash -c "PULSE_SERVER='unix:$socket' pactl set-default-sink '$sink' >/dev/null 2>&1 &&
    [[ \$(PULSE_SERVER='unix:$socket' pactl get-default-sink) == '$sink' ]]"
}

case $kind in
  pulseaudio) start_pulseaudio ;;
  pipewire) start_pipewire ;;
  *) echo "audio-server: QUENDA_AUDIO_SERVER is $kind; it must be pulseaudio or pipewire" >&2
     exit 2 ;;
esac
if (($? != 0)) || ! default_sink_is_ours; then
  echo "audio-server: $kind did not start in $folder" >&2
  for log in "$folder"/*.log; do
    [[ -s $log ]] && sed "s|^|  $(basename "$log" .log): |" "$log" | tail -n 20 >&2
  done
  stop
  exit 1
fi
: >"$ready"
# Lives as long as every part of the server does.
wait -n "${pids[@]}"
stop
exit 1
