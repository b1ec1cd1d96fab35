#!/usr/bin/env bash
# Installs the media players the player table bench runs beside the player when they are
# there (audacious, mpv). The test suite does not need them; the bench leaves out a peer
# that is not installed.
set -euo pipefail

packages=(audacious mpv)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [[ "$status" == installed ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  echo "install-bench-deps: all ${#packages[@]} packages are installed"
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "install-bench-deps: missing ${missing[*]}; run as root or install sudo" >&2
  exit 1
fi

echo "install-bench-deps: installing ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
