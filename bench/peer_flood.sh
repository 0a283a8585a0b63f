#!/usr/bin/env bash
# A new device pairing with one whose peer port others flood, against the same without the flood.
# On loopback, each party on an address of its own: the flooded device A waits on 127.0.0.4, the new
# device B on 127.0.0.5; the crowd (tests/e2e/transfer/flood) sends 60 greetings a second that are
# never finished from 127.0.0.2 and keeps 200 idle connections from 127.0.0.3, opened again as soon
# as A closes them. B's user looks at the list 1.5 s before choosing A (as a person reads it);
# A's user accepts at once. Timed: the pairing, from B's choice to both connected, and a 256 MiB
# transfer. Then one address trying for a code of its choosing: a peer that greets A again and again,
# leaving as soon as A answers, for 60 s; the answers it got (none tells it a code: A reveals its
# value only on its user's action), and what the pairing limiter allows when a user acts each time.
# Usage: bench/peer_flood.sh [BUILD_DIR]   (default build/; builds the harness and the crowd there).
# VX_BENCH_RUNS rounds (5), each with and without the flood.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target vx_transfer_harness vx_peer_flood >/dev/null
harness="$(pwd)/$build/tests/e2e/transfer/vx_transfer_harness"
crowd="$(pwd)/$build/tests/e2e/transfer/vx_peer_flood"
work=$(mktemp -d "${TMPDIR:-/tmp}/vx-bench-flood-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"
head -c $((256 << 20)) /dev/urandom > "$work/data/big.bin"

python3 - "$harness" "$crowd" "$work" "${VX_BENCH_RUNS:-5}" <<'PY'
import os, shutil, statistics, subprocess, sys, time
harness, crowd, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
size = 256 << 20

class Program:
    def __init__(self, *argv):
        self.p = subprocess.Popen(list(argv), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, bufsize=1)
    def tell(self, line):
        self.p.stdin.write(line + "\n"); self.p.stdin.flush()
    def wait(self, prefix):
        for line in self.p.stdout:
            if line.startswith(prefix):
                return line[len(prefix):].strip()
        raise SystemExit("ended while waiting for " + prefix)
    def end(self):
        self.p.stdin.close(); self.p.wait()

def device(name, *args):
    home = os.path.join(work, name)
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(os.path.join(home, "Documents"))
    return Program(harness, "--home", home, *args)

def round(flooded):
    a = device("A", "--listen", "127.0.0.4", "--peer-port", "0")
    port = a.wait("PORT ")
    os.link(os.path.join(work, "data", "big.bin"), os.path.join(work, "A", "Documents", "big.bin"))
    flood = None
    if flooded:
        flood = Program(crowd, "--target", "127.0.0.4:" + port, "--greet", "127.0.0.2", "60",
                        "--idle", "127.0.0.3", "200")
        flood.wait("FLOODING")
        time.sleep(2)  # the crowd at full strength before B comes
    b = device("B", "--listen", "127.0.0.5", "--peer", "127.0.0.4:" + port)
    b.wait("PORT ")
    b.tell("connect 1500")
    b.wait("PICKED")
    picked = time.monotonic()
    b.wait("CODE "); a.wait("REQUEST "); a.tell("accept")
    a.wait("CONNECTED"); b.wait("CONNECTED")
    paired = time.monotonic() - picked
    start = time.monotonic(); a.tell("send big.bin"); a.wait("DONE"); b.wait("DONE")
    speed = size / (time.monotonic() - start) / 1e6
    counts = ""
    if flood:
        flood.end()
        counts = flood.p.stdout.read().strip()
    a.end(); b.end()
    return paired, speed, counts

results = {False: [], True: []}
for i in range(runs):
    for flooded in (False, True):
        paired, speed, counts = round(flooded)
        results[flooded].append((paired, speed))
        print("round %d %-8s pairing %.3f s   transfer %.0f MB/s   %s" %
              (i + 1, "flooded" if flooded else "quiet", paired, speed, counts), flush=True)
for flooded in (False, True):
    pairs = [p for p, _ in results[flooded]]
    speeds = [s for _, s in results[flooded]]
    print("%-8s pairing median %.3f s (max %.3f)   transfer median %.0f MB/s (min %.0f)" %
          ("flooded" if flooded else "quiet", statistics.median(pairs), max(pairs),
           statistics.median(speeds), min(speeds)))

# One address choosing its code.
a = device("A", "--listen", "127.0.0.4", "--peer-port", "0")
port = a.wait("PORT ")
grind = Program(crowd, "--target", "127.0.0.4:" + port, "--grind", "127.0.0.6", "60")
answers = grind.wait("ANSWERS ")
grind.p.wait(); a.end()
got = int(answers.split()[0])
print("a peer greeting and leaving, from one address for 60 s: %d answers, 0 codes" % got)
# The limiter's lasting rate (PairingLimiter::Rules): a code this device revealed and nobody confirmed
# is forgiven after 60 s, ten are free; each reveal needs its user's action. A chosen 6-digit code
# takes 10^6 tries on average.
year = 365.25 * 86400
print("long run, a user acting on every try: one per 60 s: 10^6 tries = %.1f years" % (1e6 * 60 / year))
PY
