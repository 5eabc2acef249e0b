#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz/*_fuzz.cpp) with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, and runs each for the given number of seconds
# (default 10) on its committed seed corpus tests/fuzz/corpus/<Name>/. New inputs go to
# build/fuzz/corpus/<Name>/, crashes to build/fuzz/artifacts/; a crash fails the script.
# "tools/fuzz.sh --replay" is the repeatable form the test script runs: the seed corpus and a
# fixed number of inputs from a fixed random seed, so the outcome is the same on every run.
# "tools/fuzz.sh SECONDS NAME..." fuzzes only the named targets (e.g. PLYReader). Timed runs go
# side by side, FUZZ_JOBS targets at once (default: one per processor), the replay as well.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--replay" ]; then
  limits=(-seed=1 -runs=3000)
else
  limits=(-max_total_time="${1:-10}")
fi
# Each target has its own seed, corpus and log, so running several at once changes no outcome.
jobs="${FUZZ_JOBS:-$(nproc)}"
shift || true
tools/deps.sh
cmake -S . -B build/fuzz -G Ninja \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DKORVANE_FUZZ=ON >/dev/null
cmake --build build/fuzz --target fuzz_targets >/dev/null

mkdir -p build/fuzz/artifacts
sources=()
if [ $# -gt 0 ]; then
  for name in "$@"; do sources+=("tests/fuzz/${name}_fuzz.cpp"); done
else
  sources=(tests/fuzz/*_fuzz.cpp)
fi

# Runs one target; its verdict goes to build/fuzz/<target>.status.
fuzz_one() {
  local target name work log
  target="$(basename "$1" .cpp)"
  name="${target%_fuzz}"
  work="build/fuzz/corpus/$name"
  log="build/fuzz/$target.log"
  mkdir -p "$work"
  # lib3mf loses a 160-byte zip source for each package entry it opens (suppressed in
  # tests/LeakSuppressions.cpp). After every input that opens one, libFuzzer sees more mallocs
  # than frees, runs the input again and scans the whole heap, which finds only that loss: two
  # thirds of the 3MF target's time. Its leaks are looked for once, when the process ends, as in
  # every test program; a leak of the reader's own still fails the run there.
  local checks=()
  [ "$name" = 3MFReader ] && checks=(-detect_leaks=0)
  if build/fuzz/tests/fuzz/"$target" "${limits[@]}" "${checks[@]}" -timeout=10 \
      -artifact_prefix=build/fuzz/artifacts/"$target"- "$work" "tests/fuzz/corpus/$name" \
      >"$log" 2>&1; then
    echo ok >"build/fuzz/$target.status"
  else
    echo failed >"build/fuzz/$target.status"
  fi
}

running=0
for source in "${sources[@]}"; do
  [ -f "$source" ] || { echo "fuzz: no target $source"; exit 1; }
  rm -f "build/fuzz/$(basename "$source" .cpp).status"
  fuzz_one "$source" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

status=0
for source in "${sources[@]}"; do
  target="$(basename "$source" .cpp)"
  log="build/fuzz/$target.log"
  if [ "$(cat "build/fuzz/$target.status" 2>/dev/null)" = ok ]; then
    echo "fuzz: $target: $(grep -E '^Done [0-9]+ runs' "$log" || echo 'done')" \
      "$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1)"
  else
    echo "fuzz: $target FAILED, see $log"
    tail -n 40 "$log"
    status=1
  fi
done
exit "$status"
