#!/usr/bin/env bash
# Times the recursive listing and the name search against find, and the chunked copy against cp,
# on a generated tree of 100,000 one-byte files in 1,000 folders and a 1 GiB file. Best of several
# warm runs, ours and the reference alternating; then in alternating pairs (medians, their ratio and
# the range of the pair ratios) the start-up (a search of an empty folder, 20 runs a turn), the
# search again and the copy of the whole tree. Our copy keeps modification times, so its peer is
# cp --preserve=timestamps (cp -r --preserve=timestamps for the tree). Every copy, ours and cp's, is
# compared after its run (untimed): the same bytes under the same names, with the times kept.
# Before each timed run the disk is settled (untimed): everything written is synced, the page, dentry
# and inode caches are dropped where this user may (it says so where not), and what the run reads is
# read once, so that every run starts from its input in memory and no run pays for another's writes.
# Usage: bench/files.sh [BUILD_DIR]   (default build/; it builds nothing: first
# cmake --build BUILD_DIR --target bench_files)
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
        # one name in ten holds an x (and no other part of a name does)
        name = ("file%05d%s.dat" % (d * 100 + f, "x" if f % 10 == 3 else ""))
        with open(os.path.join(folder, name), "w") as f:
            f.write("x")
PY
head -c 1073741824 /dev/urandom > "$work/big.bin"
mkdir "$work/empty"

if sync && echo 3 > /proc/sys/vm/drop_caches 2>/dev/null; then
    drop=yes
else
    drop=no
    echo "the caches cannot be dropped here (needs root): each timed run only after a sync"
fi
# What the next timed runs read, read back after the drop; set before each comparison.
warm=:
settle() {
    sync
    [ "$drop" = no ] || echo 3 > /proc/sys/vm/drop_caches
    $warm
}
warm_names() { find "$work/tree" >/dev/null; }
warm_tree() { tar -c -C "$work" tree | cat >/dev/null; }
warm_big() { cat "$work/big.bin" >/dev/null; }
warm_programs() { "$bench" search "$work/empty" x; find "$work/empty" >/dev/null; }

# One timed run of "$@": "wall cpu" in seconds (cpu = user + system, steadier on a busy machine).
timed() {
    local line
    line=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null; } 2>&1 | tail -1)
    echo "$line" | awk '{ printf "%s %.3f\n", $1, $2 + $3 }'
}

# A copy must hold the same bytes under the same names, with the modification times kept.
same_copy() { # SOURCE COPY
    if [ -d "$1" ]; then
        diff -r -q "$1" "$2" >/dev/null || { echo "the copy $2 differs from $1" >&2; exit 1; }
    else
        cmp -s "$1" "$2" || { echo "the copy $2 differs from $1" >&2; exit 1; }
    fi
    [ "$(cd "$1" 2>/dev/null && find . -printf '%p %T@\n' | sort || stat -c %y "$1")" = \
        "$(cd "$2" 2>/dev/null && find . -printf '%p %T@\n' | sort || stat -c %y "$2")" ] ||
        { echo "the copy $2 lost modification times" >&2; exit 1; }
}

# Best of $runs runs each of two commands, run alternately so that load changes fall on both alike;
# CHECK (untimed) after each run of either. Prints "ours_wall ours_cpu ref_wall ref_cpu".
compare() { # OURS_FUNCTION REF_FUNCTION [CHECK]
    local ours="" ref=""
    for _ in $(seq "$runs"); do
        settle
        ref+="$(timed "$2")"$'\n'
        ${3:-:}
        settle
        ours+="$(timed "$1")"$'\n'
        ${3:-:}
    done
    min() { sort -g | head -1; }
    echo "$(echo -n "$ours" | cut -d' ' -f1 | min) $(echo -n "$ours" | cut -d' ' -f2 | min)" \
        "$(echo -n "$ref" | cut -d' ' -f1 | min) $(echo -n "$ref" | cut -d' ' -f2 | min)"
}

