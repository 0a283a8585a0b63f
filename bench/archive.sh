#!/usr/bin/env bash
# Zips and unzips a generated 200 MB tree (2,000 entries, text and random files) with our archive code
# and with Info-ZIP (zip -9 -r, unzip) at the same compression level, and prints the time ratios and
# the peak memory of each. Best of several runs. Usage: bench/archive.sh [BUILD_DIR] (default build/)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_start bench_archive "${1:-}"
runs=${VX_BENCH_RUNS:-3}

echo "building the tree in $work ..."
make_mixed_tree "$work/tree"

measure() { # prints "seconds peak_kb" of the best of $runs runs of "$@" (run from $work)
    local best="" best_mem=""
    for _ in $(seq "$runs"); do
        rm -rf "$work/out" "$work/ours.zip" "$work/infozip.zip"
        mkdir -p "$work/out"
        /usr/bin/time -o "$work/time.txt" -f '%e %M' "$@" >/dev/null 2>&1
        local report t m
        report=$(tail -1 "$work/time.txt")
        t=${report% *}
        m=${report#* }
        if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; best_mem=$m; fi
    done
    echo "$best $best_mem"
}

cd "$work"
# Alternating rounds, so that a change in the machine's load falls on both tools alike.
ours_zip="" iz_zip=""
for _ in $(seq "$runs"); do
    read -r t m < <(runs=1 measure "$bench" zip tree ours.zip)
    if [ -z "$ours_zip" ] || awk -v t="$t" -v b="$ours_zip" 'BEGIN { exit !(t < b) }'; then ours_zip=$t; ours_zip_mem=$m; fi
    read -r t m < <(runs=1 measure zip -9 -r -q infozip.zip tree)
    if [ -z "$iz_zip" ] || awk -v t="$t" -v b="$iz_zip" 'BEGIN { exit !(t < b) }'; then iz_zip=$t; iz_zip_mem=$m; fi
done
# Archives for the unpacking runs (measure removes them first).
"$bench" zip tree ours.zip
zip -9 -r -q infozip.zip tree
cp ours.zip keep-ours.zip
cp infozip.zip keep-infozip.zip
read -r ours_unzip ours_unzip_mem < <(measure "$bench" unzip keep-infozip.zip out)
read -r iz_unzip iz_unzip_mem < <(measure unzip -q keep-infozip.zip -d out)

# Same results: each tool reads the other's archive back to the same bytes.
unzip -tq keep-ours.zip >/dev/null
rm -rf out && mkdir out && "$bench" unzip keep-infozip.zip out && diff -r tree out/tree >/dev/null

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-22s %9s %9s %7s %12s %12s\n' "operation" "ours (s)" "zip (s)" "ratio" "ours peak" "zip peak"
printf '%-22s %9.2f %9.2f %7s %10s KB %10s KB\n' "zip -9 (200 MB tree)" "$ours_zip" "$iz_zip" "$(ratio "$ours_zip" "$iz_zip")" "$ours_zip_mem" "$iz_zip_mem"
printf '%-22s %9.2f %9.2f %7s %10s KB %10s KB\n' "unzip" "$ours_unzip" "$iz_unzip" "$(ratio "$ours_unzip" "$iz_unzip")" "$ours_unzip_mem" "$iz_unzip_mem"
printf 'archive sizes: ours %s bytes, Info-ZIP %s bytes\n' "$(stat -c %s keep-ours.zip)" "$(stat -c %s keep-infozip.zip)"
