#!/usr/bin/env bash
# The desktop window on a virtual X display (cairo renderer): start-up to the first frame, timed from
# the exec (the loading of the program and its libraries included) to the moment its "first frame
# drawn" line can be read from outside, beside the figure the program logs from inside main();
# median and best of several cold starts into fresh homes. Then the CPU time it uses over 10 s of
# idling with the window open (should be about nothing).
# The first frame is paired against a bare GTK 4 window (bench_gtk_window: a window of the same size
# with one drawing area, GL off as in ours), and, given a second program (an older build's
# vantorilex), against it: the programs start in turn, A B A B ..., so that the machine's load falls
# on both alike: the median of each, the ratio of the medians and the lowest and highest ratio of a
# pair. The programs and the X server run on the cores in VX_BENCH_CORES (default: the two least busy
# as it starts, never the first two); the first line says which, and the load.
# Usage: bench/desktop.sh [BUILD_DIR [OTHER_VANTORILEX]]   (default build/). Not run in CI.
set -euo pipefail
if [ -z "${VX_BENCH_DISPLAY:-}" ]; then
    exec env VX_BENCH_DISPLAY=1 GSK_RENDERER=cairo dbus-run-session -- \
        xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
exe=$build/app/vantorilex
bare=$build/bench/bench_gtk_window
for program in "$exe" "$bare"; do
    [ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }
done
runs=${VX_BENCH_RUNS:-7}
idle=${VX_BENCH_IDLE_SECONDS:-10}
other=${2:-}
[ -z "$other" ] || [ -x "$other" ] || { echo "not a program: $other" >&2; exit 1; }

. "$root/bench/lib.sh"
bench_work desktop
cores=${VX_BENCH_CORES:-$(quiet_cpus 2)}
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; pinned to cores $cores"
# Our X server too (xvfb-run, our parent, started it): it draws both sides' windows.
server=$(pgrep -P "$PPID" -x Xvfb || true)
[ -z "$server" ] || taskset -pc "$cores" "$server" >/dev/null


# Starts the program (default $exe; $bare, the bare window, without arguments) and waits for its first
# frame; leaves it running in $pid; prints the ms from the exec until the frame could be seen, and the
# ms the program logged.
start() {
    local program=${1:-$exe} home err port started seen
    home=$(mktemp -d "$work/home-XXXXXX")
    err="$home.err"
    port=$(free_port)
    started=$(date +%s%N)
    if [ "$program" = "$bare" ]; then
        taskset -c "$cores" "$program" >/dev/null 2>"$err" &
    else
        taskset -c "$cores" "$program" --home "$home" --port "$port" --log-level info >/dev/null 2>"$err" &
    fi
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
start "$bare" >/dev/null
stop
if [ -n "$other" ]; then
    start "$other" >/dev/null
    stop
fi
: > "$work/frames"
: > "$work/bare"
: > "$work/other"
for _ in $(seq "$runs"); do
    start >> "$work/frames"
    stop
    start "$bare" >> "$work/bare"
    stop
    if [ -n "$other" ]; then
        start "$other" >> "$work/other"
        stop
    fi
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
# Each run of this build against the run of the other program in the same round (FILE), seen from outside.
paired() { # FILE NAME
    paste -d' ' "$work/frames" "$1" | awk -v name="$2" '
        { a[NR] = $1; b[NR] = $3; r[NR] = $1 / $3 }
        function median(v, n,   i, j, t, w) {
            for (i = 1; i <= n; i++) w[i] = v[i]
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (w[j] < w[i]) { t = w[i]; w[i] = w[j]; w[j] = t }
            return n % 2 ? w[(n + 1) / 2] : (w[n / 2] + w[n / 2 + 1]) / 2
        }
        function low(v, n,   i, m) { m = v[1]; for (i = 2; i <= n; i++) if (v[i] < m) m = v[i]; return m }
        function high(v, n,   i, m) { m = v[1]; for (i = 2; i <= n; i++) if (v[i] > m) m = v[i]; return m }
        END {
            printf "  this build   median %6.1f ms   min %6.1f ms   max %6.1f ms\n", median(a, NR), low(a, NR), high(a, NR)
            printf "  %-12s median %6.1f ms   min %6.1f ms   max %6.1f ms\n", name, median(b, NR), low(b, NR), high(b, NR)
            printf "  ratio of medians %.2f, pairs %.2f-%.2f\n", median(a, NR) / median(b, NR), low(r, NR), high(r, NR)
        }'
}
printf 'against a bare GTK 4 window (%s pairs, first frame seen from outside):\n' "$runs"
paired "$work/bare" "bare window"
printf '  the bare window logs its first frame from main() at median %s ms\n' \
    "$(cut -d' ' -f2 "$work/bare" | median)"
if [ -n "$other" ]; then
    printf 'against %s (%s pairs, first frame seen from outside):\n' "$other" "$runs"
    paired "$work/other" "the other"
fi
awk -v t=$((after - before)) -v hz="$hz" -v s="$idle" \
    'BEGIN { printf "idle CPU over %d s: %.2f s of CPU (%.2f%% of one core)\n", s, t / hz, 100 * t / hz / s }'
echo "load average: $(cut -d' ' -f1 /proc/loadavg)"
