#!/usr/bin/env bash
# Our HTTP server against nginx on loopback, serving the same folder, in one run:
#   1. single-stream download of a 1 GiB file with curl (throughput ratio ours/nginx, goal >= 0.8)
#   2. wrk -t4 -c256 -d10s on a 4 KiB file with keep-alive (requests/s ratio, goal >= 0.5)
#   3. our peak RSS growth during the download (goal < 16 MB)
#   4. our RSS per idle keep-alive connection, over 1,000 connections
# Usage: bench/http.sh [BUILD_DIR]   (builds bench_http_serve there first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target bench_http_serve >/dev/null
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

work=$(mktemp -d)
ours_pid=""
nginx_pid=""
cleanup() {
    [ -n "$ours_pid" ] && kill "$ours_pid" 2>/dev/null && wait "$ours_pid" 2>/dev/null
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/nginx/logs"
chmod 755 "$work" "$work/www"  # nginx workers drop to an unprivileged user
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/www/big.bin"
head -c 4096 /dev/urandom > "$work/www/small.bin"
chmod 644 "$work/www/"*

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Ours.
coproc OURS { exec "$build/bench/bench_http_serve" "$work/www"; }
ours_pid=$OURS_PID
read -r ours_port <&"${OURS[0]}"

# nginx: one worker, sendfile, no access log, in the foreground with its own prefix.
nginx_port=$(free_port)
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    sendfile on;
    keepalive_requests 1000000;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/www;
    }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/small.bin" && break; sleep 0.1; done

# Warm the page cache so both read from memory.
cat "$work/www/big.bin" > /dev/null

rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
hwm_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }

best_download() {
    local best=0 speed
    for _ in 1 2 3; do
        speed=$(curl -s -o /dev/null -w '%{speed_download}' "http://127.0.0.1:$1/big.bin")
        best=$(python3 -c "print(max($best, $speed))")
    done
    echo "$best"
}

rss_before=$(rss_kib "$ours_pid")
ours_dl=$(best_download "$ours_port")
rss_peak=$(hwm_kib "$ours_pid")
nginx_dl=$(best_download "$nginx_port")

wrk_run() { wrk -t4 -c256 -d10s "http://127.0.0.1:$1/small.bin"; }
ours_wrk=$(wrk_run "$ours_port")
nginx_wrk=$(wrk_run "$nginx_port")
rps() { awk '/^Requests\/sec/ {print $2}' <<<"$1"; }
problems() {
    local errors non2xx
    errors=$(awk '/Socket errors/ {print}' <<<"$1")
    non2xx=$(awk '/Non-2xx/ {print}' <<<"$1")
    echo "${errors:-no socket errors}; ${non2xx:-no non-2xx}"
}

# 1,000 idle keep-alive connections, each after one answered request, on a fresh instance so that
# memory freed by the runs above does not hide what the connections take.
"$build/bench/bench_http_serve" "$work/www" > "$work/idle.port" &
idle_pid=$!
until [ -s "$work/idle.port" ]; do sleep 0.1; done
idle_port=$(cat "$work/idle.port")
idle_rss=$(python3 - "$idle_port" "$idle_pid" <<'PY'
import socket, sys
port, pid = int(sys.argv[1]), sys.argv[2]
def rss():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS"):
            return int(line.split()[1])
before = rss()
conns = []
for _ in range(1000):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /small.bin HTTP/1.1\r\nHost: x\r\n\r\n")
    got = b""
    while b"\r\n\r\n" not in got or len(got) < got.index(b"\r\n\r\n") + 4 + 4096:
        chunk = s.recv(65536)
        if not chunk:
            raise SystemExit("connection closed")
        got += chunk
    conns.append(s)
after = rss()
print(before, after)
PY
)
read -r idle_before idle_after <<<"$idle_rss"
kill "$idle_pid"; wait "$idle_pid" 2>/dev/null || true

python3 - <<PY
ours_dl, nginx_dl = $ours_dl, $nginx_dl
ours_rps, nginx_rps = float("$(rps "$ours_wrk")"), float("$(rps "$nginx_wrk")")
print(f"download 1 GiB: ours {ours_dl/2**20:.0f} MiB/s, nginx {nginx_dl/2**20:.0f} MiB/s, ratio {ours_dl/nginx_dl:.2f} (goal >= 0.8)")
print(f"wrk 4 KiB keep-alive: ours {ours_rps:.0f} req/s, nginx {nginx_rps:.0f} req/s, ratio {ours_rps/nginx_rps:.2f} (goal >= 0.5)")
print(f"  ours: $(problems "$ours_wrk")")
print(f"  nginx: $(problems "$nginx_wrk")")
print(f"peak RSS growth during download: {($rss_peak - $rss_before)/1024:.1f} MiB (goal < 16 MB)")
print(f"idle keep-alive connections: {($idle_after - $idle_before)/1000:.1f} KiB each over 1,000")
PY
