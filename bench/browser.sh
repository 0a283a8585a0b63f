#!/usr/bin/env bash
# The file browser's own jobs against the system tools, in one run: zip and unzip of a generated
# 200 MB mixed tree through the browser's jobs (worker, progress, unique names) against Info-ZIP
# (zip -9 -r, unzip), and delete of a 100,000-file tree against rm -rf, in alternating pairs: the
# medians, the ratio of the medians and the range of the pair ratios.
# Usage: bench/browser.sh [BUILD_DIR] (default build/)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_start bench_browser "${1:-}"
runs=${VX_BENCH_RUNS:-5}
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

clean_zip() { rm -f "$docs"/tree*.zip "$work/infozip.zip"; }
clean_unzip() { rm -rf "$docs/keep" "$docs"/keep\ * "$work/out"; mkdir -p "$work/out"; }
copy_many() { rm -rf "$docs/many" "$work/many-rm"; cp -r "$work/many" "$docs/many"; cp -r "$work/many" "$work/many-rm"; sync; }

line=$(alternate_pairs "$runs" \
    clean_zip '"$bench" zip tree' clean_zip '(cd "$docs" && zip -9 -r -q "$work/infozip.zip" tree)')
read -r ours_zip iz_zip zip_ratio zip_low zip_high <<<"$line"
(cd "$docs" && zip -9 -r -q "$work/keep.zip" tree)
cp "$work/keep.zip" "$docs/keep.zip"
line=$(alternate_pairs "$runs" \
    clean_unzip '"$bench" unzip keep.zip' clean_unzip 'unzip -q "$work/keep.zip" -d "$work/out"')
read -r ours_unzip iz_unzip unzip_ratio unzip_low unzip_high <<<"$line"
"$bench" unzip keep.zip && diff -r "$docs/tree" "$docs/keep/tree" >/dev/null
# Each delete on a fresh copy, made before the pair and not timed.
line=$(alternate_pairs "$runs" copy_many '"$bench" delete many' : 'rm -rf "$work/many-rm"')
read -r ours_del rm_del del_ratio del_low del_high <<<"$line"
[ ! -e "$docs/many" ]

printf '%-30s %9s %9s %7s %11s %6s\n' "operation" "ours (s)" "ref (s)" "ratio" "pairs" "goal"
printf '%-30s %9.2f %9.2f %7s %11s %6s\n' "zip 200 MB (vs zip -9 -r)" "$ours_zip" "$iz_zip" "$zip_ratio" "$zip_low-$zip_high" "1.2"
printf '%-30s %9.2f %9.2f %7s %11s %6s\n' "unzip 200 MB (vs unzip)" "$ours_unzip" "$iz_unzip" "$unzip_ratio" "$unzip_low-$unzip_high" "1.2"
printf '%-30s %9.2f %9.2f %7s %11s %6s\n' "delete 100,000 files (rm -rf)" "$ours_del" "$rm_del" "$del_ratio" "$del_low-$del_high" "1.5"
