#!/usr/bin/env bash
# Installs the media players the player table bench runs beside the player when they are
# there (audacious, mpv). The test suite does not need them; the bench leaves out a peer
# that is not installed.
set -euo pipefail

packages=(audacious mpv)

exec bash "$(dirname "${BASH_SOURCE[0]}")/install-packages.sh" install-bench-deps "${packages[@]}"
