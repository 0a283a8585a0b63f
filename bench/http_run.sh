#!/usr/bin/env bash
# One measured run of bench/http.sh: the load against one server, and the server's own CPU time
# during it (all threads of all the given processes, from /proc). Appends one line to OUT:
#   wrk:  requests/s  server-CPU-µs-per-request
#   get:  MiB/s       server-CPU-seconds (the body compared with FILE by CRC-32 and length, as it arrives)
#   post, put: MiB/s  server-CPU-seconds (FILE sent as the body: the share's raw upload, or a PUT)
# Usage: http_run.sh wrk URL OUT PIDS
#        http_run.sh get URL OUT PIDS FILE
#        http_run.sh post|put URL OUT PIDS FILE STORED
# PIDS: the server's processes, separated by commas. STORED, where the server keeps the upload, is
# compared with FILE byte for byte and removed after the run (neither timed). A run whose bytes differ
# fails the bench.
set -euo pipefail
kind=$1 url=$2 out=$3 pids=$4
load_cpus=${VX_LOAD_CPUS:-7}
ticks() {
    local sum=0 p
    for p in ${pids//,/ }; do sum=$((sum + $(awk '{ print $14 + $15 }' "/proc/$p/stat"))); done
    echo "$sum"
}
hz=$(getconf CLK_TCK)
before=$(ticks)
case $kind in
wrk)
    result=$(taskset -c "$load_cpus" wrk -t"${VX_WRK_THREADS:-4}" -c"${VX_WRK_CONNECTIONS:-256}" \
        -d"${VX_WRK_SECONDS:-5}s" "$url")
    after=$(ticks)
    rps=$(awk '/^Requests\/sec/ { print $2 }' <<<"$result")
    requests=$(awk '/requests in/ { print $1 }' <<<"$result")
    if grep -qE 'Socket errors|Non-2xx' <<<"$result"; then echo "errors: $result" >&2; exit 1; fi
    awk -v r="$rps" -v n="$requests" -v t=$((after - before)) -v hz="$hz" \
        'BEGIN { printf "%s %.2f\n", r, t / hz * 1e6 / n }' >> "$out"
    ;;
get)
    file=$5
    # The body goes through a CRC-32 in the pipe (several GB/s) and is compared by it and its length:
    # stored first, even in memory, the copy capped both servers near what the client wrote.
    want=$(cksum -a crc < "$file")
    stats=$(mktemp)
    trap 'rm -f "$stats"' EXIT
    got=$(taskset -c "$load_cpus" curl -s -w '%{stderr}%{speed_download}\n' "$url" 2>"$stats" |
        taskset -c "$load_cpus" cksum -a crc)
    after=$(ticks)
    [ "$got" = "$want" ] || { echo "the download differs from $file (CRC and length $got, not $want)" >&2; exit 1; }
    awk -v s="$(cat "$stats")" -v t=$((after - before)) -v hz="$hz" 'BEGIN { printf "%.1f %.2f\n", s / 1048576, t / hz }' >> "$out"
    ;;
post | put)
    file=$5 stored=$6
    # Both bodies are streamed from the file by curl; no 100-continue round trip for either.
    headers=(-H 'Expect:')
    if [ "$kind" = post ]; then
        headers+=(-X POST -H 'Ajaxupload: 1' -H "X-File-Name: $(basename "$stored")"
            -H 'Content-Type: application/octet-stream')
    fi
    read -r speed size code < <(taskset -c "$load_cpus" curl -s -o /dev/null -T "$file" "${headers[@]}" \
        -w '%{speed_upload} %{size_upload} %{http_code}\n' "$url")
    after=$(ticks)
    [ "$size" = "$(stat -c %s "$file")" ] && [ "${code:0:1}" = 2 ] || {
        echo "upload failed: $code, $size bytes sent" >&2
        exit 1
    }
    cmp -s "$file" "$stored" || { echo "the stored upload differs from $file" >&2; exit 1; }
    rm -f "$stored"
    awk -v s="$speed" -v t=$((after - before)) -v hz="$hz" 'BEGIN { printf "%.1f %.2f\n", s / 1048576, t / hz }' >> "$out"
    ;;
esac
