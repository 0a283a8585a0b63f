#!/usr/bin/env bash
# The program's Wi-Fi share against nginx serving the same documents folder on loopback, in two
# layouts, each server measured in alternating pairs with its nginx (share, nginx, share, nginx, ...;
# one warm-up pair not counted):
#   one core: the share pinned to one core, nginx with one worker on that core
#   N cores:  the share free to use N cores, nginx with N workers on the same cores
# The load runs on cores of its own. Lines:
#   1. 4 KiB file, keep-alive wrk (-t4 -c256): the share's /small.bin?type=file against nginx's
#      /small.bin, in each layout; the load's time per request (the inverse of its requests/s) and
#      the server's CPU µs per request (nginx: its workers)
#   2. the same against the bare HTTP server bench program (bench_http_serve), in each layout
#   3. 1 GiB download with curl, N cores: seconds (the inverse of curl's rate) and the server's CPU
#      seconds
#   4. 1 GiB upload with curl, N cores: the share's raw upload (POST ?type=upload) against nginx's
#      PUT, both streamed from the same file and stored beneath the documents folder
# The bytes are compared on both sides of every pair: each server's 4 KiB answer once before the
# load, each download by CRC-32 and length as it arrives (nothing stored: a copy would cap both),
# each stored upload after its run; a difference stops the bench.
# Each line gives the median of each side, the ratio of medians and the min-max of the pair ratios,
# every ratio ours / nginx in time (or CPU): 1.20 is 20 % slower than nginx, or 20 % more CPU.
# Usage: bench/http.sh [BUILD_DIR]   (it builds nothing: first cmake --build BUILD_DIR --target
# vantorilex bench_http_serve). Not run in CI.
# VX_BENCH_RUNS pairs (default 5); VX_SERVER_CPUS are the N cores, VX_SERVER_CPU the one core (one of
# them), VX_LOAD_CPUS (two) run the load. By default they are the cores least busy when the bench
# starts, never the first two (CI on two cores runs there, and tests pin their servers to the first):
# the quietest serves alone, the next two carry the load, the rest join the quietest for N. Servers
# listen on free ports below the ephemeral range, which no client connection takes. The first line
# says which it took.
# VX_WRK_THREADS (default 4), VX_WRK_CONNECTIONS (default 256) and VX_WRK_SECONDS (default 5) shape
# the load. VX_BENCH_ONLY: a pattern; only the lines whose name matches run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
exe=${VX_SHARE_EXE:-$build/app/vantorilex} # VX_SHARE_EXE: another build of the program, to compare
serve=${VX_SERVE_EXE:-$build/bench/bench_http_serve}
for program in "$exe" "$serve"; do
    [ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }
