#!/usr/bin/env bash
# Times the recursive listing and the name search against find, and the chunked copy against cp,
# on a generated tree of 100,000 files in 1,000 folders and a 1 GiB file. Best of several warm runs.
# Usage: bench/files.sh [BUILD_DIR]   (default build/; builds bench_files there)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_start bench_files "${1:-}"
runs=${VX_BENCH_RUNS:-5}

echo "building the tree in $work ..."
python3 - "$work/tree" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(1000):
    folder = os.path.join(root, "d%04d" % d)
    os.makedirs(folder)
    for f in range(100):
        # about one name in ten holds an x
        name = ("file%05d%s.txt" % (d * 100 + f, "x" if f % 10 == 3 else ""))
        open(os.path.join(folder, name), "w").close()
PY
head -c 1073741824 /dev/urandom > "$work/big.bin"

# Best of $runs runs of "$@": "wall cpu" in seconds (cpu = user + system, steadier on a busy machine).
best() {
    local best_wall="" best_cpu="" line wall cpu
    for _ in $(seq "$runs"); do
        line=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null; } 2>&1 | tail -1)
        wall=$(echo "$line" | awk '{ print $1 }')
        cpu=$(echo "$line" | awk '{ printf "%.3f", $2 + $3 }')
        if [ -z "$best_wall" ] || awk -v t="$wall" -v b="$best_wall" 'BEGIN { exit !(t < b) }'; then best_wall=$wall; fi
        if [ -z "$best_cpu" ] || awk -v t="$cpu" -v b="$best_cpu" 'BEGIN { exit !(t < b) }'; then best_cpu=$cpu; fi
    done
    echo "$best_wall $best_cpu"
}

copy_ours() { rm -f "$work/copy.bin"; "$bench" copy "$work/big.bin" "$work/copy.bin"; }
copy_cp() { rm -f "$work/copy.bin"; cp "$work/big.bin" "$work/copy.bin"; }

# Same results first: both list the same items.
test "$("$bench" search "$work/tree" x | wc -l)" = "$(find "$work/tree" -iname '*x*' | wc -l)"
test "$("$bench" list "$work/tree" | wc -l)" = "$(find "$work/tree" -mindepth 1 | wc -l)"

find_list=$(best find "$work/tree" -mindepth 1)
ours_list=$(best "$bench" list "$work/tree")
find_search=$(best find "$work/tree" -iname '*x*')
ours_search=$(best "$bench" search "$work/tree" x)
cp_copy=$(best copy_cp)
ours_copy=$(best copy_ours)
cmp "$work/big.bin" "$work/copy.bin"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
row() { # name ours ref
    set -- "$1" $2 $3
    printf '%-24s %9.3f %9.3f %7s %9.3f %9.3f %7s\n' "$1" "$2" "$4" "$(ratio "$2" "$4")" "$3" "$5" "$(ratio "$3" "$5")"
}
printf '%-24s %9s %9s %7s %9s %9s %7s\n' "best of $runs" "wall" "ref" "ratio" "cpu" "ref" "ratio"
row "listing vs find" "$ours_list" "$find_list"
row "search vs find -iname" "$ours_search" "$find_search"
row "copy 1 GiB vs cp" "$ours_copy" "$cp_copy"
echo "goals: search <= 1.5, copy <= 1.2 (load average: $(cut -d' ' -f1 /proc/loadavg))"
