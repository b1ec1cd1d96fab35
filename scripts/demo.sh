#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player on the generated demo disc.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh
exec build/bin/"quenda cd player" "build/bin/demo/Quenda Demo.cue"
