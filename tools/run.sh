#!/usr/bin/env bash
# Installs what is missing, builds korvane optimised and starts it; files named are imported.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target korvane
exec build/release/korvane "$@"
