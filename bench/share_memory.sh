#!/usr/bin/env bash
# The share's resident memory (VmRSS) around bursts, on loopback:
#   256 parallel downloads of a 1 MB file, then idle
#   four parallel lists of a folder of 100,000 entries, then idle
#   a zip of a 2 GB tree streamed to a client (peak growth, and the seconds to its first byte)
# Usage: bench/share_memory.sh [build dir]. Not run in CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
exe=$build/app/vantorilex
[ -x "$exe" ] || { echo "build first: $exe is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/vx-share-memory-XXXXXX)
port=${SHARE_PORT:-41597}
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

docs=$work/home/Documents
mkdir -p "$docs/many" "$docs/tree"
echo "preparing: a 1 MB file, 100,000 entries and a 2 GB tree of 256 files..."
head -c 1048576 /dev/urandom > "$docs/one.bin"
(cd "$docs/many" && seq -f "entry-with-a-longer-name-%06g.txt" 1 100000 | xargs touch)
for i in $(seq 0 255); do
    mkdir -p "$docs/tree/d$((i % 16))"
    head -c $((8 * 1024 * 1024)) /dev/urandom > "$docs/tree/d$((i % 16))/f$i.bin"
done

"$exe" --headless --home "$work/home" --port "$port" > "$work/share.out" 2>&1 &
pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done

python3 - "$port" "$pid" "$work/many.zip" <<'PY'
import json, re, socket, sys, threading, time, urllib.request
port, pid = int(sys.argv[1]), sys.argv[2]
base = f"http://127.0.0.1:{port}"

def rss():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS"):
            return int(line.split()[1]) / 1024
def hwm():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmHWM"):
            return int(line.split()[1]) / 1024

def fetch(path, sink=None):
    with urllib.request.urlopen(base + path, timeout=600) as answer:
        total = 0
        while True:
            piece = answer.read(1 << 20)
            if not piece:
                return total
            total += len(piece)

def parallel(count, path):
    sizes = []
    threads = [threading.Thread(target=lambda: sizes.append(fetch(path))) for _ in range(count)]
    for t in threads: t.start()
    for t in threads: t.join()
    return sizes

def settle():
    time.sleep(2)  # let the share finish freeing what the burst used
    return rss()

start = settle()
print(f"start: {start:.1f} MB")
sizes = parallel(256, "/one.bin?type=file")
assert all(s == 1048576 for s in sizes), "short download"
after = settle()
print(f"256 parallel 1 MB downloads: peak {hwm():.1f} MB, after {after:.1f} MB ({after - start:+.1f} MB)")

before = rss()
sizes = parallel(4, "/many?type=list")
after = settle()
print(f"4 parallel lists of 100,000 entries ({sizes[0] / 1e6:.1f} MB each): after {after:.1f} MB ({after - before:+.1f} MB)")

# A zip of the 2 GB tree, as the page asks for it: start the job, read its name, download it.
guid = re.search(r"'guid':'([^']*)'", urllib.request.urlopen(base + "/?type=list").read().decode()).group(1)
request = urllib.request.Request(base + f"/?type=zip&guid={guid}", data=b"f000000=tree", method="POST")
urllib.request.urlopen(request).read()
status = urllib.request.urlopen(base + f"/?type=status&guid={guid}").read().decode()
path = re.search(r"'path':'([^']*)'", status).group(1)
before = rss()
began = time.monotonic()
with urllib.request.urlopen(base + f"/?type=downloadtemp&url={path}&guid={guid}", timeout=600) as answer:
    first = answer.read(1)
    first_byte = time.monotonic() - began
    peak = rss()
    total = 1
    while True:
        piece = answer.read(1 << 20)
        if not piece:
            break
        total += len(piece)
        peak = max(peak, rss())
took = time.monotonic() - began
print(f"zip of a 2 GB tree: first byte after {first_byte:.2f} s, {total / 1e9:.2f} GB in {took:.1f} s, "
      f"RSS growth at most {peak - before:+.1f} MB (goal < 64 MB)")

# 100,000 entries need the archive's zip64 end records: the archive is kept for unzip -t.
request = urllib.request.Request(base + f"/?type=zip&guid={guid}", data=b"f000000=many", method="POST")
urllib.request.urlopen(request).read()
status = urllib.request.urlopen(base + f"/?type=status&guid={guid}").read().decode()
path = re.search(r"'path':'([^']*)'", status).group(1)
with open(sys.argv[3], "wb") as out:
    out.write(urllib.request.urlopen(base + f"/?type=downloadtemp&url={path}&guid={guid}", timeout=600).read())
PY
unzip -tq "$work/many.zip" | tail -1
