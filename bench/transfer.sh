#!/usr/bin/env bash
# Two devices on loopback (the transfer test harness, one process each), timed in alternating pairs
# against a reference that moves the same bytes:
#   1 GiB file, both devices headless            vs  socat (the file over raw TCP, 256 KiB blocks)
#   1 GiB file, both devices headless            vs  the stop-and-wait floor, blocking and busy-polling
#   1 GiB file, both devices in tablet windows   vs  both headless
#   1,000 and 10,000 files of 1 KiB, headless    vs  tar | socat | tar (the tree over raw TCP)
#   10,000 files of 1 KiB, headless              vs  the stop-and-wait floor, blocking and busy-polling
#   10,000 files of 1 KiB, in windows            vs  headless
# The windowed pairs are timed twice: sent as soon as the devices are connected, and sent once the
# windows have been open a few seconds, as a person picking files would (the windows start the page
# engine's processes half a second after their first frame, and for a second those take the cores).
# The floor (bench_transfer_floor) is the least the devices' protocol allows: two processes over TLS
# 1.3 on loopback, one packet in flight, each of at most 40960 bytes of one file and naming it, the
# next sent only once the receiver, having written it, answered the one before; its busy-polling
# variant spins on the socket where the other sleeps.
# For each: the medians, the ratio of the medians and the lowest and highest ratio of a pair, every
# ratio our time / the reference's (1.20: 20 % slower than the reference). Then the
# growth of each device's resident memory over a 1 GiB and a 10,000-file transfer, and a receiver,
# then a sender, killed mid-file that resume (the bytes sent again).
# Only the transfer is timed: starting the devices and connecting them is not, nor the comparison of
# what arrived with what was sent, made after every run of every side (a difference stops the bench).
# Usage: bench/transfer.sh [BUILD_DIR]   (default build/; it builds nothing: first
# cmake --build BUILD_DIR --target vx_transfer_harness bench_transfer_floor). Needs socat; the
# windowed runs need xvfb-run and dbus-run-session (skipped without them). VX_BENCH_RUNS pairs (5).
# Everything it starts runs on VX_BENCH_CPUS (default: the three cores least busy as it starts, never
# the first two, where CI on two cores runs and tests pin their servers), each side on a core of its
# own as two real devices are: the sender (and each reference's sending end) on the first, the
# receiver (and each reference's receiving end) on the second, the X server and this script on the
# rest. On one shared core the answer a sender spins for waits for the receiver to be scheduled, a
# preemption per item. The first line says which cores, and the load average. The devices and the references listen on free ports
# below the ephemeral range (bench/ports.py), which no client connection takes.
# VX_BENCH_HARNESS names a harness binary to time instead (an older build, to compare).
# VX_BENCH_ONLY=files times the small files alone (headless, with the memory kept after them);
# VX_BENCH_ONLY=items times folders of items of several packets, headless, against the floor (each of
# its files of several packets written under a temporary name and renamed, as the devices do):
# 1,000 and 10,000 files of 50 KB and 1,000 of 1 MiB, each in one folder, and the 10,000 once more
# into a folder holding a third of their names, Rename chosen for all. Besides each whole, the time
# per item of the last tenth of the items over that of the first (from the receiver's progress, said
# every 256 KiB; the end of the transfer, its history filed, is in the whole only).
# VX_BENCH_ONLY=window the 1 GiB and the 10,000 files in windows against headless alone. The windowed
# pairs are at least 9 (VX_BENCH_WINDOW_RUNS).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
only=${VX_BENCH_ONLY:-}
harness="${VX_BENCH_HARNESS:-$(pwd)/$build/tests/e2e/transfer/vx_transfer_harness}"
floor="$(pwd)/$build/bench/bench_transfer_floor"
for program in "$harness" "$floor"; do
    [ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }
done
if [ -z "${VX_BENCH_PINNED:-}" ]; then
    source bench/lib.sh
    exec env VX_BENCH_PINNED=1 taskset -c "${VX_BENCH_CPUS:-$(quiet_cpus 3)}" "$0" "$@"
fi
if [ -z "${VX_BENCH_DISPLAY:-}" ] && [ "$only" != files ] && [ "$only" != items ] && command -v xvfb-run >/dev/null && command -v dbus-run-session >/dev/null; then
    exec env VX_BENCH_DISPLAY=1 GDK_DEBUG=gl-disable GSK_RENDERER=cairo GTK_A11Y=none dbus-run-session -- \
        xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$0" "$@"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vx-bench-transfer-XXXXXX")
