#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite inside private test services.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh
bash scripts/with-test-services.sh ctest --test-dir build --output-on-failure -j"$(nproc)"
