#!/usr/bin/env bash
# install-packages.sh NAME PACKAGE...
# Installs the Debian packages of the list that are missing, through apt-get (with sudo when
# not root); NAME prefixes its lines. Does nothing when all are installed, so repeated runs
# are fast.
set -euo pipefail
name=$1
shift
packages=("$@")

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [[ "$status" == installed ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  echo "$name: all ${#packages[@]} packages are installed"
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "$name: missing ${missing[*]}; run as root or install sudo" >&2
  exit 1
fi

echo "$name: installing ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
