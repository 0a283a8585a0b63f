#!/usr/bin/env bash
# Wi-Fi share against nginx serving the same documents folder, on loopback:
#   1 GiB download through ?type=file (and the same file from nginx): MB/s and ratio
#   1 GiB raw upload and 1 GiB multipart upload into the share: MB/s and the growth of its peak RSS
#   "list" of a folder with 10,000 entries (and nginx's autoindex of it): p50/p99 over 200 requests
#   each, the two asked in turn
# Usage: bench/share.sh [build dir]. Not run in CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
exe=$build/app/vantorilex
[ -x "$exe" ] || { echo "build first: $exe is missing" >&2; exit 1; }
command -v nginx >/dev/null || { echo "nginx is needed" >&2; exit 1; }

. "$root/bench/lib.sh"
bench_work share
share_port=${SHARE_PORT:-41598}
nginx_port=${NGINX_PORT:-41599}

docs=$work/home/Documents
mkdir -p "$docs/many" "$docs/up" "$work/nginx/logs" "$work/upload"
echo "preparing 1 GiB of random data and 10,000 entries..."
head -c 1073741824 /dev/urandom > "$docs/big.bin"
(cd "$docs/many" && seq -f "file-%05g.txt" 1 10000 | xargs touch)

"$exe" --home "$work/home" --port "$share_port" > "$work/share.out" 2>&1 &
share_pid=$!
pids+=("$share_pid")

cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
user $(id -un);
error_log $work/nginx/logs/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    server {
        listen 127.0.0.1:$nginx_port;
        root $docs;
        location / { autoindex on; }
    }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)

for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$share_port/" && curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && break
    sleep 0.1
done

mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$share_pid/status"; }
hwm_kb() { awk '/^VmHWM/ { print $2 }' "/proc/$share_pid/status"; }

echo "== 1 GiB download (median of 5 alternating runs)"
curl -s -o /dev/null "http://127.0.0.1:$share_port/big.bin?type=file" # warm the page cache
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
: > "$work/ours"
: > "$work/theirs"
for _ in 1 2 3 4 5; do
    read -r speed size < <(curl -s -o /dev/null -w '%{speed_download} %{size_download}\n' "http://127.0.0.1:$share_port/big.bin?type=file")
    [ "$size" = 1073741824 ] || echo "SHORT DOWNLOAD from the share: $size bytes"
    echo "$speed" >> "$work/ours"
    read -r speed size < <(curl -s -o /dev/null -w '%{speed_download} %{size_download}\n' "http://127.0.0.1:$nginx_port/big.bin")
    [ "$size" = 1073741824 ] || echo "SHORT DOWNLOAD from nginx: $size bytes"
    echo "$speed" >> "$work/theirs"
done
ours=$(median < "$work/ours")
theirs=$(median < "$work/theirs")
echo "share $(mb "$ours") MB/s, nginx $(mb "$theirs") MB/s, ratio $(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')"

echo "== 1 GiB uploads"
before=$(rss_kb)
# Both bodies are streamed from the file by curl, never held in its memory.
raw=$(curl -s -o /dev/null -w '%{speed_upload}' -X POST -T "$docs/big.bin" -H 'Ajaxupload: 1' \
    -H 'X-File-Name: raw.bin' -H 'Content-Type: application/octet-stream' -H 'Expect:' \
    "http://127.0.0.1:$share_port/up?type=upload")
cp "$docs/big.bin" "$work/upload/multi.bin"
multi=$(curl -s -o /dev/null -w '%{speed_upload}' -H 'Expect:' \
    -F "f=@$work/upload/multi.bin;type=application/octet-stream" "http://127.0.0.1:$share_port/up?type=upload")
after=$(hwm_kb)
cmp -s "$docs/big.bin" "$docs/up/raw.bin" && echo "raw upload arrived intact" || echo "RAW UPLOAD DIFFERS"
cmp -s "$docs/big.bin" "$docs/up/multi.bin" && echo "multipart upload arrived intact" || echo "MULTIPART UPLOAD DIFFERS"
echo "raw $(mb "$raw") MB/s, multipart $(mb "$multi") MB/s, peak RSS grew by $(( (after - before) / 1024 )) MB (from $((before / 1024)) MB)"

echo "== list of 10,000 entries (200 requests each)"
percentiles() {
    sort -n | awk '{ v[NR] = $1 } END { printf "p50 %.1f ms, p99 %.1f ms", v[int(NR * 0.5)] * 1000, v[int(NR * 0.99)] * 1000 }'
}
: > "$work/list-share"
: > "$work/list-nginx"
# In turn, one request each, so that what the machine does meanwhile falls on both alike.
for _ in $(seq 200); do
    curl -s -o /dev/null -w '%{time_total}\n' "http://127.0.0.1:$share_port/many?type=list" >> "$work/list-share"
    curl -s -o /dev/null -w '%{time_total}\n' "http://127.0.0.1:$nginx_port/many/" >> "$work/list-nginx"
done
percentiles < "$work/list-share" | sed 's/^/share /'
echo
percentiles < "$work/list-nginx" | sed 's/^/nginx autoindex /'
echo
