#!/bin/sh
# Builds the fuzz targets in BUILD and runs each for SECONDS seconds, from
# the seed corpus under tests/fuzz/corpus/ and what earlier runs in BUILD
# found. A finding stops the run with a failure; its input is saved as
# BUILD/findings/TARGET-crash-... (or -timeout-, -oom-, -leak-) and can be
# replayed with: BUILD/fuzz_TARGET FILE
#   sh tests/fuzz/run.sh [BUILD [SECONDS [TARGET...]]]
set -eu
build=${1:-build-fuzz}
seconds=${2:-30}
[ $# -gt 2 ] && shift 2 || set --
targets=${*:-"pattern display_line arguments keys"}
here=$(cd "$(dirname "$0")" && pwd)

# clang with libFuzzer's runtime, installed only when missing.
missing=""
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "leaf: fuzzing needs these packages:$missing (apt-get install$missing, as root)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update && apt-get install -y $missing
fi

mkdir -p "$build"
build=$(cd "$build" && pwd)  # the arguments target works in a directory of its own
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

mkdir -p "$build/findings"
status=0
for target in $targets; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  dict=""
  [ -f "$here/$target.dict" ] && dict="-dict=$here/$target.dict"
  echo "== fuzz_$target for ${seconds}s"
  # New inputs go to the first directory (the build's), the seeds are only read.
  # shellcheck disable=SC2086
  if ! "$build/fuzz_$target" $dict -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
      "$corpus" "$here/corpus/$target" 2>"$build/fuzz_$target.log"; then
    tail -n 60 "$build/fuzz_$target.log" >&2
    echo "leaf: fuzz_$target found a fault; the input is in $build/findings/" >&2
    status=1
  else
    grep -E "^(stat::number_of_executed_units|stat::new_units_added|Done )" "$build/fuzz_$target.log" || true
  fi
done
exit $status
