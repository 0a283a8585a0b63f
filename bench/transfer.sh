#!/usr/bin/env bash
# Two devices on loopback (the transfer test harness, one process each): a 1 GiB file and a tree of
# 10,000 small files, timed against socat moving the same bytes over raw TCP; the growth of each
# process's resident memory; and a receiver, then a sender, killed mid-file that resume (the bytes sent again).
# Usage: bench/transfer.sh [BUILD_DIR]   (default build/; builds vx_transfer_harness there). Needs socat.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target vx_transfer_harness >/dev/null
harness="$(pwd)/$build/tests/e2e/transfer/vx_transfer_harness"
work=$(mktemp -d "${TMPDIR:-/tmp}/vx-bench-transfer-XXXXXX")
trap 'rm -rf "$work"' EXIT
command -v socat >/dev/null || { echo "socat is needed" >&2; exit 1; }

mkdir -p "$work/A/Documents/tree" "$work/B/Documents"
echo "making the data in $work ..."
head -c 1073741824 /dev/urandom > "$work/A/Documents/big.bin"
python3 - "$work/A/Documents/tree" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(100):
    folder = os.path.join(root, "d%03d" % d)
    os.makedirs(folder)
    for f in range(100):
        with open(os.path.join(folder, "f%05d.txt" % (d * 100 + f)), "wb") as out:
            out.write(os.urandom(1024))
PY

# socat: the same bytes over raw TCP, one connection each for the file and a tar-less stream of the tree.
port=$((20000 + RANDOM % 20000))
socat_time() { # FILE...
    local start end
    socat -u TCP-LISTEN:$port,reuseaddr OPEN:"$work/sink",creat,trunc & local sink=$!
    # Listening yet? (asked of the kernel: a probe connection would be taken as the transfer)
    until ss -Hltn "sport = :$port" | grep -q .; do :; done
    start=$(date +%s.%N)
    cat "$@" | socat -u STDIN TCP:127.0.0.1:$port
    wait $sink
    end=$(date +%s.%N)
    rm -f "$work/sink"
    python3 -c "print($end - $start)"
}
echo "socat ..."
socat_big=$(socat_time "$work/A/Documents/big.bin")
socat_tree=$(socat_time $(find "$work/A/Documents/tree" -type f | sort))

python3 - "$harness" "$work" "$socat_big" "$socat_tree" <<'PY'
import os, subprocess, sys, time, hashlib
harness, work, socat_big, socat_tree = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])

class Device:
    def __init__(self, name, *args):
        self.p = subprocess.Popen([harness, "--home", os.path.join(work, name), *args],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    def tell(self, line):
        self.p.stdin.write(line + "\n"); self.p.stdin.flush()
    def wait(self, prefix):
        for line in self.p.stdout:
            if line.startswith(prefix):
                return line[len(prefix):].strip()
        raise SystemExit("device ended while waiting for " + prefix)
    def rss(self):
        with open("/proc/%d/status" % self.p.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    def kill(self):
        self.p.kill(); self.p.wait()

def connect(a, b):
    b.tell("connect")
    b.wait("CODE "); a.wait("REQUEST "); a.tell("accept")
    a.wait("CONNECTED"); b.wait("CONNECTED")

a = Device("A", "--peer-port", "0")
port = a.wait("PORT ")
b = Device("B", "--peer", "127.0.0.1:" + port)
port_b = b.wait("PORT ")
connect(a, b)
rss_a, rss_b = a.rss(), b.rss()

start = time.monotonic(); a.tell("send big.bin"); a.wait("DONE"); b.wait("DONE")
big = time.monotonic() - start
grow_a, grow_b = a.rss() - rss_a, b.rss() - rss_b
start = time.monotonic(); a.tell("send tree"); a.wait("DONE"); b.wait("DONE")
tree = time.monotonic() - start
grow_a, grow_b = max(grow_a, a.rss() - rss_a), max(grow_b, b.rss() - rss_b)

size = 1 << 30
print("1 GiB file: %.2f s, %.0f MB/s; socat %.2f s, %.0f MB/s; ratio %.3f" %
      (big, size / big / 1e6, socat_big, size / socat_big / 1e6, socat_big / big))
print("10,000 files of 1 KiB: %.2f s, %.0f files/s; socat (bytes only) %.2f s" % (tree, 10000 / tree, socat_tree))
print("RSS growth: sender %.1f MB, receiver %.1f MB" % (grow_a / 1e6, grow_b / 1e6))

# Resume: the receiver is killed after a third of the file, started again, and resumes.
os.remove(os.path.join(work, "B/Documents/big.bin"))
a.tell("send big.bin")
while int(b.wait("BYTES ")) < size // 3:
    pass
b.kill()
partial = os.path.getsize(os.path.join(work, "B/Documents/big.bin"))
before = int(a.wait("DONE sent="))
b = Device("B", "--peer", "127.0.0.1:" + port)
port_b = b.wait("PORT "); b.tell("connect"); a.wait("CONNECTED"); b.wait("CONNECTED")
a.tell("send big.bin"); b.wait("PROMPT"); b.tell("choose 5")
after = int(a.wait("DONE sent=")); b.wait("DONE")
def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()
same = digest(os.path.join(work, "A/Documents/big.bin")) == digest(os.path.join(work, "B/Documents/big.bin"))
print("resume after SIGKILL at %d bytes: %d bytes sent again (missing tail %d + first chunk 40960); SHA-256 %s" %
      (partial, after - before, size - partial, "equal" if same else "DIFFERENT"))

# Resume: the sender is killed after a third of the file, started again (it now invites the receiver,
# which knows it), and resumes.
os.remove(os.path.join(work, "B/Documents/big.bin"))
a.tell("send big.bin")
while int(b.wait("BYTES ")) < size // 3:
    pass
a.kill()
b.wait("DISCONNECTED")
partial = os.path.getsize(os.path.join(work, "B/Documents/big.bin"))
a = Device("A", "--peer-port", port, "--peer", "127.0.0.1:" + port_b)
a.wait("PORT "); a.tell("connect"); a.wait("CONNECTED"); b.wait("CONNECTED")
a.tell("send big.bin"); b.wait("PROMPT"); b.tell("choose 5")
resent = int(a.wait("DONE sent=")); b.wait("DONE")
same = digest(os.path.join(work, "A/Documents/big.bin")) == digest(os.path.join(work, "B/Documents/big.bin"))
print("resume after SIGKILL of the sender at %d bytes: %d bytes sent again (missing tail %d + first chunk 40960); SHA-256 %s" %
      (partial, resent, size - partial, "equal" if same else "DIFFERENT"))
a.tell("quit"); b.tell("quit")
PY
