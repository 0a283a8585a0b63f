#!/usr/bin/env bash
# A long text's first text on screen, its End, and the memory they take, in the program's window
# against `less` on the same files, in alternated rounds (bench_text_open says how). Pinned to the
# cores in VX_BENCH_CORES (default: the last two); the load before and after is printed beside the
# figures.
# Usage: bench/text_open.sh [BUILD_DIR [ROUNDS]]   (default build/, 5 rounds). Not run in CI.
# VX_BENCH_TEXT_WORDS='Χαίρετε пристань' makes the lines' words non-ASCII.
set -euo pipefail
if [ -z "${VX_BENCH_DISPLAY:-}" ]; then
    exec env VX_BENCH_DISPLAY=1 GDK_DEBUG=gl-disable GSK_RENDERER=cairo GTK_A11Y=none dbus-run-session -- \
        xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${2:-5}
exe=${VX_BENCH_PROGRAM:-$build/app/vantorilex}
bench=$build/bench/bench_text_open
for program in "$exe" "$bench"; do
    [ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }
done
command -v less >/dev/null || { echo "less is missing" >&2; exit 1; }
cores=${VX_BENCH_CORES:-$(($(nproc) - 2)),$(($(nproc) - 1))}
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; pinned to cores $cores"
server=$(pgrep -P "$PPID" -x Xvfb || true)
[ -z "$server" ] || taskset -pc "$cores" "$server" >/dev/null
taskset -c "$cores" "$bench" "$exe" "$rounds"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
