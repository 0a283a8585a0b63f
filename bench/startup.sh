#!/usr/bin/env bash
# Start-up to the first answered HTTP request: `vantorilex` (Wi-Fi share) against nginx, each started
# cold into a fresh home/prefix and polled until its first 200 answer. Runs alternate between the two
# so that machine load falls on both alike; prints the median and best of each and their ratio.
# Usage: bench/startup.sh [BUILD_DIR]   (default build/). Not run in CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
exe=$build/app/vantorilex
[ -x "$exe" ] || { echo "build first: $exe is missing" >&2; exit 1; }
command -v nginx >/dev/null || { echo "nginx is needed" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }
runs=${VX_BENCH_RUNS:-15}

. "$root/bench/lib.sh"
bench_work startup
chmod 755 "$work"


# Milliseconds from the start of "$@" until http://127.0.0.1:PORT/ answers 200; the server is stopped
# afterwards.
time_first_answer() { # PORT COMMAND...
    local port=$1 start end
    shift
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 &
    pid=$!
    until [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/" 2>/dev/null)" = 200 ]; do
        kill -0 "$pid" 2>/dev/null || { echo "server exited before answering: $*" >&2; exit 1; }
        sleep 0.002
    done
    end=$(date +%s%N)
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
    echo $(((end - start) / 1000000))
}

run_ours() {
    local port home
    port=$(free_port)
    home=$(mktemp -d "$work/home-XXXXXX")
    time_first_answer "$port" "$exe" --home "$home" --port "$port"
}

run_nginx() {
    local port prefix
    port=$(free_port)
    prefix=$(mktemp -d "$work/nginx-XXXXXX")
    mkdir -p "$prefix/logs" "$prefix/www"
    chmod 755 "$prefix" "$prefix/www"
    echo hello > "$prefix/www/index.html"
    cat > "$prefix/nginx.conf" <<CONF
worker_processes 1;
daemon off;
error_log $prefix/logs/error.log;
pid $prefix/nginx.pid;
events { worker_connections 64; }
http { access_log off; server { listen 127.0.0.1:$port; root $prefix/www; } }
CONF
    time_first_answer "$port" nginx -p "$prefix" -c "$prefix/nginx.conf"
}

run_ours >/dev/null # warm the page cache for both programs
run_nginx >/dev/null
: > "$work/ours"
: > "$work/nginx"
for _ in $(seq "$runs"); do
    run_ours >> "$work/ours"
    run_nginx >> "$work/nginx"
done

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
best() { sort -g "$1" | head -1; }
printf '%-34s %8s %8s\n' "start-up to first 200 ($runs runs)" median best
printf '%-34s %6s ms %5s ms\n' "vantorilex" "$(median "$work/ours")" "$(best "$work/ours")"
printf '%-34s %6s ms %5s ms\n' "nginx" "$(median "$work/nginx")" "$(best "$work/nginx")"
awk -v a="$(median "$work/ours")" -v b="$(median "$work/nginx")" \
    'BEGIN { if (b > 0) printf "ratio of medians: %.2f (load average: ", a / b; else printf "ratio: - (" }'
echo "$(cut -d' ' -f1 /proc/loadavg))"