trap 'rm -rf "$work"' EXIT
command -v socat >/dev/null || { echo "socat is needed" >&2; exit 1; }

echo "making the data in $work ..."
mkdir -p "$work/data"
[ "$only" = files ] || [ "$only" = items ] || head -c 1073741824 /dev/urandom > "$work/data/big.bin"
python3 - "$work/data" "$only" <<'PY'
import os, sys
if sys.argv[2] == "items":
    # A folder of photos each: 1,000 and 10,000 of 50 KB, 1,000 of 1 MiB.
    for name, count, size in (("photos1000", 1000, 50000), ("photos10000", 10000, 50000),
                              ("large1000", 1000, 1 << 20)):
        os.makedirs(os.path.join(sys.argv[1], name))
        for i in range(count):
            with open(os.path.join(sys.argv[1], name, "p%05d.jpg" % i), "wb") as out:
                out.write(os.urandom(size))
    sys.exit(0)
# 10,000 files in 100 folders, and 1,000 in 10.
for name, folders in (("tree", 100), ("tree1000", 10)):
    for d in range(folders):
        folder = os.path.join(sys.argv[1], name, "d%03d" % d)
        os.makedirs(folder)
        for f in range(100):
            with open(os.path.join(folder, "f%05d.txt" % (d * 100 + f)), "wb") as out:
                out.write(os.urandom(1024))
PY

# Our X server too (xvfb-run, our parent, started it): it draws the windows of both sides.
server=$(pgrep -P "$PPID" -x Xvfb || true)
runs=${VX_BENCH_RUNS:-5}
python3 - "$harness" "$floor" "$work" "$runs" "${DISPLAY:-}" "$only" "$server" \
    "${VX_BENCH_WINDOW_RUNS:-$((runs > 9 ? runs : 9))}" <<'PY'
import filecmp, hashlib, os, shutil, statistics, subprocess, sys, time
harness, floor_exe, work, runs, display, only, server, window_runs = sys.argv[1:9]
sys.path.insert(0, "bench")
import ports
# Every listening port is below the ephemeral range (the devices', the references'), none twice.
taken = set()
def free_port():
    port = ports.free_port(taken)
    taken.add(port)
    return str(port)
runs, window_runs = int(runs), int(window_runs)
# A core for each device, the sender's first; the rest (or, short of cores, all) for the others.
cores = sorted(os.sched_getaffinity(0))
sender_core, receiver_core = cores[0], cores[1 % len(cores)]
others = set(cores[2:]) or set(cores)
os.sched_setaffinity(0, others)
if server:
    os.sched_setaffinity(int(server), others)
def on(core):
    return lambda: os.sched_setaffinity(0, {core})
on_sender, on_receiver = on(sender_core), on(receiver_core)
data = os.path.join(work, "data")
size = 1 << 30

class Device:
    def __init__(self, home, *args):
        self.home = home
        # A sends, B receives: each on its own core.
        core = on_sender if os.path.basename(home) == "A" else on_receiver
        self.p = subprocess.Popen([harness, "--home", home, *args], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1,
                                  preexec_fn=core)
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
    def quit(self):
        self.tell("quit"); self.p.wait()
    def kill(self):
        self.p.kill(); self.p.wait()

def homes(*items):
    # Fresh homes, the items in the sender's documents (the file linked, the tree copied).
    for name in ("A", "B"):
        shutil.rmtree(os.path.join(work, name), ignore_errors=True)
        os.makedirs(os.path.join(work, name, "Documents"))
    for item in items:
        source, target = os.path.join(data, item), os.path.join(work, "A", "Documents", item)
        if os.path.isdir(source):
            shutil.copytree(source, target)
        else:
            os.link(source, target)

def same(source, copy):
    # The same bytes under the same names, whole trees compared file by file.
    if os.path.isdir(source):
        names = lambda root: sorted(os.path.relpath(os.path.join(d, f), root)
                                    for d, _, files in os.walk(root) for f in files)
        if names(source) != names(copy):
            return False
        return all(filecmp.cmp(os.path.join(source, n), os.path.join(copy, n), shallow=False)
                   for n in names(source))
    return os.path.isfile(copy) and filecmp.cmp(source, copy, shallow=False)

def check(source, copy, who):
    if not same(source, copy):
        raise SystemExit("%s: %s arrived as other bytes than %s" % (who, copy, source))

