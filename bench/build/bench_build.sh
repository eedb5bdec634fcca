#!/usr/bin/env bash
# Processor time of a clean build: clones two commits of this repository into fresh folders,
# configures and builds each from nothing, with no compiler cache or launcher, and prints the
# user and system time of `cmake --build` for each and their ratio.
#
#   bench/build/bench_build.sh [NEW [OLD]]
#     NEW   the commit to measure (HEAD by default)
#     OLD   the commit to compare with (10053cf by default, the tree before the lighter build)
#   BENCH_JOBS   build jobs (8 by default); BENCH_RUNS   builds of each commit, alternated (1)
#   BENCH_DIR    where the clones go (a new temporary folder by default; removed at the end)
#
# Processor time is what counts: the machine may be shared, so the wall time and the load
# (uptime) before and after every build are printed beside it.
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
new="${1:-HEAD}"
old="${2:-10053cf}"
jobs="${BENCH_JOBS:-8}"
runs="${BENCH_RUNS:-1}"
for v in "$jobs" "$runs"; do
  [[ "$v" =~ ^[1-9][0-9]*$ ]] || { echo "bench_build: BENCH_JOBS and BENCH_RUNS must be positive numbers" >&2; exit 2; }
done
command -v /usr/bin/time >/dev/null || { echo "bench_build: /usr/bin/time is missing (Debian package time)" >&2; exit 2; }
new_sha="$(git -C "$repo" rev-parse --verify "$new^{commit}")"
old_sha="$(git -C "$repo" rev-parse --verify "$old^{commit}")"

if [ -n "${BENCH_DIR:-}" ]; then
  work="$BENCH_DIR"
  mkdir -p "$work"
  keep=1
else
  work="$(mktemp -d)"
  keep=0
fi
cleanup() { [ "$keep" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

# No compiler cache of any kind: no launcher from the environment, no ccache disguised as the
# compiler on PATH, and ccache told to stay out should anything still call it.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER CC CXX
export CCACHE_DISABLE=1
PATH="$(printf '%s' "$PATH" | tr ':' '\n' | grep -v ccache | paste -sd: -)"
export PATH

# clean_build NAME SHA RUN: prints "user system wall" of the build of a fresh clone.
clean_build() {
  local name="$1" sha="$2" run="$3"
  local dir="$work/$name-$run"
  rm -rf "$dir"
  git clone -q --no-checkout "$repo" "$dir"
  git -C "$dir" checkout -q "$sha"
  cmake -S "$dir" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= >"$dir/configure.log" 2>&1 \
    || { cat "$dir/configure.log" >&2; echo "bench_build: configure of $name failed" >&2; return 1; }
  if grep -E '^CMAKE_(C|CXX)_COMPILER_LAUNCHER:[A-Z]*=.+' "$dir/build/CMakeCache.txt" >&2; then
    echo "bench_build: a compiler launcher is set" >&2
    return 1
  fi
  local compiler
  compiler="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/build/CMakeCache.txt")"
  if [[ "$(readlink -f "$(command -v "$compiler")")" == *ccache* ]]; then
    echo "bench_build: the compiler $compiler is ccache" >&2
    return 1
  fi
  echo "  load before: $(uptime)" >&2
  /usr/bin/time -o "$dir/time" -f "%U %S %e" cmake --build "$dir/build" -j "$jobs" >"$dir/build.log" 2>&1 \
    || { tail -n 40 "$dir/build.log" >&2; echo "bench_build: the build of $name failed" >&2; return 1; }
  echo "  load after:  $(uptime)" >&2
  cat "$dir/time"
  rm -rf "$dir"
}

echo "clean Release builds, cmake --build -j $jobs, no compiler cache; $runs run(s) each, alternated"
echo "new: $new_sha"
echo "old: $old_sha"
new_sums=()
old_sums=()
for run in $(seq "$runs"); do
  for which in old new; do
    if [ "$which" = old ]; then sha="$old_sha"; else sha="$new_sha"; fi
    echo "run $run, $which:" >&2
    times="$(clean_build "$which" "$sha" "$run")" || exit 1
    read -r user sys wall <<<"$times"
    sum="$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.1f", u + s }')"
    printf '  %s run %d: user %.1f s + system %.1f s = %s s processor time, %.1f s wall\n' \
      "$which" "$run" "$user" "$sys" "$sum" "$wall"
    if [ "$which" = old ]; then old_sums+=("$sum"); else new_sums+=("$sum"); fi
  done
done

range() { printf '%s\n' "$@" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1; t += $1 } END { printf "%.1f..%.1f s (mean %.1f s)", lo, hi, t / NR }'; }
echo "old: $(range "${old_sums[@]}")"
echo "new: $(range "${new_sums[@]}")"
awk -v o="$(printf '%s\n' "${old_sums[@]}" | awk '{t += $1} END {print t / NR}')" \
    -v n="$(printf '%s\n' "${new_sums[@]}" | awk '{t += $1} END {print t / NR}')" \
    'BEGIN { printf "new / old processor time: %.2f\n", n / o }'
