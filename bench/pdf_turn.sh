#!/usr/bin/env bash
# Page turns in the PDF reader's window against a PDF viewer on the same poppler where one is
# installed (zathura, evince, or VX_BENCH_VIEWER), else against the bare poppler call per page; real
# Page Down presses, timed from outside until the window's last change (bench_pdf_turn says how).
# The program, the X server and the bench run pinned to the cores in VX_BENCH_CORES (default: the
# last two), so the other work on the machine falls on both sides of each pair alike; the load
# before and after is printed beside the figures.
# Usage: bench/pdf_turn.sh [BUILD_DIR [TURNS]]   (default build/, 60 turns); VX_BENCH_PROGRAM times
# another build's vantorilex (an older one, say) with this bench. Not run in CI.
set -euo pipefail
if [ -z "${VX_BENCH_DISPLAY:-}" ]; then
    exec env VX_BENCH_DISPLAY=1 GDK_DEBUG=gl-disable GSK_RENDERER=cairo GTK_A11Y=none dbus-run-session -- \
        xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
turns=${2:-60}
exe=${VX_BENCH_PROGRAM:-$build/app/vantorilex}
bench=$build/bench/bench_pdf_turn
for program in "$exe" "$bench"; do
    [ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }
done
viewer=${VX_BENCH_VIEWER:-}
if [ -z "$viewer" ]; then
    for candidate in zathura evince; do
        if command -v "$candidate" >/dev/null; then viewer=$candidate; break; fi
    done
fi
cores=${VX_BENCH_CORES:-$(($(nproc) - 2)),$(($(nproc) - 1))}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; pinned to cores $cores"
echo "reference: ${viewer:-the bare poppler call per page (no PDF viewer installed)}"
# Our X server too (xvfb-run, our parent, started it): it draws both sides' windows.
server=$(pgrep -P "$PPID" -x Xvfb || true)
[ -z "$server" ] || taskset -pc "$cores" "$server" >/dev/null
taskset -c "$cores" "$bench" "$exe" "$turns" $viewer
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
