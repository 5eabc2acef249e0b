#!/usr/bin/env bash
# Times korvane's binary STL load (vertices merged, edges and faces built) beside `admesh -e`
# (which matches edges only) on the same 2,000,000-facet sphere, with /usr/bin/time, several
# rounds in turn; the ratio of each round is printed. Both come from tools/deps.sh.
#
#   bench/compare_admesh.sh [ROUNDS] [ascii]   (from the project root; builds build/release)
#
# With "ascii" both read an ASCII copy of the sphere (written by `admesh -a`) instead.
#
# KORVANE_LOADER names another korvane_stl_load to time (an older build, say); several, separated
# by spaces, are timed in turn within each round, each beside its own admesh run. The user and
# system times are those of all the loader's threads.
set -euo pipefail
rounds=${1:-3}
format=${2:-binary}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset release >/dev/null
cmake --build build/release --target korvane_stl_load >/dev/null
loaders=${KORVANE_LOADER:-build/release/bench/korvane_stl_load}
loader=${loaders%% *}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
file=$folder/sphere_binary.stl
"$loader" --write-sphere "$file"
if [ "$format" = ascii ]; then
  admesh -a "$folder/sphere_ascii.stl" "$file" >/dev/null
  file=$folder/sphere_ascii.stl
fi
echo "file: $file ($(stat -c %s "$file") bytes); load: $(cut -d' ' -f1-3 /proc/loadavg)"
measure() {  # prints "wall user sys maxrss_KiB"
  /usr/bin/time -f "%e %U %S %M" -o "$folder/time" "$@" >/dev/null
  cat "$folder/time"
}
for ((round = 1; round <= rounds; ++round)); do
  for loader in $loaders; do
    read -r kw ku ks km < <(measure "$loader" "$file")
    read -r aw au as am < <(measure admesh -e "$file")
    awk -v r="$round" -v name="$loader" \
        -v load="$(cut -d' ' -f1 /proc/loadavg)" -v kw="$kw" -v ku="$ku" -v ks="$ks" -v km="$km" \
        -v aw="$aw" -v au="$au" -v as="$as" -v am="$am" 'BEGIN {
      printf "round %d  load %s  %s %.2f s (user %.2f sys %.2f) %.0f MiB | admesh -e %.2f s (user %.2f sys %.2f) %.0f MiB | time %.2fx cpu %.2fx memory %.3fx\n",
        r, load, name, kw, ku, ks, km / 1024, aw, au, as, am / 1024, kw / aw, (ku + ks) / (au + as), km / am }'
  done
done
