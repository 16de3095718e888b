#!/usr/bin/env bash
# Counts instructions under callgrind, one run per case: of one full-screen flush, printed beside
# the cells that changed and the console calls and characters the flush sent; and of one build of
# the run-time tables, printed beside the pages and variables it built; and of one decode of the
# demo board's logo, printed beside its width, height and padded row length; and of the demo
# machine's boot path up to the first image it starts; and of setup on the demo machine: F2 to its
# first wait for a key and single keys, with the pool and the HII strings over ten visits; and of
# one key press on a value question of setup, printed beside the cells that changed and the calls
# and characters it sent; and of one character typed into setup's input pop-up, one move in an
# open ordered list and one refresh tick of an information text, printed the same way; and of the
# F10 boot menu opened once, and ten times with the pool and the HII strings.
#
# Usage: bench/run_benchmarks.sh [build directory of the host-release preset]
set -euo pipefail

build_dir=${1:-build/host-release}
bench=$build_dir/bench/ScreenFlushBench
tables_bench=$build_dir/bench/RuntimeTablesBench
jpeg_bench=$build_dir/bench/JpegDecoderBench
for program in "$bench" "$tables_bench" "$jpeg_bench" "$build_dir/bench/BootPathBench" \
    "$build_dir/bench/SetupBench" "$build_dir/bench/ValueKeysBench" \
    "$build_dir/bench/TextEntryBench" "$build_dir/bench/ListKeysBench" \
    "$build_dir/bench/WrapTextBench"; do
    if [[ ! -x $program ]]; then
        echo "no $program: cmake --preset host-release && cmake --build --preset host-release --target $(basename "$program")" >&2
        exit 1
    fi
done
if ! command -v valgrind > /dev/null; then
    echo "valgrind is needed (Debian package valgrind)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs one case under callgrind: `measure NAME PROGRAM [ARGUMENTS...]`. Collection is off at the
# start; each program switches it on around the work it measures alone. The program's output is
# left in $work/NAME.txt and its instruction count in $instructions; a failed run shows its log
# and ends the script.
measure() {
    local name=$1
    shift
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$work/$name.out" \
        "$@" > "$work/$name.txt" 2> "$work/$name.log" || {
        cat "$work/$name.log" >&2
        exit 1
    }
    instructions=$(awk '/^summary:/ { print $2 }' "$work/$name.out")
}

printf '%-10s %14s %8s %8s %10s\n' case instructions cells calls characters
for case in full one-cell no-change; do
    measure "$case" "$bench" "$case"
    read -r cells calls characters < "$work/$case.txt"
    printf '%-10s %14s %8s %8s %10s\n' "$case" "$instructions" "$cells" "$calls" "$characters"
done

echo
printf '%-10s %14s %8s %10s\n' case instructions pages variables
for case in bind ifr mixed; do
    measure "tables-$case" "$tables_bench" "$case"
    read -r pages variables < "$work/tables-$case.txt"
    printf '%-10s %14s %8s %10s\n' "$case" "$instructions" "$pages" "$variables"
done

# The demo board: the tables built with one form set installed at a time, then with all of them.
board_bench=$build_dir/bench/DemoBoardTablesBench
boardc=$build_dir/tools/boardc/boardc
"$boardc" --board "$(dirname "$0")/../boards/demo" --out "$work/demo"
echo
printf '%-14s %14s %8s %10s\n' "form set" instructions pages variables
for formset in Main Advanced Security Power Boot Exit PlatformInfo all; do
    measure "demo-$formset" "$board_bench" "$work/demo" "$formset"
    read -r pages variables < "$work/demo-$formset.txt"
    printf '%-14s %14s %8s %10s\n' "$formset" "$instructions" "$pages" "$variables"
done

# The demo board's logo (160 x 64, 4:2:0) converted by ConvertJpegToPixels, with the pool bytes
# at peak; bench/jpeg_benchmark.py measures the decoder against others.
echo
printf '%-10s %14s %8s %8s %10s %10s\n' picture instructions width height "row length" "pool peak"
measure "jpeg-logo" "$jpeg_bench" "$(dirname "$0")/../boards/demo/logo.jpg"
read -r width height row_length pool_peak _ < "$work/jpeg-logo.txt"
printf '%-10s %14s %8s %8s %10s %10s\n' logo "$instructions" "$width" "$height" "$row_length" \
    "$pool_peak"

# The demo machine booted with a time-out of 0: instructions from the driver's entry to the first
# StartImage, pool bytes live at the entry and at peak up to the start, variable writes per boot.
path_bench=$build_dir/bench/BootPathBench
echo
printf '%-10s %14s %12s %12s %8s %8s\n' boot instructions "pool entry" "pool peak" writes "nv writes"
measure "boot-path" "$path_bench"
read -r live peak writes nv_writes < "$work/boot-path.txt"
printf '%-10s %14s %12s %12s %8s %8s\n' demo "$instructions" "$live" "$peak" "$writes" "$nv_writes"

