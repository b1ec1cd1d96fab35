#!/usr/bin/env bash
# record-sink.sh OUT.wav SECONDS
# Records SECONDS of what plays on the test null sink (its monitor) into a 16-bit stereo
# 44.1 kHz wav. The length is counted in samples, not wall-clock time: the server may take a
# moment before it delivers the first data, and a timed recording would come out short.
set -euo pipefail
if (($# != 2)); then
  echo "usage: record-sink.sh OUT.wav SECONDS" >&2
  exit 2
fi
out=$1
seconds=$2
source="${QUENDA_NULL_SINK:-quenda_null}.monitor"
bytes=$(awk -v s="$seconds" 'BEGIN { if (s + 0 <= 0) exit 1; printf "%d", int(s * 44100 + 0.5) * 4 }') || {
  echo "record-sink: SECONDS must be a positive number, not '$seconds'" >&2
  exit 2
}
# Generous, so only a server that delivers nothing at all ends the recording early.
limit=$(awk -v s="$seconds" 'BEGIN { printf "%d", s + 15 }')
raw=$(mktemp "${TMPDIR:-/tmp}/record-sink.XXXXXX")
trap 'rm -f "$raw"' EXIT

# parec ends on the broken pipe once head has its bytes; only the byte count tells success.
timeout "$limit" bash -c 'parec --device="$1" --format=s16le --rate=44100 --channels=2 \
  --latency-msec=20 2>/dev/null | head -c "$2" >"$3"' _ "$source" "$bytes" "$raw" || true
got=$(stat -c %s "$raw")
if ((got != bytes)); then
  echo "record-sink: recorded $got of $bytes bytes from $source" >&2
  exit 1
fi
sox -t raw -r 44100 -e signed -b 16 -c 2 -L "$raw" "$out"
