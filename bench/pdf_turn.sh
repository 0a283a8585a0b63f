#!/usr/bin/env bash
# Page turns in the PDF reader's window against zathura's (on the same poppler), portrait and
# landscape, text and photographs, in one run: real key presses, each timed from outside from its
# arrival to the window's last change, with the program's and the X server's CPU (bench_pdf_turn says
# how). The programs, the X server and the bench run pinned to the cores in VX_BENCH_CORES (default:
# the last two), so the other work on the machine falls on both sides of each pair alike; the load
# before and after is printed beside the figures. Installs nothing: zathura and zathura-pdf-poppler
# must be there.
# Usage: bench/pdf_turn.sh [BUILD_DIR [TURNS]]   (default build/, 30 turns a document);
# VX_BENCH_PROGRAM times another build's vantorilex (an older one, say) with this bench. Not run in CI.
set -euo pipefail
if [ -z "${VX_BENCH_DISPLAY:-}" ]; then
    exec env VX_BENCH_DISPLAY=1 GDK_DEBUG=gl-disable GSK_RENDERER=cairo GTK_A11Y=none dbus-run-session -- \
        xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
turns=${2:-30}
exe=${VX_BENCH_PROGRAM:-$build/app/vantorilex}
bench=$build/bench/bench_pdf_turn
for program in "$exe" "$bench"; do
    [ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }
done
cores=${VX_BENCH_CORES:-$(($(nproc) - 2)),$(($(nproc) - 1))}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; pinned to cores $cores"
# Our X server too (xvfb-run, our parent, started it): it draws both sides' windows.
server=$(pgrep -P "$PPID" -x Xvfb || true)
[ -z "$server" ] || taskset -pc "$cores" "$server" >/dev/null
VX_BENCH_SERVER=$server taskset -c "$cores" "$bench" "$exe" "$turns"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
