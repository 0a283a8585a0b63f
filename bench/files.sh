#!/usr/bin/env bash
# Times the recursive listing and the name search against find, and the chunked copy against cp,
# on a generated tree of 100,000 files in 1,000 folders and a 1 GiB file. Best of several warm runs.
# Usage: bench/files.sh [BUILD_DIR]   (default build/; builds bench_files there)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target bench_files >/dev/null
bench="$build/bench/bench_files"
runs=${VX_BENCH_RUNS:-5}

work=$(mktemp -d "${TMPDIR:-/tmp}/vx-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export VANTORILEX_HOME="$work/home"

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

best() { # best wall time in seconds of running "$@" $runs times
    local best=""
    for _ in $(seq "$runs"); do
        local start end t
        start=$(date +%s.%N)
        "$@" >/dev/null
        end=$(date +%s.%N)
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
        if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
    done
    echo "$best"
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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-28s %10s %10s %8s\n' "operation" "ours (s)" "ref (s)" "ratio"
printf '%-28s %10.3f %10.3f %8s\n' "listing vs find" "$ours_list" "$find_list" "$(ratio "$ours_list" "$find_list")"
printf '%-28s %10.3f %10.3f %8s\n' "search vs find -iname" "$ours_search" "$find_search" "$(ratio "$ours_search" "$find_search")"
printf '%-28s %10.3f %10.3f %8s\n' "copy 1 GiB vs cp" "$ours_copy" "$cp_copy" "$(ratio "$ours_copy" "$cp_copy")"
echo "goals: search <= 1.5, copy <= 1.2"
