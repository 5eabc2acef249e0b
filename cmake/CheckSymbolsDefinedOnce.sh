#!/bin/sh
# Fails when two of the project's libraries define one global symbol: the linker quietly takes
# whichever library it meets first, so code built against the other one's declaration would
# run the wrong function or read another layout. Usage: CheckSymbolsDefinedOnce.sh NM LIB...
nm_tool=$1
shift
for library in "$@"; do
  symbols=$("$nm_tool" --defined-only -g "$library") || exit 2
  printf '%s\n' "$symbols" |
    awk -v library="$(basename "$library")" 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3, library }' |
    sort -u
done | awk '
  { libraries[$1] = libraries[$1] " " $2; count[$1]++ }
  END {
    found = 0
    for (s in count) if (count[s] > 1) { print s " is defined in" libraries[s]; found = 1 }
    exit found
  }'
