#!/usr/bin/env bash
# Counts the instructions of one full-screen flush under callgrind, one run per case, and prints
# them beside the cells that changed and the console calls and characters the flush sent.
#
# Usage: bench/run_benchmarks.sh [build directory of the host-release preset]
set -euo pipefail

build_dir=${1:-build/host-release}
bench=$build_dir/bench/ScreenFlushBench
if [[ ! -x $bench ]]; then
    echo "no $bench: cmake --preset host-release && cmake --build --preset host-release --target ScreenFlushBench" >&2
    exit 1
fi
if ! command -v valgrind > /dev/null; then
    echo "valgrind is needed (Debian package valgrind)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-10s %14s %8s %8s %10s\n' case instructions cells calls characters
for case in full one-cell no-change; do
    # Collection is off at the start; the program switches it on around the flush alone.
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$work/$case.out" \
        "$bench" "$case" > "$work/$case.txt" 2> "$work/$case.log" || {
        cat "$work/$case.log" >&2
        exit 1
    }
    instructions=$(awk '/^summary:/ { print $2 }' "$work/$case.out")
    read -r cells calls characters < "$work/$case.txt"
    printf '%-10s %14s %8s %8s %10s\n' "$case" "$instructions" "$cells" "$calls" "$characters"
done
