#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test the player.
# Does nothing when every package is already installed, so repeated runs are fast.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libcdio-dev libcdio-paranoia-dev libpulse-dev libudev-dev libglib2.0-dev
  libsndfile1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libxcb1-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  xvfb xauth pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber xdotool imagemagick x11-utils sox gsettings-desktop-schemas
  desktop-file-utils libglib2.0-bin dpkg-dev appstream lintian librsvg2-bin file man-db
  dbus playerctl
  at-spi2-core python3-pyatspi
  openbox trayer
  xfce4-panel
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [[ "$status" == installed ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#packages[@]} packages are installed"
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "install-deps: missing ${missing[*]}; run as root or install sudo" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
