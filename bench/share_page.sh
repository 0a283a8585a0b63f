#!/usr/bin/env bash
# The share's page showing a folder of 5,000 files in Chromium: from the list answer's first byte (and
# from its last) to the first frame painted with rows, against the goal of 0.5 s and against the page
# of an earlier commit, the two alternating in one run. Also "Select all" of those rows.
# Usage: bench/share_page.sh [build dir] [reference commit] [rounds]. Not run in CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
reference=${2:-3d7a13e}
rounds=${3:-5}
exe=$build/app/vantorilex
[ -x "$exe" ] || { echo "build first: $exe is missing" >&2; exit 1; }
[ -d "$root/node_modules/playwright-core" ] || { echo "run npm ci first" >&2; exit 1; }

. "$root/bench/lib.sh"
bench_work share-page

# The reference page in a copy of the resources; everything else as built.
cp -r "$root/resources" "$work/reference-resources"
for file in index.html share.js share.css; do
    git -C "$root" show "$reference:resources/docroot/$file" > "$work/reference-resources/docroot/$file"
done

start_share() { # NAME PORT RESOURCES
    mkdir -p "$work/$1/Documents/many"
    (cd "$work/$1/Documents/many" && seq -f "f%g.txt" 1 5000 | xargs touch && mkdir zdir)
    "$exe" --headless --home "$work/$1" --resources "$3" --port "$2" > "$work/$1.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 300); do curl -s -o /dev/null "http://127.0.0.1:$2/" && return; sleep 0.1; done
    echo "the share $1 did not start" >&2
    exit 1
}
start_share current 41608 "$root/resources"
start_share reference 41609 "$work/reference-resources"

node "$root/bench/share_page.js" "$rounds" current=http://127.0.0.1:41608 reference=http://127.0.0.1:41609
