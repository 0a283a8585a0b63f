#!/usr/bin/env bash
# The desktop window on a virtual X display (cairo renderer): start-up to the first frame, as the
# program logs it (median and best of several cold starts into fresh homes), and the CPU time it
# uses over 10 s of idling with the window open (should be about nothing).
# Usage: bench/desktop.sh [BUILD_DIR]   (default build/). Not run in CI.
set -euo pipefail
if [ -z "${VX_BENCH_DISPLAY:-}" ]; then
    exec env VX_BENCH_DISPLAY=1 GSK_RENDERER=cairo dbus-run-session -- \
        xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
exe=$build/app/vantorilex
[ -x "$exe" ] || { echo "build first: $exe is missing" >&2; exit 1; }
runs=${VX_BENCH_RUNS:-7}
idle=${VX_BENCH_IDLE_SECONDS:-10}

. "$root/bench/lib.sh"
bench_work desktop


# Starts the program and waits for its first frame; leaves it running in $pid; prints the logged ms.
start() {
    local home err
    home=$(mktemp -d "$work/home-XXXXXX")
    err="$home.err"
    "$exe" --home "$home" --port "$(free_port)" --log-level info >/dev/null 2>"$err" &
    pid=$!
    until [ -f "$err" ] && grep -q "first frame drawn" "$err"; do
        kill -0 "$pid" 2>/dev/null || { echo "exited before its first frame" >&2; cat "$err" >&2; exit 1; }
        sleep 0.01
    done
    sed -n 's/.*first frame drawn \([0-9]*\) ms.*/\1/p' "$err"
}

stop() {
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
}

# User plus system CPU time of the process so far, in clock ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

start >/dev/null # warm the page cache
stop
: > "$work/frames"
for _ in $(seq "$runs"); do
    start >> "$work/frames"
    stop
done

start >/dev/null
sleep 2 # let the start settle: fonts, the share's first announcements
before=$(ticks "$pid")
sleep "$idle"
after=$(ticks "$pid")
stop
hz=$(getconf CLK_TCK)

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf 'start-up to first frame (%s runs): median %s ms, best %s ms\n' "$runs" "$(median "$work/frames")" \
    "$(sort -g "$work/frames" | head -1)"
awk -v t=$((after - before)) -v hz="$hz" -v s="$idle" \
    'BEGIN { printf "idle CPU over %d s: %.2f s of CPU (%.2f%% of one core)\n", s, t / hz, 100 * t / hz / s }'
echo "load average: $(cut -d' ' -f1 /proc/loadavg)"
