#!/usr/bin/env bash
# tidy.sh [BUILD_DIR]: the tree's layout against .clang-format, then clang-tidy with the checks
# of .clang-tidy over the programs' sources (platform, player, components, installer, tools),
# from the compile commands of a configured build (default build/, as scripts/build.sh leaves
# it). Fails on any finding.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
if [[ ! -f $build/compile_commands.json ]]; then
  echo "tidy.sh: $build/compile_commands.json is missing: configure the build first (scripts/build.sh)" >&2
  exit 2
fi
cd "$root"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
run-clang-tidy -p "$build" -j "$(nproc)" -quiet "^$root/(platform|player|components|installer|tools)/.*\.cpp$"
