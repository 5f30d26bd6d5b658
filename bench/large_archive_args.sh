# Sourced by the benchmarks of one large archive, for what they share:
#   <build folder> [entries] [total uncompressed bytes]   sets $build, $entries, $total
# and $work, the scratch folder: BENCH_WORK when set (kept, and an archive made there
# before is reused), otherwise a fresh folder removed on exit.
build=$(realpath "$1")
entries=${2:-10000}
total=${3:-$((1 << 30))}
if [[ -n "${BENCH_WORK:-}" ]]; then
  work=$BENCH_WORK
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
