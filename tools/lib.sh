# shellcheck shell=bash
# Shared by tools/run and tools/test.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Build jobs: CANTORA_JOBS caps them on a shared machine; every core otherwise.
JOBS="${CANTORA_JOBS:-$(nproc 2>/dev/null || echo 2)}"
if ! [[ "$JOBS" =~ ^[1-9][0-9]*$ ]]; then
  echo "CANTORA_JOBS must be a positive number, not '$JOBS'" >&2
  exit 2
fi

# configure BUILD_DIR [extra cmake args...]
# The build type is BUILD_TYPE when set, Release otherwise.
configure() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" "$@" >/dev/null
}

# build BUILD_DIR [target...]: the given targets, or everything.
build() {
  local dir="$1"; shift
  local targets=()
  if [ $# -gt 0 ]; then targets=(--target "$@"); fi
  cmake --build "$dir" -j "$JOBS" "${targets[@]}"
}

# configure_and_build BUILD_DIR [extra cmake args...]: everything.
configure_and_build() {
  local dir="$1"; shift
  configure "$dir" "$@"
  build "$dir"
}
