#!/usr/bin/env bash
# sink-level.sh WAV
# Prints the RMS amplitude of a recording (0 silence .. 1 full scale), as sox's stat reports it.
set -euo pipefail
if (($# != 1)); then
  echo "usage: sink-level.sh WAV" >&2
  exit 2
fi
stats=$(sox "$1" -n stat 2>&1) || {
  echo "sink-level: sox could not read $1" >&2
  printf '%s\n' "$stats" >&2
  exit 1
}
if awk '/^Samples read:/ {exit ($3 == 0) ? 0 : 1}' <<<"$stats"; then
  echo "sink-level: $1 holds no samples" >&2
  exit 1
fi
level=$(awk '/^RMS[[:space:]]+amplitude:/ {print $3}' <<<"$stats")
if [[ -z "$level" ]]; then
  echo "sink-level: no RMS amplitude in sox's report for $1" >&2
  exit 1
fi
echo "$level"
