#!/usr/bin/env bash
# Installs what is missing, builds korvane with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. Tests that draw get a virtual X display with Mesa's software OpenGL;
# widget tests without GL run on Qt's offscreen platform. Last, the tests that start threads
# run once more in a ThreadSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage says how long it took, on the wall and on the processors, so that a slow stage on a
# small machine shows where the time goes.
stage() {
  local name=$1 TIMEFORMAT
  shift
  TIMEFORMAT="stage ${name}: %0R s wall, %0U s user, %0S s system"
  time "$@"
}

stage deps tools/deps.sh
# Everything the tests need is installed now: a test that still finds a tool, a data package, a
# locale or the display missing fails instead of skipping (tests/common/MissingTool.h).
export CI="${CI:-true}"
# No korvane window of a test asks the maker's version service at start.
export KORVANE_NO_UPDATE_CHECK=1
# Paths relative to the checkout, so that another clone of the project hits the same cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset test >/dev/null
stage build cmake --build --preset test

export LIBGL_ALWAYS_SOFTWARE=1
# Every processor runs a test: Mesa's software renderer draws each test's frames on one thread
# instead of starting one per processor, whose hand-offs cost a fifth more processor time.
export LP_NUM_THREADS=1
# One test more than there are processors: a test that waits (for a server's deadline, a window,
# a camera flight) leaves its processor to the extra one instead of idle.
jobs=$(($(nproc) + 1))
# A display number of its own: two test runs on one machine that both start at :99 can race
# for it, and the second loses its display when the first one's server ends.
# -noreset: by default the server resets whenever its last client leaves, and a test that connects
# in that moment is refused (a test that only checks the display is reachable can be that last
# client, right before its own GL context connects).
stage tests xvfb-run -a -n $((100 + RANDOM % 800)) -s "-noreset -screen 0 1280x1024x24" \
  ctest --preset test -j "$jobs"

# Every file reader's fuzz target, replayed on its seed corpus and a fixed set of inputs.
stage fuzz-replay tools/fuzz.sh --replay

# The tests that start threads (label `threads`), once more with ThreadSanitizer: a data race
# corrupts a part or a file only now and then, which the runs above do not show.
cmake --preset tsan >/dev/null
stage tsan-build cmake --build --preset tsan
stage tsan-tests ctest --preset tsan -j "$jobs"
