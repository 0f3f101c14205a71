#!/bin/sh
# What drawing the matches of the last pattern costs the rows of a screenful:
# builds bench/rows_bench.cpp against the library of a build of leaf, then
# runs it, the rows going to /dev/null and the table to standard error.
#   sh bench/rows.sh BUILD_DIR [ROUNDS]
set -eu
if [ $# -lt 1 ]; then
  echo "usage: sh bench/rows.sh BUILD_DIR [ROUNDS]" >&2
  exit 2
fi
build=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
library=$build/libleafcore.a
if [ ! -f "$library" ]; then
  echo "bench: no $library; build leaf first (make build)" >&2
  exit 1
fi
helper=$build/bench/rows_bench
if [ ! -x "$helper" ] || [ "$here/rows_bench.cpp" -nt "$helper" ] || [ "$library" -nt "$helper" ]; then
  mkdir -p "$build/bench"
  # shellcheck disable=SC2046
  ${CXX:-c++} -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -I"$root/src" \
    -o "$helper" "$here/rows_bench.cpp" "$library" $(pkg-config --libs libutf8proc libhwy)
fi
exec "$helper" "$@" >/dev/null
