#!/usr/bin/env bash
# The file browser's own jobs against the system tools, in one run: zip and unzip of a generated
# 200 MB mixed tree through the browser screen (worker, progress, unique names) against Info-ZIP
# (zip -9 -r, unzip), and delete of a 100,000-file tree against rm -rf. Best of several runs.
# Usage: bench/browser.sh [BUILD_DIR] (default build/)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_start bench_browser "${1:-}"
runs=${VX_BENCH_RUNS:-3}
docs="$VANTORILEX_HOME/Documents"
mkdir -p "$docs"

echo "building the trees in $work ..."
make_mixed_tree "$docs/tree"
python3 - "$work/many" <<'PY'
import os, sys
many = sys.argv[1]
for i in range(100000):
    folder = os.path.join(many, "d%03d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(folder)
    with open(os.path.join(folder, "f%05d.txt" % i), "w") as f:
        f.write("x")
print("tree of 100,000 small files")
PY

best_of() { # prints the best wall time of $runs runs of "$@"; PREPARE (a function name) runs first
    local prepare=$1 best=""
    shift
    for _ in $(seq "$runs"); do
        "$prepare"
        local start end t
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
        end=$(date +%s.%N)
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
        if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
    done
    echo "$best"
}

clean_zip() { rm -f "$docs"/tree*.zip "$work/infozip.zip"; }
clean_unzip() { rm -rf "$docs/keep" "$docs"/keep\ * "$work/out"; mkdir -p "$work/out"; }
copy_many() { rm -rf "$docs/many" "$work/many-rm"; cp -r "$work/many" "$docs/many"; cp -r "$work/many" "$work/many-rm"; }

ours_zip=$(best_of clean_zip "$bench" zip tree)
iz_zip=$(cd "$docs" && best_of clean_zip zip -9 -r -q "$work/infozip.zip" tree)
(cd "$docs" && zip -9 -r -q "$work/keep.zip" tree)
cp "$work/keep.zip" "$docs/keep.zip"
ours_unzip=$(best_of clean_unzip "$bench" unzip keep.zip)
iz_unzip=$(best_of clean_unzip unzip -q "$work/keep.zip" -d "$work/out")
"$bench" unzip keep.zip && diff -r "$docs/tree" "$docs/keep/tree" >/dev/null

del_runs() { # both deletes on fresh copies, timed separately
    local best_ours="" best_rm=""
    for _ in $(seq "$runs"); do
        copy_many
        sync
        local s e t
        s=$(date +%s.%N); "$bench" delete many >/dev/null; e=$(date +%s.%N)
        t=$(awk -v a="$s" -v b="$e" 'BEGIN { printf "%.3f", b - a }')
        if [ -z "$best_ours" ] || awk -v t="$t" -v b="$best_ours" 'BEGIN { exit !(t < b) }'; then best_ours=$t; fi
        s=$(date +%s.%N); rm -rf "$work/many-rm"; e=$(date +%s.%N)
        t=$(awk -v a="$s" -v b="$e" 'BEGIN { printf "%.3f", b - a }')
        if [ -z "$best_rm" ] || awk -v t="$t" -v b="$best_rm" 'BEGIN { exit !(t < b) }'; then best_rm=$t; fi
    done
    [ ! -e "$docs/many" ]
    echo "$best_ours $best_rm"
}
read -r ours_del rm_del < <(del_runs)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-30s %9s %9s %7s %6s\n' "operation" "ours (s)" "ref (s)" "ratio" "goal"
printf '%-30s %9.2f %9.2f %7s %6s\n' "zip 200 MB (vs zip -9 -r)" "$ours_zip" "$iz_zip" "$(ratio "$ours_zip" "$iz_zip")" "1.2"
printf '%-30s %9.2f %9.2f %7s %6s\n' "unzip 200 MB (vs unzip)" "$ours_unzip" "$iz_unzip" "$(ratio "$ours_unzip" "$iz_unzip")" "1.2"
printf '%-30s %9.2f %9.2f %7s %6s\n' "delete 100,000 files (rm -rf)" "$ours_del" "$rm_del" "$(ratio "$ours_del" "$rm_del")" "1.5"
