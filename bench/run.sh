#!/bin/sh
# make bench: builds the benchmark's helper beside leaf, then runs the rows.
#   sh bench/run.sh BUILD_DIR [--quick] [--size SIZE] [--rounds N] [--only TEXT]
#                   [--pending] [--table PATH]
set -eu
if [ $# -lt 1 ]; then
  echo "usage: sh bench/run.sh BUILD_DIR [--quick] [--size SIZE] [--rounds N]" \
    "[--only TEXT] [--pending] [--table PATH]" >&2
  exit 2
fi
build=$1
shift
bench=$(cd "$(dirname "$0")" && pwd)

# less is a peer only: the rows that need it say so when it is missing.
for tool in python3 sh cat tail head grep; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "bench: $tool is missing" >&2
    exit 1
  fi
done

helper=$build/bench/benchtool
if [ ! -x "$helper" ] || [ "$bench/benchtool.cpp" -nt "$helper" ]; then
  mkdir -p "$build/bench"
  ${CXX:-c++} -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror \
    -o "$helper" "$bench/benchtool.cpp"
fi

exec python3 "$bench/bench.py" "$build" "$helper" "$@"
