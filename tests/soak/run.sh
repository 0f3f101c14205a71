#!/bin/sh
# Builds leaf in LEAF_BUILD (when needed) and the long session in BUILD, and
# runs it: thousands of commands under valgrind and natively.
#   sh tests/soak/run.sh [LEAF_BUILD [BUILD]]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
leaf_build=${1:-build}
build=${2:-build-soak}

if ! command -v valgrind >/dev/null 2>&1; then
  if [ "$(id -u)" != 0 ]; then
    echo "leaf: the long session needs valgrind (apt-get install valgrind, as root)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update && apt-get install -y valgrind
fi

jobs=$(nproc 2>/dev/null || echo 2)
[ -f "$leaf_build/CMakeCache.txt" ] || cmake -S "$root" -B "$leaf_build" >/dev/null
cmake --build "$leaf_build" -j "$jobs" --target leaf
leaf=$(cd "$leaf_build" && pwd)/leaf
cmake -S "$root/tests/soak" -B "$build" -DLEAF_BINARY="$leaf" >/dev/null
cmake --build "$build" -j "$jobs"
"$build/soak_test"
