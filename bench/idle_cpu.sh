#!/usr/bin/env bash
# Idle CPU of the program with one part loaded: starts korvane (release build) on a virtual
# display with an STL file on its command line (by default the 2,000,000-facet sphere that
# bench/compare_admesh.sh uses), samples the process's CPU time (all threads) every second, and
# once the import is over (the first second below half a core) skips one more second and prints
# the mean over the next SECONDS seconds, in percent of one core. The goal is below 2 %.
#
#   bench/idle_cpu.sh [SECONDS] [FILE.stl]      (from the project root; builds build/release)
set -euo pipefail
seconds=${1:-10}
file=${2:-}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset release >/dev/null
cmake --build build/release --target korvane korvane_stl_load -j4 >/dev/null
folder=$(mktemp -d)
runner=
program=
cleanup() {
  # SIGTERM closes the window as the user would; a question left open is not waited for.
  if [ -n "$program" ] && kill -0 "$program" 2>/dev/null; then
    kill -TERM "$program" 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$program" 2>/dev/null || break; sleep 0.5; done
    kill -KILL "$program" 2>/dev/null || true
  fi
  [ -n "$runner" ] && wait "$runner" 2>/dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT
if [ -z "$file" ]; then
  file=$folder/sphere_binary.stl
  build/release/bench/korvane_stl_load --write-sphere "$file"
fi
echo "file: $file ($(stat -c %s "$file") bytes); load: $(cut -d' ' -f1-3 /proc/loadavg)"
XDG_CONFIG_HOME=$folder LIBGL_ALWAYS_SOFTWARE=1 \
  xvfb-run -a -s "-screen 0 1280x1024x24" build/release/korvane "$file" >"$folder/log" 2>&1 &
runner=$!
for _ in $(seq 1 100); do
  program=$(pgrep -P "$runner" -x korvane || true)
  [ -n "$program" ] && break
  sleep 0.1
done
[ -n "$program" ] || { echo "korvane did not start" >&2; cat "$folder/log" >&2; exit 1; }
tick=$(getconf CLK_TCK)
# The CPU time of the process in clock ticks: user and system, fields 14 and 15.
cputime() { awk '{ print $14 + $15 }' "/proc/$program/stat"; }
last=$(cputime)
started=$(date +%s.%N)
loaded=
for second in $(seq 1 120); do
  sleep 1
  now=$(cputime)
  used=$((now - last))
  last=$now
  if [ $((used * 2)) -lt "$tick" ]; then
    loaded=$second
    break
  fi
done
[ -n "$loaded" ] || { echo "the import did not end within 120 s" >&2; exit 1; }
echo "import over after about $loaded s ($(awk -v s="$started" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - s }') s since the start)"
sleep 1
before=$(cputime)
sleep "$seconds"
after=$(cputime)
awk -v used=$((after - before)) -v tick="$tick" -v s="$seconds" \
    'BEGIN { printf "idle CPU over %d s: %.2f %% of one core\n", s, 100 * used / tick / s }'
