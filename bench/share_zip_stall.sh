#!/usr/bin/env bash
# How long a browser waits for its zip while two others hold the share's zip places and stopped
# reading, on loopback: two clients (127.0.0.2, 127.0.0.3) start zip downloads of a 32 MB folder and
# read nothing more; a third (127.0.0.4) asks for a zip of a small file every 100 ms until it is
# made, and fetches it. Prints the third's wait (first ask to last byte) and whether the two stalled
# downloads, read on afterwards, still come whole.
# Usage: bench/share_zip_stall.sh [build dir] [runs]. Not run in CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
exe=$build/app/vantorilex
[ -x "$exe" ] || { echo "build first: $exe is missing" >&2; exit 1; }
source "$root/bench/lib.sh"
bench_work share-zip-stall

docs=$work/home/Documents
mkdir -p "$docs/big"
for i in $(seq 0 31); do head -c 1048576 /dev/urandom > "$docs/big/f$i"; done
echo small > "$docs/small.txt"

for run in $(seq "$runs"); do
    port=$(free_port)
    "$exe" --headless --home "$work/home" --resources "$root/resources" --port "$port" > "$work/share.out" 2>&1 &
    pid=$!
    for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done

    python3 - "$port" <<'PY'
import re, socket, sys, threading, time, urllib.parse
port = int(sys.argv[1])

def request(source, method, target, body=b"", rcvbuf=None):
    s = socket.socket()
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    head = f"{method} {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n"
    if method == "POST":
        head += f"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {len(body)}\r\n"
    s.sendall(head.encode() + b"\r\n" + body)
    return s

def whole(s):
    data = bytearray()
    while True:
        piece = s.recv(65536)
        if not piece:
            break
        data += piece
    s.close()
    return bytes(data)

def field(answer, name):
    m = re.search(rb"'" + name.encode() + rb"':'([^']*)'", answer)
    return m.group(1).decode() if m else ""

def login(source):
    return field(whole(request(source, "GET", "/?type=list")), "guid")

def start(source, guid, name):
    answer = whole(request(source, "POST", f"/?type=zip&guid={guid}", f"f000000={name}".encode()))
    return int(answer[9:12])

def download_target(source, guid):
    path = field(whole(request(source, "GET", f"/?type=status&guid={guid}")), "path")
    return f"/?type=downloadtemp&url={urllib.parse.quote(path)}&guid={guid}"

stalled = []
for source in ("127.0.0.2", "127.0.0.3"):
    guid = login(source)
    assert start(source, guid, "big") == 200
    s = request(source, "GET", download_target(source, guid), rcvbuf=4096)
    while True:  # under way once archive bytes arrived; left unread
        seen = s.recv(4096, socket.MSG_PEEK)
        if b"\r\n\r\n" in seen and b"PK" in seen.split(b"\r\n\r\n", 1)[1]:
            break
        time.sleep(0.01)
    stalled.append(s)

third = "127.0.0.4"
guid = login(third)
began = time.monotonic()
asks = 0
while True:
    asks += 1
    if start(third, guid, "small.txt") == 200:
        answer = whole(request(third, "GET", download_target(third, guid)))
        if answer[9:12] == b"200":
            break
    time.sleep(0.1)
waited = time.monotonic() - began

results = [None, None]
def read_on(i):
    results[i] = whole(stalled[i])
threads = [threading.Thread(target=read_on, args=(i,)) for i in range(2)]
for t in threads: t.start()
for t in threads: t.join()
states = ["whole" if r.endswith(b"\r\n0\r\n\r\n") else "broken off" for r in results]
print(f"third login served after {waited:.2f} s ({asks} asks); stalled downloads read on: "
      f"{states[0]} ({len(results[0]) / 1e6:.1f} MB), {states[1]} ({len(results[1]) / 1e6:.1f} MB)")
PY
    kill "$pid"; wait "$pid" 2>/dev/null || true
    pid=""
done
