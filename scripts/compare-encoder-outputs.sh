#!/usr/bin/env bash
# Compares the encoder's outputs of this tree with those of an older commit, byte for byte, on the
# benchmark's generated files and a set of mixed and failing files (bench/encoder_outputs.cpp).
# The older commit is exported into a temporary folder and built there with this tree's
# bench/ folder (encoder_outputs.cpp, its input generator and the build file).
#
#   scripts/compare-encoder-outputs.sh [COMMIT] [SIZE]
#
# COMMIT defaults to 1c78d36 (the encoder before the work on its speed); SIZE is that of the
# benchmark file (default 100M). Exit 0 when every output is identical.
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:-1c78d36}
size=${2:-100M}
dir=${EDI_BUILD_DIR:-build}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/compare-encoder.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$tmp/old"
git archive "$base" | tar -x -C "$tmp/old"
cp bench/* "$tmp/old/bench/"
cmake -S "$tmp/old" -B "$tmp/old/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEDI_BUILD_UI=OFF >/dev/null
ninja -C "$tmp/old/build" -j"${EDI_JOBS:-6}" encoder_outputs >/dev/null
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$dir" -j"${EDI_JOBS:-6}" encoder_outputs >/dev/null

echo "== $base"
"$tmp/old/build/bench/encoder_outputs" "$tmp/out-old" "$size"
echo "== this tree"
"$dir/bench/encoder_outputs" "$tmp/out-new" "$size"
if diff -r "$tmp/out-old" "$tmp/out-new"; then
  echo "identical: $(ls "$tmp/out-new" | wc -l) files, $(du -sh "$tmp/out-new" | cut -f1)"
else
  echo "the outputs differ" >&2
  exit 1
fi
