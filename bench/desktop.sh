#!/usr/bin/env bash
# The desktop window on a virtual X display (cairo renderer): start-up to the first frame, timed from
# the exec (the loading of the program and its libraries included) to the moment its "first frame
# drawn" line can be read from outside, beside the figure the program logs from inside main();
# median and best of several cold starts into fresh homes. Then the CPU time it uses over 10 s of
# idling with the window open (should be about nothing).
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


# Starts the program and waits for its first frame; leaves it running in $pid; prints the ms from the
# exec until the frame could be seen, and the ms the program logged.
start() {
    local home err port started seen
    home=$(mktemp -d "$work/home-XXXXXX")
    err="$home.err"
    port=$(free_port)
    started=$(date +%s%N)
    "$exe" --home "$home" --port "$port" --log-level info >/dev/null 2>"$err" &
    pid=$!
    until grep -q "first frame drawn" "$err" 2>/dev/null; do
        kill -0 "$pid" 2>/dev/null || { echo "exited before its first frame" >&2; cat "$err" >&2; exit 1; }
        sleep 0.002
    done
    seen=$(date +%s%N)
    echo "$(((seen - started) / 1000000)) $(sed -n 's/.*first frame drawn \([0-9]*\) ms.*/\1/p' "$err")"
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

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf 'first frame, from exec, seen from outside (%s runs): median %s ms, best %s ms\n' "$runs" \
    "$(cut -d' ' -f1 "$work/frames" | median)" "$(cut -d' ' -f1 "$work/frames" | sort -g | head -1)"
printf 'first frame as the program logs it, from main() (%s runs): median %s ms, best %s ms\n' "$runs" \
    "$(cut -d' ' -f2 "$work/frames" | median)" "$(cut -d' ' -f2 "$work/frames" | sort -g | head -1)"
awk -v t=$((after - before)) -v hz="$hz" -v s="$idle" \
    'BEGIN { printf "idle CPU over %d s: %.2f s of CPU (%.2f%% of one core)\n", s, t / hz, 100 * t / hz / s }'
echo "load average: $(cut -d' ' -f1 /proc/loadavg)"
