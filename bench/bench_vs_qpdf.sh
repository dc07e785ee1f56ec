#!/usr/bin/env bash
# Times sealdoc-cli against qpdf encrypting the same inputs, with ../shared/tools/bench-vs-qpdf:
# the tool's large file (many pages made from the corpus; qpdf shares their repeated parts, so
# it comes out near 3 MB), an image-heavy file of about 60 MB (2000 pages and 56 image streams
# of 1 MB, made by make_large_pdf) and a batch of 300 small files, one file at a time, then the
# batch again with two files in parallel. Prints wall time, throughput, peak memory and the
# ratio of both tools.
#
# Usage: bench/bench_vs_qpdf.sh [BUILD_DIR] [bench-vs-qpdf options, e.g. --level aes-256]
# BUILD_DIR defaults to build/; the workloads are made once and kept in BUILD_DIR/bench-workloads.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    build="$(cd "$1" && pwd)"
    shift
fi
shared="${SEALDOC_SHARED_DIR:-$root/../shared}"
tool="$shared/tools/bench-vs-qpdf"
cli="$build/bin/sealdoc-cli"
if [ ! -x "$cli" ]; then
    echo "bench_vs_qpdf: $cli is missing; build first (scripts/test or cmake --build)" >&2
    exit 2
fi
# make_large_pdf is one of the benchmark programs, built only when asked for.
if [ ! -x "$build/bin/make_large_pdf" ]; then
    echo "bench_vs_qpdf: $build/bin/make_large_pdf is missing; configure the build with" \
        "-DSEALDOC_BENCH=ON and build again" >&2
    exit 2
fi

workloads="$build/bench-workloads"
if [ ! -f "$workloads/large/large.pdf" ] || [ "$(find "$workloads/many" -name '*.pdf' 2>/dev/null | wc -l)" -lt 300 ]; then
    rm -rf "$workloads"
    "$tool" --make-workloads "$workloads"
fi

images="$workloads/images/images.pdf"
if [ ! -f "$images" ]; then
    mkdir -p "$(dirname "$images")"
    "$build/bin/make_large_pdf" "$images" 2000 56
fi

echo "== one large file, --jobs 1"
"$tool" --cli "$cli" "$@" "$workloads/large/large.pdf"
echo
echo "== one image-heavy file, --jobs 1"
"$tool" --cli "$cli" "$@" "$images"
echo
echo "== 300 small files, --jobs 1"
"$tool" --cli "$cli" "$@" "$workloads/many"
echo
echo "== 300 small files, --jobs 2"
"$tool" --cli "$cli" --jobs 2 "$@" "$workloads/many"
