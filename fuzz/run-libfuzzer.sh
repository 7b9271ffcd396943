#!/bin/sh
# Builds the fuzz targets as libFuzzer programs with clang (address and
# undefined-behaviour sanitizers) in build/libfuzzer and runs each one for a
# while. New inputs go to build/libfuzzer/corpus/<target>; the committed
# seeds are only read. Crash files land in build/libfuzzer/findings/.
#
#   fuzz/run-libfuzzer.sh [-h|--help] [seconds per target] [target...]
#
# Targets are the names of fuzz/<target>_fuzz.cpp (default: all of them).
# Needs clang++ and its fuzzer runtime (Debian: clang, libclang-rt-<n>-dev).
# KORVEL_JOBS sets the build's job count (default 8).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/libfuzzer
case "${1-}" in
  -h|--help) sed -n '2,/^set -eu/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
  -*) echo "run-libfuzzer: unknown option $1 (--help lists them)" >&2; exit 2 ;;
esac
seconds=${1:-60}
case "$seconds" in
  ''|*[!0-9]*) echo "run-libfuzzer: seconds must be a number, not $seconds" >&2; exit 2 ;;
esac
[ $# -gt 0 ] && shift
for t in "$@"; do
  [ -f "$root/fuzz/${t}_fuzz.cpp" ] || { echo "run-libfuzzer: no fuzz target $t" >&2; exit 2; }
done
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DKORVEL_LIBFUZZER=ON -DKORVEL_BUILD_BENCH=OFF >/dev/null

targets=${*:-$(cd "$root/fuzz" && ls -- *_fuzz.cpp | sed 's/_fuzz\.cpp$//')}
for t in $targets; do
  cmake --build "$build" -j "${KORVEL_JOBS:-8}" --target "korvel_fuzz_$t"
done

mkdir -p "$build/findings"
status=0
for t in $targets; do
  mkdir -p "$build/corpus/$t"
  echo "== $t ($seconds s)"
  (cd "$build/findings" && "$build/fuzz/korvel_fuzz_$t" -max_total_time="$seconds" -max_len=4096 \
     -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
     "$build/corpus/$t" "$root/fuzz/corpus/$t") || status=1
done
exit $status