copy_ours() { rm -f "$work/copy.bin"; "$bench" copy "$work/big.bin" "$work/copy.bin"; }
copy_cp() { rm -f "$work/copy.bin"; cp --preserve=timestamps "$work/big.bin" "$work/copy.bin"; }
check_copy() { same_copy "$work/big.bin" "$work/copy.bin"; }

# Same results first: both list the same items, and the search finds one file in ten.
test "$(find "$work/tree" -iname '*x*' | wc -l)" = 10000
test "$("$bench" search "$work/tree" x | wc -l)" = "$(find "$work/tree" -iname '*x*' | wc -l)"
test "$("$bench" list "$work/tree" | wc -l)" = "$(find "$work/tree" -mindepth 1 | wc -l)"

list_ours() { "$bench" list "$work/tree"; }
list_find() { find "$work/tree" -mindepth 1; }
search_ours() { "$bench" search "$work/tree" x; }
search_find() { find "$work/tree" -iname '*x*'; }
warm=warm_names
read -r ol_w ol_c fl_w fl_c < <(compare list_ours list_find)
read -r os_w os_c fs_w fs_c < <(compare search_ours search_find)
warm=warm_big
read -r oc_w oc_c cc_w cc_c < <(compare copy_ours copy_cp check_copy)
# Each copy of the tree into a fresh destination: the one before compared, then removed (not timed).
clean_tree_copy() {
    [ ! -e "$work/tree-copy" ] || same_copy "$work/tree" "$work/tree-copy"
    rm -rf "$work/tree-copy"
    settle
}
warm=warm_tree
line=$(alternate_pairs "$runs" clean_tree_copy '"$bench" copy "$work/tree" "$work/tree-copy"' \
    clean_tree_copy 'cp -r --preserve=timestamps "$work/tree" "$work/tree-copy"')
clean_tree_copy
read -r ot_w ct_w tree_ratio tree_low tree_high <<<"$line"
# Start-up: a search that finds nothing to read, so that loading the program is all there is to time.
startup_ours() { for _ in $(seq 20); do "$bench" search "$work/empty" x; done; }
startup_find() { for _ in $(seq 20); do find "$work/empty" -iname '*x*'; done; }
warm=warm_programs
line=$(alternate_pairs "$runs" settle startup_ours settle startup_find)
read -r ou_w fu_w startup_ratio startup_low startup_high <<<"$line"
warm=warm_names
line=$(alternate_pairs "$runs" settle search_ours settle search_find)
read -r osp_w fsp_w search_ratio search_low search_high <<<"$line"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
row() { # name ours ref
    set -- "$1" $2 $3
    printf '%-24s %9.3f %9.3f %7s %9.3f %9.3f %7s\n' "$1" "$2" "$4" "$(ratio "$2" "$4")" "$3" "$5" "$(ratio "$3" "$5")"
}
printf '%-24s %9s %9s %7s %9s %9s %7s\n' "best of $runs" "wall" "ref" "ratio" "cpu" "ref" "ratio"
row "listing vs find" "$ol_w $ol_c" "$fl_w $fl_c"
row "search vs find -iname" "$os_w $os_c" "$fs_w $fs_c"
row "copy 1 GiB vs cp" "$oc_w $oc_c" "$cc_w $cc_c"
printf '%-24s %9s %9s %7s %11s\n' "medians of $runs pairs" "wall" "ref" "ratio" "pair ratios"
pair_row() { printf '%-24s %9.3f %9.3f %7s %11s\n' "$1" "$2" "$3" "$4" "$5-$6"; }
pair_row "start-up x20 vs find" "$ou_w" "$fu_w" "$startup_ratio" "$startup_low" "$startup_high"
pair_row "search vs find -iname" "$osp_w" "$fsp_w" "$search_ratio" "$search_low" "$search_high"
pair_row "copy 100,000 files vs cp" "$ot_w" "$ct_w" "$tree_ratio" "$tree_low" "$tree_high"
echo "the copies' peer: cp --preserve=timestamps (-r for the tree); every copy compared, bytes and times"
echo "goals: search <= 1.5, copy <= 1.2, tree copy <= 1.3 (load average: $(cut -d' ' -f1 /proc/loadavg));" \
    "caches dropped before each timed run: $drop"