def pair(window):
    extra = ["--window", "tablet"] if window else []
    a = Device(os.path.join(work, "A"), "--peer-port", free_port(), *extra)
    port = a.wait("PORT ")
    b = Device(os.path.join(work, "B"), "--peer-port", free_port(), "--peer", "127.0.0.1:" + port, *extra)
    b.wait("PORT ")
    b.tell("connect"); b.wait("CODE "); a.wait("REQUEST "); a.tell("accept")
    a.wait("CONNECTED"); b.wait("CONNECTED")
    return a, b

def ours(item, window, settled=False):
    homes(item)
    a, b = pair(window)
    if settled:
        time.sleep(settle_seconds)
    start = time.monotonic(); a.tell("send " + item); a.wait("DONE"); b.wait("DONE")
    elapsed = time.monotonic() - start
    a.quit(); b.quit()
    check(os.path.join(data, item), os.path.join(work, "B", "Documents", item), "the devices")
    return elapsed

def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])

def socat_file():
    port = free_port()
    sink = subprocess.Popen(["socat", "-u", "-b", "262144", "TCP-LISTEN:%s,reuseaddr" % port, "OPEN:%s/sink,creat,trunc" % work],
                            preexec_fn=on_receiver)
    while subprocess.run(["ss", "-Hltn", "sport = :%s" % port], capture_output=True, text=True).stdout == "":
        pass
    start = time.monotonic()
    subprocess.run(["socat", "-u", "-b", "262144", "OPEN:" + os.path.join(data, "big.bin"), "TCP:127.0.0.1:%s" % port],
                   check=True, preexec_fn=on_sender)
    sink.wait()
    elapsed = time.monotonic() - start
    check(os.path.join(data, "big.bin"), os.path.join(work, "sink"), "socat")
    os.remove(os.path.join(work, "sink"))
    return elapsed

def tar_socat_tar(tree="tree"):
    port = free_port()
    out = os.path.join(work, "untarred")
    shutil.rmtree(out, ignore_errors=True); os.makedirs(out)
    sink = subprocess.Popen("socat -u TCP-LISTEN:%s,reuseaddr STDOUT | tar -x -C %s" % (port, out), shell=True,
                            preexec_fn=on_receiver)
    while subprocess.run(["ss", "-Hltn", "sport = :%s" % port], capture_output=True, text=True).stdout == "":
        pass
    start = time.monotonic()
    subprocess.run("tar -c -C %s %s | socat -u STDIN TCP:127.0.0.1:%s" % (data, tree, port), shell=True, check=True,
                   preexec_fn=on_sender)
    sink.wait()
    elapsed = time.monotonic() - start
    check(os.path.join(data, tree), os.path.join(out, tree), "tar|socat|tar")
    shutil.rmtree(out)
    return elapsed

floor_tenths = []

def floor(item, busy):
    # Timed by the floor's sender itself, from the end of its handshake: only the transfer, as ours.
    out = os.path.join(work, "floor")
    shutil.rmtree(out, ignore_errors=True); os.makedirs(out)
    extra = ["--busy"] if busy else []
    sink = subprocess.Popen([floor_exe, "recv", out, free_port(), *extra], stdout=subprocess.PIPE, text=True,
                            preexec_fn=on_receiver)
    port = sink.stdout.readline().split()[1]
    sent = subprocess.run([floor_exe, "send", port, data, item, *extra], check=True, capture_output=True, text=True,
                          preexec_fn=on_sender)
    if sink.wait():
        raise SystemExit("the floor's receiver failed")
    check(os.path.join(data, item), os.path.join(out, item), "the floor")
    shutil.rmtree(out)
    said = dict(line.split() for line in sent.stdout.splitlines())
    if "TENTHS" in said:
        floor_tenths.append(float(said["TENTHS"]))
    return float(said["SECONDS"])

settle_seconds = 3

