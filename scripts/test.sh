#!/usr/bin/env bash
# test.sh [--sanitize address|thread]
# Installs what is missing, builds, and runs the test suite inside private test services.
#   test.sh                     the whole suite, Release build in build/, on PulseAudio; then
#                               the tests labelled "audio" again on PipeWire
#   test.sh --sanitize address  the whole suite built with AddressSanitizer and
#                               UndefinedBehaviorSanitizer in build-asan/, then every fuzz
#                               harness for QUENDA_FUZZ_RUNS inputs each (default 10000; 0
#                               skips them), from a fixed seed so that every run tries the
#                               same inputs: longer, searching runs are fuzz.sh's
#   test.sh --sanitize thread   the tests that run threads (the CD device with its reader,
#                               output and feed, and the capture) built with ThreadSanitizer
#                               in build-tsan/
# QUENDA_JOBS sets the parallel jobs of the sanitizer builds and runs (default: every core).
# QUENDA_WERROR=ON builds with warnings as errors. Under CI=true a test whose tool or server is
# missing fails instead of skipping (tests/support/Needs.h).
# Suppressions (tests/sanitizers/) cover only faults proven to lie in system libraries.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

usage() {
  echo "usage: test.sh [--sanitize address|thread]" >&2
  exit 2
}
sanitizer=
case $# in
  0) ;;
  2) [[ $1 == --sanitize && ($2 == address || $2 == thread) ]] || usage
     sanitizer=$2 ;;
  *) usage ;;
esac

# Tests on a real audio server judge what is heard against the clock: they run a few at a time
# (QUENDA_AUDIO_JOBS, default 4), after the rest, so that a busy machine cannot starve the server.
audio_jobs=${QUENDA_AUDIO_JOBS:-4}
# run_suite BUILD_DIR JOBS: every test of the build, those on an audio server a few at a time.
run_suite() {
  local failed=0
  ctest --test-dir "$1" --output-on-failure -j"$2" -LE audio || failed=1
  ctest --test-dir "$1" --output-on-failure -j"${QUENDA_AUDIO_JOBS:-4}" -L audio || failed=1
  return "$failed"
}

bash scripts/install-deps.sh
if [[ -z $sanitizer ]]; then
  bash scripts/build.sh
  bash scripts/with-test-services.sh bash -c "$(declare -f run_suite); run_suite build $(nproc)"
  # The tests on a real audio server once more, on PipeWire's PulseAudio server.
  QUENDA_AUDIO_SERVER=pipewire bash scripts/with-test-services.sh \
    ctest --test-dir build --output-on-failure -j"$audio_jobs" -L audio
  exit
fi

jobs=${QUENDA_JOBS:-$(nproc)}
suppressions=$root/tests/sanitizers
# Benchmarks measure the plain build only.
configure() {
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDA_SANITIZE="$2" \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_COMPILE_WARNING_AS_ERROR="${QUENDA_WERROR:-OFF}"
}

run_address() {
  configure build-asan address
  cmake --build build-asan -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1 \
    LSAN_OPTIONS=suppressions=$suppressions/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    bash scripts/with-test-services.sh bash -c "$(declare -f run_suite); run_suite build-asan $jobs"
  local runs=${QUENDA_FUZZ_RUNS:-10000} failed=() harness
  ((runs > 0)) || return 0
  for harness in $(bash scripts/fuzz.sh --list); do
    # The time limit only stops a run that has gone wrong; the run count ends it.
    QUENDA_JOBS=$jobs bash scripts/fuzz.sh "$harness" 1800 -seed=1 -runs="$runs" || failed+=("$harness")
  done
  if ((${#failed[@]} > 0)); then
    echo "test.sh: the fuzz harnesses ${failed[*]} found faults (inputs in build-fuzz/findings/)" >&2
    return 1
  fi
}

# The test executables whose tests run threads: only these are built for ThreadSanitizer.
# The drive tests preload the simulator, which is built without sanitizers and is no module
# ThreadSanitizer reports on.
thread_tests=(test_linux_cd test_cdaction_system test_wave_in test_drive_deck test_drive_backend test_sim_drive_contract)

run_thread() {
  configure build-tsan thread
  cmake --build build-tsan -j"$jobs" --target "${thread_tests[@]}"
  # Executables left unbuilt register one placeholder test named <target>_NOT_BUILT.
  # Qt is not instrumented: what happens inside it alone (its event queue, its allocations)
  # is no report of ours.
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$suppressions/tsan.supp \
    bash scripts/with-test-services.sh ctest --test-dir build-tsan --output-on-failure -j"$jobs" -E '_NOT_BUILT$'
}

"run_$sanitizer"
