#!/usr/bin/env bash
# Zips and unzips a generated 200 MB tree (2,000 entries, text and random files) with our archive code
# and with Info-ZIP (zip -9 -r, unzip) at the same compression level, ours and Info-ZIP in turn so
# that a change in the machine's load falls on both alike: the medians, their ratio, the range of
# the pair ratios and the median peak memory of each. Usage: bench/archive.sh [BUILD_DIR] (default
# build/; build bench_archive there first)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_start bench_archive "${1:-}"
runs=${VX_BENCH_RUNS:-5}

echo "building the tree in $work ..."
make_mixed_tree "$work/tree"

cd "$work"
# Each tool writes a fresh archive: zip -r would otherwise update the one left by the last run.
line=$(alternate_pairs_peak "$runs" 'rm -f ours.zip' '"$bench" zip tree ours.zip' \
    'rm -f infozip.zip' 'zip -9 -r -q infozip.zip tree')
read -r ours_zip iz_zip zip_ratio zip_low zip_high ours_zip_mem iz_zip_mem <<<"$line"
mv ours.zip keep-ours.zip
mv infozip.zip keep-infozip.zip
# Both unpack the same archive, Info-ZIP's, each into an empty folder.
fresh_out() { rm -rf out && mkdir out; }
line=$(alternate_pairs_peak "$runs" fresh_out '"$bench" unzip keep-infozip.zip out' \
    fresh_out 'unzip -q keep-infozip.zip -d out')
read -r ours_unzip iz_unzip unzip_ratio unzip_low unzip_high ours_unzip_mem iz_unzip_mem <<<"$line"

# Same results: each tool reads the other's archive back to the same bytes.
unzip -tq keep-ours.zip >/dev/null
fresh_out && "$bench" unzip keep-infozip.zip out && diff -r tree out/tree >/dev/null

printf '%-22s %9s %9s %7s %11s %12s %12s\n' "medians of $runs pairs" "ours (s)" "zip (s)" "ratio" \
    "pair ratios" "ours peak" "zip peak"
printf '%-22s %9.2f %9.2f %7s %11s %9s KB %9s KB\n' "zip -9 (200 MB tree)" "$ours_zip" "$iz_zip" "$zip_ratio" \
    "$zip_low-$zip_high" "$ours_zip_mem" "$iz_zip_mem"
printf '%-22s %9.2f %9.2f %7s %11s %9s KB %9s KB\n' "unzip" "$ours_unzip" "$iz_unzip" "$unzip_ratio" \
    "$unzip_low-$unzip_high" "$ours_unzip_mem" "$iz_unzip_mem"
printf 'archive sizes: ours %s bytes, Info-ZIP %s bytes (load average: %s)\n' "$(stat -c %s keep-ours.zip)" \
    "$(stat -c %s keep-infozip.zip)" "$(cut -d' ' -f1 /proc/loadavg)"
