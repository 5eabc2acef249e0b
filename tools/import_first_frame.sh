#!/usr/bin/env bash
# Times the program from its start to the first frame showing a 2,000,000-facet binary STL
# named on its command line, beside `admesh -e` on the same file, several rounds in turn.
#
#   tools/import_first_frame.sh [ROUNDS]     (from the project root; builds build/release)
set -euo pipefail
rounds=${1:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset release >/dev/null
cmake --build build/release --target import_first_frame korvane_stl_load -j4 >/dev/null
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
file=$folder/sphere_binary.stl
build/release/bench/korvane_stl_load --write-sphere "$file"
echo "file: $file ($(stat -c %s "$file") bytes); load: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 1; round <= rounds; ++round)); do
  frame=$(XDG_CONFIG_HOME=$folder LIBGL_ALWAYS_SOFTWARE=1 \
          xvfb-run -a -s "-screen 0 1280x1024x24" build/release/bench/import_first_frame "$file")
  /usr/bin/time -f "%e" -o "$folder/time" admesh -e "$file" >/dev/null
  admesh=$(cat "$folder/time")
  awk -v r="$round" -v k="$frame" -v a="$admesh" \
      'BEGIN { printf "round %d  start to first frame %.2f s | admesh -e %.2f s | %.2fx\n", r, k, a, k / a }'
done
