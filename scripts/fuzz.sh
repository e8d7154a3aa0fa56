#!/usr/bin/env bash
# Builds the fuzz targets with clang (address and undefined-behaviour sanitizers, libFuzzer) in
# build-fuzz/ and runs each (the CII reader, XML-to-CII, the encoder on local files, the settings
# file reader) for a bounded time from the seeds in tests/data/xml/seeds/.
# Exits non-zero when a target finds a crash, a hang, a leak or a sanitizer report.
#   FUZZ_SECONDS=30 (per target), EDI_FUZZ_BUILD_DIR=build-fuzz, FUZZ_JOBS=4 (build)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${EDI_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-30}
jobs=${FUZZ_JOBS:-4}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEDI_BUILD_FUZZ=ON -DEDI_BUILD_UI=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$dir" --target fuzz_cii_reader fuzz_xml_to_cii fuzz_encoder fuzz_settings -j"$jobs"

status=0
for target in fuzz_cii_reader fuzz_xml_to_cii fuzz_encoder fuzz_settings; do
  work="$dir/fuzz-work/$target"
  mkdir -p "$work/corpus" "$work/artifacts"
  seeds="tests/data/xml/seeds/${target#fuzz_}"
  echo "== $target for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds" 2>"$work/log.txt"; then
    echo "$target: finding (see $work/log.txt and $work/artifacts/)" >&2
    tail -40 "$work/log.txt" >&2
    status=1
  else
    grep -E "^Done|#[0-9]+.*DONE" "$work/log.txt" | tail -1 || true
  fi
done
exit $status