def tenths(item, count, taken=False):
    # Ours, with the time per item of the last tenth of the items over that of the first, read off the
    # receiver's progress (every 256 KiB). `taken`: a third of the names are the receiver's own files
    # already, and its user chooses Rename for all at the first question.
    homes(item)
    folder = os.path.join(data, item)
    total = sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder))
    if taken:
        os.makedirs(os.path.join(work, "B", "Documents", item))
        for i, name in enumerate(sorted(os.listdir(folder))):
            if i % 3 == 0:
                with open(os.path.join(work, "B", "Documents", item, name), "wb") as out:
                    out.write(b"the user's own")
    a, b = pair(False)
    start = time.monotonic(); a.tell("send " + item)
    seen = []
    for line in b.p.stdout:
        if line.startswith("PROMPT"):
            b.tell("choose 6 all")
        elif line.startswith("BYTES "):
            seen.append((time.monotonic(), int(line.split()[1])))
        elif line.startswith("DONE"):
            break
    end = time.monotonic()
    a.wait("DONE")
    a.quit(); b.quit()
    if taken:
        for i, name in enumerate(sorted(os.listdir(folder))):
            if i % 3 == 0:
                stem, ext = os.path.splitext(name)
                check(os.path.join(folder, name), os.path.join(work, "B", "Documents", item, stem + " 2" + ext),
                      "the devices")
    else:
        check(folder, os.path.join(work, "B", "Documents", item), "the devices")
    # Per byte (the items are of one size), up to the receiver's last word of progress: what comes
    # after it is the end of the transfer (its history filed), once per transfer, not per item.
    t1, n1 = next((t, n) for t, n in seen if n >= total / 10)
    t9, n9 = next((t, n) for t, n in seen if n >= total * 9 / 10)
    tl, nl = seen[-1]
    if nl - n9 < total / 20:
        raise SystemExit("too little progress was said after nine tenths to time the last tenth")
    return end - start, ((tl - t9) / (nl - n9)) / ((t1 - start) / n1)

def items(name, item, count, taken=False):
    wholes, growth, floors = [], [], []
    del floor_tenths[:]
    for _ in range(runs):
        whole, ratio = tenths(item, count, taken)
        wholes.append(whole); growth.append(ratio)
        if not taken:
            floors.append(floor(item, False))
    ours_median = statistics.median(wholes)
    line = "%-44s %8.3f s  %6.2f ms/item  last tenth / first tenth per item %.2f (%.2f-%.2f)" % (
        name, ours_median, ours_median / count * 1000, statistics.median(growth), min(growth), max(growth))
    if floors:
        ratios = [x / y for x, y in zip(wholes, floors)]
        line += "   vs floor %.3f s: ratio of medians %.2f, pairs %.2f-%.2f (the floor's last tenth / first %.2f)" % (
            statistics.median(floors), ours_median / statistics.median(floors), min(ratios), max(ratios),
            statistics.median(floor_tenths))
    print(line, flush=True)

def windowed(name, item):
    pairs(name + " windows vs headless", lambda: ours(item, True), lambda: ours(item, False), window_runs)
    pairs(name + " windows vs headless, %d s after start" % settle_seconds, lambda: ours(item, True, True),
          lambda: ours(item, False, True), window_runs)

def pairs(name, first, second, count=None):
    a, b = [], []
    for _ in range(count or runs):
        a.append(first()); b.append(second())
    ratios = [x / y for x, y in zip(a, b)]
    ma, mb = statistics.median(a), statistics.median(b)
    print("%-48s %7.3f s vs %7.3f s   ratio of medians %.2f   pairs %.2f-%.2f%s" %
          (name, ma, mb, ma / mb, min(ratios), max(ratios), "" if count is None else "   (%d pairs)" % count),
          flush=True)
    return ma, ma / mb

print("%s UTC, cores %s of %d (sender %d, receiver %d, the rest %s), load average %s" %
      (time.strftime("%Y-%m-%d %H:%M", time.gmtime()), ",".join(map(str, cores)), os.cpu_count(), sender_core,
       receiver_core, ",".join(map(str, sorted(others))), load()))
print("ratios: our time / the reference's (1.20: 20 %% slower than the reference); %d pairs, medians" % runs)
if only == "items":
    items("1,000 files of 50 KB", "photos1000", 1000)
    items("10,000 files of 50 KB", "photos10000", 10000)
    items("1,000 files of 1 MiB", "large1000", 1000)
    items("10,000 files of 50 KB, a third taken, Rename", "photos10000", 10000, taken=True)
    print("load average at the end %s" % load())
    sys.exit(0)
if only == "window":
    if not display:
        raise SystemExit("the windowed runs need xvfb-run and dbus-run-session")
    windowed("1 GiB", "big.bin")
    windowed("10,000 files", "tree")
    print("load average at the end %s" % load())
    sys.exit(0)
