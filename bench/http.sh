#!/usr/bin/env bash
# The program's Wi-Fi share against nginx (one worker, sendfile) serving the same documents folder on
# loopback, in alternating pairs (farm-bench --vs), each server pinned to one core and the load to
# another:
#   1. 4 KiB file, keep-alive wrk: the share's /small.bin?type=file against nginx's /small.bin;
#      requests/s and the server's CPU µs per request
#   2. 1 GiB download with curl: MiB/s and the server's CPU seconds
#   3. second line: the bare HTTP server bench program (bench_http_serve) on the 4 KiB case
# Each line gives the median of each side, the ratio of medians and the min-max of the pair ratios.
# Usage: bench/http.sh [BUILD_DIR]   (build vantorilex and bench_http_serve there first). Not run in CI.
# VX_BENCH_RUNS pairs (default 5); VX_SERVER_CPU (default 6) and VX_LOAD_CPU (default 7) pick the cores;
# VX_WRK_THREADS (default 1) and VX_WRK_CONNECTIONS (default 256) shape the load.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
exe=${VX_SHARE_EXE:-$build/app/vantorilex} # VX_SHARE_EXE: another build of the program, to compare
serve=$build/bench/bench_http_serve
for program in "$exe" "$serve"; do
    [ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }
done
command -v nginx >/dev/null || { echo "nginx is needed" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is needed" >&2; exit 1; }
runs=${VX_BENCH_RUNS:-5}
server_cpu=${VX_SERVER_CPU:-6}
export VX_LOAD_CPU=${VX_LOAD_CPU:-7}
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

. "$root/bench/lib.sh"
bench_work http
chmod 755 "$work"
docs=$work/home/Documents
mkdir -p "$docs" "$work/nginx/logs"
chmod 755 "$work/home" "$docs"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$docs/big.bin"
head -c 4096 /dev/urandom > "$docs/small.bin"
chmod 644 "$docs/"*

share_port=$(free_port)
taskset -c "$server_cpu" "$exe" --headless --home "$work/home" --port "$share_port" > "$work/share.out" 2>&1 &
share_pid=$!
pids+=("$share_pid")

nginx_port=$(free_port)
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
user $(id -un);
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    sendfile on;
    keepalive_requests 1000000;
    server {
        listen 127.0.0.1:$nginx_port;
        root $docs;
    }
}
CONF
taskset -c "$server_cpu" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)

coproc SERVE { exec taskset -c "$server_cpu" "$serve" "$docs" 2>"$work/serve.err"; }
serve_pid=$SERVE_PID
pids+=("$serve_pid")
read -r serve_port <&"${SERVE[0]}"

for _ in $(seq 200); do
    curl -sf -o /dev/null "http://127.0.0.1:$share_port/small.bin?type=file" &&
        curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/small.bin" && break
    sleep 0.05
done
# nginx's worker is the one that serves: its CPU is what counts.
nginx_pid=$(pgrep -P "$(cat "$work/nginx/nginx.pid")" | head -1)
cat "$docs/big.bin" > /dev/null # both read from the page cache

# pairs NAME KIND OURS_PID OURS_URL THEIRS_PID THEIRS_URL: runs the pairs, prints one summary line.
pairs() {
    local name=$1 kind=$2
    : > "$work/a" && : > "$work/b"
    farm-bench -n "$runs" --timeout 3600 \
        --vs "$root/bench/http_run.sh $kind $5 $6 $work/b" -- "$root/bench/http_run.sh" "$kind" "$3" "$4" "$work/a" \
        > "$work/farm.out" 2>&1 || { cat "$work/farm.out" >&2; exit 1; }
    python3 - "$name" "$kind" "$work/a" "$work/b" <<'PY'
import statistics, sys
name, kind, a_file, b_file = sys.argv[1:]
# The first line of each is farm-bench's warm-up run.
a = [list(map(float, l.split())) for l in open(a_file).read().splitlines()[1:]]
b = [list(map(float, l.split())) for l in open(b_file).read().splitlines()[1:]]
n = min(len(a), len(b))
a, b = a[:n], b[:n]
unit, cost = ("req/s", "CPU µs/req") if kind == "wrk" else ("MiB/s", "CPU s")
def line(i, what, fmt):
    ma, mb = statistics.median(x[i] for x in a), statistics.median(x[i] for x in b)
    ratios = [x[i] / y[i] for x, y in zip(a, b)]
    return f"{fmt.format(ma)} vs {fmt.format(mb)} {what}, ratio {ma / mb:.2f} (pairs {min(ratios):.2f}-{max(ratios):.2f})"
print(f"{name}: {line(0, unit, '{:,.0f}')}; {line(1, cost, '{:.2f}')}; {n} pairs")
PY
}

echo "== $(date -u '+%F %H:%M') UTC, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); servers on core $server_cpu, load on core $VX_LOAD_CPU"
pairs "4 KiB keep-alive, the share vs nginx" wrk "$share_pid" "http://127.0.0.1:$share_port/small.bin?type=file" \
    "$nginx_pid" "http://127.0.0.1:$nginx_port/small.bin"
pairs "1 GiB download, the share vs nginx" get "$share_pid" "http://127.0.0.1:$share_port/big.bin?type=file" \
    "$nginx_pid" "http://127.0.0.1:$nginx_port/big.bin"
pairs "4 KiB keep-alive, bare server vs nginx" wrk "$serve_pid" "http://127.0.0.1:$serve_port/small.bin" \
    "$nginx_pid" "http://127.0.0.1:$nginx_port/small.bin"
