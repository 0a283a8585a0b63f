#!/usr/bin/env bash
# One measured run of bench/http.sh, as farm-bench starts it: the load against one server, and the
# server's own CPU time during it (all its threads, from /proc). Appends one line to OUT:
#   wrk:  requests/s  server-CPU-µs-per-request
#   get:  MiB/s       server-CPU-seconds
# Usage: http_run.sh wrk|get SERVER_PID URL OUT
set -euo pipefail
kind=$1 pid=$2 url=$3 out=$4
load_cpu=${VX_LOAD_CPU:-7}
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks "$pid")
case $kind in
wrk)
    result=$(taskset -c "$load_cpu" wrk -t"${VX_WRK_THREADS:-1}" -c"${VX_WRK_CONNECTIONS:-256}" -d"${VX_WRK_SECONDS:-5}s" "$url")
    after=$(ticks "$pid")
    rps=$(awk '/^Requests\/sec/ { print $2 }' <<<"$result")
    requests=$(awk '/requests in/ { print $1 }' <<<"$result")
    if grep -qE 'Socket errors|Non-2xx' <<<"$result"; then echo "errors: $result" >&2; exit 1; fi
    awk -v r="$rps" -v n="$requests" -v t=$((after - before)) -v hz="$hz" \
        'BEGIN { printf "%s %.2f\n", r, t / hz * 1e6 / n }' >> "$out"
    ;;
get)
    read -r speed size < <(taskset -c "$load_cpu" curl -s -o /dev/null -w '%{speed_download} %{size_download}\n' "$url")
    after=$(ticks "$pid")
    [ "$size" = "${VX_GET_SIZE:-1073741824}" ] || { echo "short download: $size bytes" >&2; exit 1; }
    awk -v s="$speed" -v t=$((after - before)) -v hz="$hz" 'BEGIN { printf "%.1f %.2f\n", s / 1048576, t / hz }' >> "$out"
    ;;
esac