# Setup on the demo machine at 80 x 25: F2 to the page loop's first wait for a key, then single
# keys on the Advanced page, each to the next wait for a key, with the console calls and the
# characters they sent beside the cells that changed on the console.
setup_bench=$build_dir/bench/SetupBench
echo
printf '%-10s %14s %8s %10s %8s\n' setup instructions calls characters cells
for case in open down right enter escape; do
    measure "setup-$case" "$setup_bench" "$case"
    read -r calls characters cells < "$work/setup-$case.txt"
    printf '%-10s %14s %8s %10s %8s\n' "$case" "$instructions" "$calls" "$characters" "$cells"
done

# One wrap of a 4,000-character text into lines of 76 cells: wholly without glyphs, and mixed so
# that it makes many lines; the lines made beside the instructions.
wrap_bench=$build_dir/bench/WrapTextBench
echo
printf '%-10s %14s %8s\n' wrap instructions lines
for case in glyphless mixed; do
    measure "wrap-$case" "$wrap_bench" "$case"
    printf '%-10s %14s %8s\n' "$case" "$instructions" "$(cat "$work/wrap-$case.txt")"
done

# The pool: bytes live before F2 and on entering each of eleven visits, each visit left with F10,
# and the strings the HII database holds at the same moments.
echo
echo "pool before F2, then on entering each visit; below, the HII database's strings:"
"$setup_bench" pool

# One key press on a value question of the demo board's setup at 80 x 25, to the next wait for a
# key as the setup cases above: a digit typed into the boot time-out (the edit's first digit) and
# "+" on the month of the Main page's date. Cells that changed on the console, text-output calls
# of every kind, characters sent.
keys_bench=$build_dir/bench/ValueKeysBench
echo
printf '%-14s %14s %8s %8s %10s\n' key instructions cells calls characters
for case in numeric-digit date-plus; do
    measure "keys-$case" "$keys_bench" "$case"
    read -r cells calls characters < "$work/keys-$case.txt"
    printf '%-14s %14s %8s %8s %10s\n' "$case" "$instructions" "$cells" "$calls" "$characters"
done

# One event on a list question or a live text: "-" on the Boot page's class order with its list
# open (the picked entry moves down and the list is drawn again), and one timer tick on the
# form-callback driver's Sensors page (both readings refreshed through the driver's callback and
# the page drawn again). Same columns as the value keys.
lists_bench=$build_dir/bench/ListKeysBench
echo
printf '%-18s %14s %8s %8s %10s\n' event instructions cells calls characters
for case in ordered-list-move refresh-tick; do
    measure "lists-$case" "$lists_bench" "$case"
    read -r cells calls characters < "$work/lists-$case.txt"
    printf '%-18s %14s %8s %8s %10s\n' "$case" "$instructions" "$cells" "$calls" "$characters"
done

# One character typed into the input pop-up of the demo board's setup, from the key's push to the
# pop-up loop's next wait for a key: the plain pop-up of the asset tag and the masked one of the
# administrator password's new password. Cells that changed on the console, text-output calls of
# every kind, characters sent.
text_bench=$build_dir/bench/TextEntryBench
echo
printf '%-14s %14s %8s %8s %10s\n' key instructions cells calls characters
for case in string-char password-char; do
    measure "text-$case" "$text_bench" "$case"
    read -r cells calls characters < "$work/text-$case.txt"
    printf '%-14s %14s %8s %8s %10s\n' "$case" "$instructions" "$cells" "$calls" "$characters"
done

# The F10 boot menu on the scenarios' boot-menu machine at 80 x 25: F10 to the menu's first wait
# for a key, with the console calls and characters sent beside the cells that changed.
menu_bench=$build_dir/bench/BootMenuBench
if [[ -x $menu_bench ]]; then
    echo
    printf '%-10s %14s %8s %10s %8s\n' menu instructions calls characters cells
    measure "menu-open" "$menu_bench"
    read -r calls characters cells < "$work/menu-open.txt"
    printf '%-10s %14s %8s %10s %8s\n' open "$instructions" "$calls" "$characters" "$cells"

    # Ten visits of the menu, Down and Escape in each: the instructions of the second to the
    # tenth, the pool before the first and after each, and the HII database's strings.
    measure "menu-pool" "$menu_bench" pool
    echo
    echo "menu visits 2 to 10: $instructions instructions"
    echo "pool before the first visit, then after each; below, the HII database's strings:"
    cat "$work/menu-pool.txt"
fi
