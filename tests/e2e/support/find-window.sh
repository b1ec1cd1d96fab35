#!/usr/bin/env bash
# find-window.sh NAME [TIMEOUT_SECONDS]
# Prints the id of the first window whose name matches NAME (a regular expression, as xdotool
# takes it), retrying until it appears or the timeout (default 10 s) passes.
set -uo pipefail
if (($# < 1 || $# > 2)); then
  echo "usage: find-window.sh NAME [TIMEOUT_SECONDS]" >&2
  exit 2
fi
name=$1
deadline=$((SECONDS + ${2:-10}))
while :; do
  id=$(xdotool search --name "$name" 2>/dev/null | head -n 1)
  if [[ -n "$id" ]]; then
    echo "$id"
    exit 0
  fi
  if ((SECONDS >= deadline)); then
    echo "find-window: no window named '$name' appeared" >&2
    exit 1
  fi
  sleep 0.2
done