if only != "files":
    big, _ = pairs("1 GiB headless vs socat", lambda: ours("big.bin", False), socat_file)
    print("    headless %.0f MB/s" % (size / big / 1e6))
    pairs("1 GiB headless vs stop-and-wait floor", lambda: ours("big.bin", False), lambda: floor("big.bin", False))
    pairs("1 GiB headless vs busy-polling floor", lambda: ours("big.bin", False), lambda: floor("big.bin", True))
    if display:
        windowed("1 GiB", "big.bin")
small, _ = pairs("1,000 files headless vs tar|socat|tar", lambda: ours("tree1000", False),
              lambda: tar_socat_tar("tree1000"))
print("    headless %.0f files/s" % (1000 / small))
tree, against_tar = pairs("10,000 files headless vs tar|socat|tar", lambda: ours("tree", False), tar_socat_tar)
print("    headless %.0f files/s" % (10000 / tree))
_, against_floor = pairs("10,000 files headless vs stop-and-wait floor", lambda: ours("tree", False),
                         lambda: floor("tree", False))
_, against_busy = pairs("10,000 files headless vs busy-polling floor", lambda: ours("tree", False),
                        lambda: floor("tree", True))
print("10,000 files of 1 KiB, headless, a core each: %.3f s, %.2fx the C floor (%.2fx its busy-polling form), "
      "%.2fx tar|socat|tar" % (tree, against_floor, against_busy, against_tar), flush=True)
if display:
    windowed("10,000 files", "tree")

# Resident memory kept by each side after a 1 GiB and a 10,000-file transfer.
kept = ("tree",) if only == "files" else ("big.bin", "tree")
homes(*kept)
a, b = pair(False)
rss_a, rss_b = a.rss(), b.rss()
for item in kept:
    a.tell("send " + item); a.wait("DONE"); b.wait("DONE")
    print("RSS growth after %s: sender %.1f MB, receiver %.1f MB" %
          (item, (a.rss() - rss_a) / 1e6, (b.rss() - rss_b) / 1e6), flush=True)
if only == "files":
    a.quit(); b.quit()
    sys.exit(0)

def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()

def stored():
    # What the receiver kept of the file: its partial file until it is whole.
    for name in ("big.bin.part", "big.bin"):
        path = os.path.join(work, "B/Documents", name)
        if os.path.exists(path):
            return os.path.getsize(path)
    return 0

# Resume: the receiver is killed after a third of the file, started again, and resumes.
a.quit(); b.quit()
shutil.rmtree(os.path.join(work, "B")); os.makedirs(os.path.join(work, "B", "Documents"))
a = Device(os.path.join(work, "A"), "--peer-port", free_port())
port = a.wait("PORT ")
b = Device(os.path.join(work, "B"), "--peer-port", free_port(), "--peer", "127.0.0.1:" + port)
port_b = b.wait("PORT ")
b.tell("connect"); b.wait("CODE "); a.wait("REQUEST "); a.tell("accept"); a.wait("CONNECTED"); b.wait("CONNECTED")
a.tell("send big.bin")
while int(b.wait("BYTES ")) < size // 3:
    pass
b.kill()
partial = stored()
before = int(a.wait("DONE sent="))
b = Device(os.path.join(work, "B"), "--peer-port", port_b, "--peer", "127.0.0.1:" + port)
port_b = b.wait("PORT "); b.tell("connect"); a.wait("CONNECTED"); b.wait("CONNECTED")
a.tell("send big.bin"); b.wait("PROMPT"); b.tell("choose 5")
after = int(a.wait("DONE sent=")); b.wait("DONE")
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
partial = stored()
a = Device(os.path.join(work, "A"), "--peer-port", port, "--peer", "127.0.0.1:" + port_b)
a.wait("PORT "); a.tell("connect"); a.wait("CONNECTED"); b.wait("CONNECTED")
a.tell("send big.bin"); b.wait("PROMPT"); b.tell("choose 5")
resent = int(a.wait("DONE sent=")); b.wait("DONE")
same = digest(os.path.join(work, "A/Documents/big.bin")) == digest(os.path.join(work, "B/Documents/big.bin"))
print("resume after SIGKILL of the sender at %d bytes: %d bytes sent again (missing tail %d + first chunk 40960); SHA-256 %s" %
      (partial, resent, size - partial, "equal" if same else "DIFFERENT"))
a.quit(); b.quit()
print("load average at the end %s" % load())
PY