done
command -v nginx >/dev/null || { echo "nginx is needed" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is needed" >&2; exit 1; }
runs=${VX_BENCH_RUNS:-5}
cores=$(nproc)
[ "$cores" -ge 3 ] || { echo "at least 3 cores are needed" >&2; exit 1; }
. "$root/bench/lib.sh"
IFS=, read -r -a quiet <<<"$(quiet_cpus $((cores - 2 > 3 ? cores - 2 : 3)))"
[ "${#quiet[@]}" -ge 3 ] || { echo "at least 3 usable cores are needed" >&2; exit 1; }
one=${VX_SERVER_CPU:-${quiet[0]}}
export VX_LOAD_CPUS=${VX_LOAD_CPUS:-${quiet[1]},${quiet[2]}}
many=${quiet[0]}
for cpu in "${quiet[@]:3}"; do many+=,$cpu; done
many=${VX_SERVER_CPUS:-$many}
workers=$(taskset -c "$many" nproc)
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
bench_work http
chmod 755 "$work"
# One home per share instance; the documents are the same files (hard links).
docs=$work/homeN/Documents
mkdir -p "$docs/up" "$work/home1/Documents" "$work/nginx/logs" "$work/nginx/body"
chmod 755 "$work/homeN" "$work/home1" "$docs" "$work/home1/Documents"
chmod 777 "$docs/up"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/big.bin"
ln "$work/big.bin" "$docs/big.bin"
head -c 4096 /dev/urandom > "$docs/small.bin"
chmod 644 "$work/big.bin" "$docs/small.bin"
ln "$docs/big.bin" "$docs/small.bin" "$work/home1/Documents/"

start_share() { # NAME CPUS: sets port_NAME and pid_NAME
    take_port
    taskset -c "$2" "$exe" --headless --home "$work/home$1" --port "$port" > "$work/share$1.out" 2>&1 &
    pids+=($!)
    printf -v "pid_share$1" %s $!
    printf -v "port_share$1" %s "$port"
}

start_nginx() { # NAME CPUS WORKERS
    take_port
    cat > "$work/nginx/nginx$1.conf" <<CONF
worker_processes $3;
daemon off;
user $(id -un);
pid $work/nginx/nginx$1.pid;
error_log $work/nginx/logs/error$1.log;
events { worker_connections 4096; }
http {
    access_log off;
    sendfile on;
    keepalive_requests 1000000;
    client_max_body_size 0;
    client_body_temp_path $work/nginx/body;
    server {
        listen 127.0.0.1:$port;
        root $docs;
        location /up/ { dav_methods PUT; }
    }
}
CONF
    taskset -c "$2" nginx -p "$work/nginx" -c "$work/nginx/nginx$1.conf" &
    pids+=($!)
    printf -v "port_nginx$1" %s "$port"
}

start_serve() { # NAME CPUS
    take_port
    taskset -c "$2" "$serve" "$docs" "$port" > "$work/serve$1.port" 2>"$work/serve$1.err" &
    pids+=($!)
    printf -v "pid_serve$1" %s $!
    for _ in $(seq 200); do
        [ -s "$work/serve$1.port" ] && break
        sleep 0.05
    done
    printf -v "port_serve$1" %s "$(head -1 "$work/serve$1.port")"
}

start_share 1 "$one"
start_share N "$many"
start_nginx 1 "$one" 1
start_nginx N "$many" "$workers"
start_serve 1 "$one"
start_serve N "$many"

for name in share1 shareN nginx1 nginxN serve1 serveN; do
    port_var=port_$name
    path=/small.bin
    [[ $name == share* ]] && path="/small.bin?type=file"
    [ -n "${!port_var}" ] || { echo "$name did not start" >&2; exit 1; }
    for _ in $(seq 200); do
        curl -sf -o /dev/null "http://127.0.0.1:${!port_var}$path" && break
        sleep 0.05
    done
    curl -sf "http://127.0.0.1:${!port_var}$path" | cmp -s - "$docs/small.bin" ||
        { echo "$name answers other bytes than small.bin" >&2; exit 1; }
done
# nginx's workers are the ones that serve: their CPU is what counts.
for name in 1 N; do
    printf -v "pid_nginx$name" %s "$(pgrep -P "$(cat "$work/nginx/nginx$name.pid")" | paste -sd,)"
done
cat "$docs/big.bin" > /dev/null # both read from the page cache

# pairs NAME KIND OURS_PIDS OURS_URL THEIRS_PIDS THEIRS_URL [FILE [OURS_STORED THEIRS_STORED]]: runs
# the pairs, prints one summary line. FILE: what a download must equal, or what an upload sends.
pairs() {
    local name=$1 kind=$2 theirs=$2
    [[ -z ${VX_BENCH_ONLY:-} || $name =~ $VX_BENCH_ONLY ]] || return 0
    [ "$kind" = post ] && theirs=put
    : > "$work/a" && : > "$work/b"
    for _ in $(seq 0 "$runs"); do
        "$root/bench/http_run.sh" "$kind" "$4" "$work/a" "$3" ${7:+"$7"} ${8:+"$8"}
        "$root/bench/http_run.sh" "$theirs" "$6" "$work/b" "$5" ${7:+"$7"} ${9:+"$9"}
    done
    python3 - "$name" "$kind" "$work/a" "$work/b" <<'PY'
import statistics, sys
name, kind, a_file, b_file = sys.argv[1:]
# The first line of each is the warm-up run.
a = [list(map(float, l.split())) for l in open(a_file).read().splitlines()[1:]]
b = [list(map(float, l.split())) for l in open(b_file).read().splitlines()[1:]]
# Rates become times, as every bench states them: µs of the load's time per request, seconds per GiB.
if kind == "wrk":
    unit, cost, fmt = "µs/req", "CPU µs/req", "{:.1f}"
    a, b = ([[1e6 / x[0], x[1]] for x in side] for side in (a, b))
else:
    unit, cost, fmt = "s/GiB", "CPU s", "{:.2f}"
    a, b = ([[1024 / x[0], x[1]] for x in side] for side in (a, b))
# Every ratio is ours / theirs in time (or CPU).
def line(i, what, fmt):
    ma, mb = statistics.median(x[i] for x in a), statistics.median(x[i] for x in b)
    ratios = [x[i] / y[i] for x, y in zip(a, b)]
    return f"{fmt.format(ma)} vs {fmt.format(mb)} {what}, ratio {ma / mb:.2f} (pairs {min(ratios):.2f}-{max(ratios):.2f})"
print(f"{name}: {line(0, unit, fmt)}; {line(1, cost, '{:.2f}')}; {len(a)} pairs", flush=True)
PY
}

echo "== $(date -u '+%F %H:%M') UTC, $cores cores, load $(cut -d' ' -f1-3 /proc/loadavg); one core: $one," \
    "N cores: $many ($workers nginx workers); load on $VX_LOAD_CPUS," \
    "wrk -t${VX_WRK_THREADS:-4} -c${VX_WRK_CONNECTIONS:-256}; ports: share $port_share1 $port_shareN," \
    "nginx $port_nginx1 $port_nginxN, bare server $port_serve1 $port_serveN"
small=/small.bin
pairs "4 KiB keep-alive, one core, the share vs nginx" wrk "$pid_share1" \
    "http://127.0.0.1:$port_share1$small?type=file" "$pid_nginx1" "http://127.0.0.1:$port_nginx1$small"
pairs "4 KiB keep-alive, $workers cores, the share vs nginx" wrk "$pid_shareN" \
    "http://127.0.0.1:$port_shareN$small?type=file" "$pid_nginxN" "http://127.0.0.1:$port_nginxN$small"
pairs "4 KiB keep-alive, one core, bare server vs nginx" wrk "$pid_serve1" \
    "http://127.0.0.1:$port_serve1$small" "$pid_nginx1" "http://127.0.0.1:$port_nginx1$small"
pairs "4 KiB keep-alive, $workers cores, bare server vs nginx" wrk "$pid_serveN" \
    "http://127.0.0.1:$port_serveN$small" "$pid_nginxN" "http://127.0.0.1:$port_nginxN$small"
pairs "1 GiB download, $workers cores, the share vs nginx" get "$pid_shareN" \
    "http://127.0.0.1:$port_shareN/big.bin?type=file" "$pid_nginxN" "http://127.0.0.1:$port_nginxN/big.bin" \
    "$work/big.bin"
pairs "1 GiB upload, $workers cores, the share vs nginx PUT" post "$pid_shareN" \
    "http://127.0.0.1:$port_shareN/up?type=upload" "$pid_nginxN" "http://127.0.0.1:$port_nginxN/up/nginx.bin" \
    "$work/big.bin" "$docs/up/share.bin" "$docs/up/nginx.bin"
