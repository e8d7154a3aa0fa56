#!/usr/bin/env bash
# Compares what two builds of the XML conversions write, byte for byte: builds bench_xml of an
# older commit (with this tree's bench driver, so both read the same options) in a temporary
# folder, generates the benchmark's inputs in several forms (the three XML文字コード, the three
# storage modes, many groups, values with every special character, groups that fault, broken
# documents and files), and runs the CII-to-XML and XML-to-CII conversions of both builds on them.
# Every document, every CII file, the list of files and the error log must be the same.
#
#   scripts/compare-xml-output.sh [COMMIT] [SIZE]
#
# COMMIT: the older build (default 8881d8b, the XML conversions before the work on their speed);
# SIZE: of the large inputs (default 20M). The newer build is this tree's, in ${EDI_BUILD_DIR:-build} (built if needed).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
commit=${1:-8881d8b}
size=${2:-20M}
build=${EDI_BUILD_DIR:-build}
jobs=${EDI_JOBS:-6}

work=$(mktemp -d /tmp/edi-compare-xml.XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "== building $(git rev-parse --short "$commit") in $work/old"
mkdir -p "$work/old/src"
git archive "$commit" | tar -x -C "$work/old/src"
cp bench/CMakeLists.txt bench/bench_xml.cpp bench/xml_sax_parse.cpp bench/BenchBase.h bench/BenchProcess.h \
  bench/EncoderBenchInput.h bench/TreeCompat.h "$work/old/src/bench/"
cmake -S "$work/old/src" -B "$work/old/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/old/cmake.log" 2>&1 ||
  { cat "$work/old/cmake.log"; exit 1; }
ninja -C "$work/old/build" -j"$jobs" bench_xml >"$work/old/build.log" 2>&1 || { tail -50 "$work/old/build.log"; exit 1; }
echo "== building this tree in $build"
ninja -C "$build" -j"$jobs" bench_xml >/dev/null
old=$work/old/build/bench/bench_xml
new=$root/$build/bench/bench_xml

differences=0
compare_folders() {  # name, folder of the old run, folder of the new run
  if ! diff -r "$2" "$3" >/dev/null; then
    echo "  DIFFERENT: $1"
    diff -rq "$2" "$3" | head -5 | sed 's/^/    /'
    differences=$((differences + 1))
  fi
}

# Runs one step of both builds, each into a fresh folder of its own.
both() {  # name, step, input, output file name, options...
  local name=$1 step=$2 input=$3 output=$4
  shift 4
  for side in old new; do
    local bin=$old
    [ $side = new ] && bin=$new
    rm -rf "$work/$side.out" && mkdir -p "$work/$side.out"
    "$bin" --run "$step" "$input" "$work/$side.out/$output" "$@" >"$work/$side.out/stdout" 2>&1 || true
  done
  compare_folders "$name" "$work/old.out" "$work/new.out"
  summary "$name" "$work/new.out"
}

# What a step left, so that the coverage of the forms can be seen: files and error-log lines.
summary() {  # name, folder
  local files log=""
  files=$(find "$2" -name '*.XML' -o -name '*.CII' | wc -l)
  [ -f "$2/ERR.LOG" ] && log=$(tr -s '\r\n' ' ' <"$2/ERR.LOG" | cut -c1-80)
  echo "  $1: $files files${log:+, error log: $log}"
}

# XML to CII over every document of a folder, one after the other into one CII file, as a run
# of several documents does.
documents_to_cii() {  # name, folder of documents, options...
  local name=$1 docs=$2
  shift 2
  for side in old new; do
    local bin=$old
    [ $side = new ] && bin=$new
    rm -rf "$work/$side.back" && mkdir -p "$work/$side.back"
    for doc in "$docs"/*.XML; do
      "$bin" --run xml2cii "$doc" "$work/$side.back/back.CII" "$@" >>"$work/$side.back/stdout" 2>&1 || true
    done
  done
  compare_folders "$name" "$work/old.back" "$work/new.back"
  summary "$name" "$work/new.back"
}

cases=0
run_case() {  # name, size, options...
  local name=$1 case_size=$2
  shift 2
  cases=$((cases + 1))
  echo "== $name"
  "$new" --generate "$case_size" "$work/in.CII" "$@"
  both "$name: CII to XML" cii2xml "$work/in.CII" out.XML "$@"
  rm -rf "$work/docs" && mkdir "$work/docs" && cp "$work/new.out/"*.XML "$work/docs/" 2>/dev/null || true
  documents_to_cii "$name: XML to CII" "$work/docs" "$@"
  # A file cut inside its last message: the last group gets no document.
  local bytes
  bytes=$(stat -c %s "$work/in.CII")
  head -c $((bytes - 300)) "$work/in.CII" >"$work/cut.CII"
  both "$name: CII cut short" cii2xml "$work/cut.CII" out.XML "$@"
  # Broken documents: cut short, bytes of no character at a chunk boundary, a control character,
  # a lead byte at the very end.
  local first=$work/docs/out0001.XML
  if [ -f "$first" ]; then
    bytes=$(stat -c %s "$first")
    head -c $((bytes / 2)) "$first" >"$work/half.XML"
    both "$name: document cut short" xml2cii "$work/half.XML" back.CII "$@"
    { head -c 65535 "$first"; printf '\x85\x40'; tail -c +65536 "$first"; } >"$work/bad.XML"
    both "$name: document with bytes of no character" xml2cii "$work/bad.XML" back.CII "$@"
    sed '0,/<JP00001>/s//<JP00001>\x01/' "$first" >"$work/ctrl.XML"
    both "$name: document with a control character" xml2cii "$work/ctrl.XML" back.CII "$@"
    { cat "$first"; printf '\x82'; } >"$work/lead.XML"
    both "$name: document ending in a lead byte" xml2cii "$work/lead.XML" back.CII "$@"
  fi
}

run_case "Shift_JIS, mode M, plain" "$size"
run_case "Shift_JIS, mode M, mixed, 7 groups, faults" "$size" --content mixed --groups 7 --faults
run_case "UTF-16, mode M, mixed, 7 groups, faults" 4M --charset U --content mixed --groups 7 --faults
run_case "ISO-2022-JP, mode M, mixed, 7 groups, faults" 4M --charset S --content mixed --groups 7 --faults
run_case "Shift_JIS, mode S, mixed, 3 groups" 4M --storage S --content mixed --groups 3
run_case "Shift_JIS, mode space, mixed, 3 groups, faults" 4M --storage space --content mixed --groups 3 --faults
run_case "UTF-16, mode S, plain" 2M --charset U --storage S

if [ "$differences" -eq 0 ]; then
  echo "all outputs the same ($cases input forms)"
else
  echo "$differences outputs differ"
  exit 1
fi
