#!/usr/bin/env bash
# fuzz.sh NAME SECONDS [LIBFUZZER-OPTION...] | fuzz.sh --list
# Builds the fuzz harness fuzz_NAME of tests/fuzz if needed (clang with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, in build-fuzz/) and runs it for SECONDS,
# starting from its seed corpus tests/fuzz/corpus/NAME and its dictionary tests/fuzz/NAME.dict
# where they exist. Inputs that reach new code are kept in build-fuzz/corpus/NAME; an input
# that breaks the harness is saved in build-fuzz/findings/NAME/ and the exit status is not 0;
# the logs of parallel jobs (-jobs=N) are in build-fuzz/logs/NAME/.
# Further options go to libFuzzer (-jobs=4, -runs=1000, ...). --list names the harnesses.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

harnesses() {
  sed -n 's/^quenda_add_fuzzer(\([a-z0-9_]*\) .*/\1/p' "$root/tests/fuzz/CMakeLists.txt"
}
usage() {
  echo "usage: fuzz.sh NAME SECONDS [LIBFUZZER-OPTION...] | fuzz.sh --list; NAME is one of:" $(harnesses) >&2
  exit 2
}
if [[ ${1-} == --list && $# == 1 ]]; then
  harnesses
  exit
fi
(($# >= 2)) || usage
name=$1
seconds=$2
shift 2
harnesses | grep -qx -- "$name" || usage
[[ $seconds =~ ^[0-9]+$ ]] || usage
if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: the harnesses need clang++ with libFuzzer (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

build=$root/build-fuzz
if [[ ! -f $build/CMakeCache.txt ]]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUENDA_SANITIZE=fuzz >/dev/null
fi
cmake --build "$build" -j"${QUENDA_JOBS:-4}" --target "fuzz_$name"

corpus=$build/corpus/$name
findings=$build/findings/$name
logs=$build/logs/$name
mkdir -p "$corpus" "$findings" "$logs"
# With -jobs, libFuzzer writes each job's log to the current folder.
cd "$logs"
# The harnesses' files go to memory where it can: the profile writer syncs every write.
shm=/dev/shm
[[ -d $shm && -w $shm ]] || shm=${TMPDIR:-/tmp}
work=$(mktemp -d "$shm/quenda-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A harness may bring seeds, and a dictionary of the words its input format is made of.
inputs=("$corpus")
[[ -d $root/tests/fuzz/corpus/$name ]] && inputs+=("$root/tests/fuzz/corpus/$name")
dictionary=()
[[ -f $root/tests/fuzz/$name.dict ]] && dictionary=(-dict="$root/tests/fuzz/$name.dict")

status=0
TMPDIR=$work \
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
  LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -use_value_profile=1 -print_final_stats=1 \
  -artifact_prefix="$findings/" "${dictionary[@]}" "$@" "${inputs[@]}" || status=$?
if ((status != 0)); then
  echo "fuzz.sh: fuzz_$name found a fault; the input is in $findings/" >&2
fi
exit "$status"
