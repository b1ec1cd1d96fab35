#!/usr/bin/env bash
# Configures and builds the whole tree (Release, Ninja) in build/ at the repository root.
# QUENDA_WERROR=ON turns every compiler warning into an error (CI builds so).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_COMPILE_WARNING_AS_ERROR="${QUENDA_WERROR:-OFF}"
cmake --build "$root/build" -j"$(nproc)"
