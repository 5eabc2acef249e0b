#!/usr/bin/env bash
# Times the mesh loader from selecting a 10,000,000-facet binary STL to the first frame of its
# preview, beside `f3d --output` rendering the same file to an image, several rounds in turn.
#
#   tools/meshloader_first_frame.sh [ROUNDS] [FACETS]    (from the project root; builds build/release)
set -euo pipefail
rounds=${1:-3}
facets=${2:-10000000}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset release >/dev/null
cmake --build build/release --target meshloader_first_frame -j4 >/dev/null
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/parts"
file=$folder/parts/strip.stl
build/release/bench/meshloader_first_frame --write "$facets" "$file"
echo "file: $file ($(stat -c %s "$file") bytes); load: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 1; round <= rounds; ++round)); do
  frame=$(XDG_CONFIG_HOME=$folder LIBGL_ALWAYS_SOFTWARE=1 \
          xvfb-run -a -s "-screen 0 1280x1024x24" build/release/bench/meshloader_first_frame "$file")
  LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
    /usr/bin/time -f "%e" -o "$folder/time" f3d --output "$folder/f3d.png" "$file" >/dev/null 2>&1
  f3d=$(cat "$folder/time")
  awk -v r="$round" -v k="$frame" -v f="$f3d" \
      'BEGIN { printf "round %d  select to first frame %.2f s | f3d --output %.2f s | %.2fx\n", r, k, f, k / f }'
done
