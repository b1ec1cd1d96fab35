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

exec bash "$(dirname "${BASH_SOURCE[0]}")/install-packages.sh" install-deps "${packages[@]}"
