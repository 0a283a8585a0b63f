# Common start of the benchmark scripts that drive a bench_* program: finds it in the build folder
# (default build/), makes a work folder removed at exit and puts the application home inside it.
# It does not build: a build started here would run unpinned and in the timing's way.
# Sets: build, bench (the program), work.
bench_start() { # TARGET [BUILD_DIR]
    cd "$(dirname "${BASH_SOURCE[1]}")/.."
    build=${2:-build}
    bench="$(pwd)/$build/bench/$1"
    [ -x "$bench" ] || { echo "build first: cmake --build $build --target $1" >&2; exit 1; }
    work=$(mktemp -d "${TMPDIR:-/tmp}/vx-$1-XXXXXX")
    trap 'rm -rf "$work"' EXIT
    export VANTORILEX_HOME="$work/home"
}

# Writes the 200 MB mixed tree of the archive benchmarks (2,000 files in 40 folders, half text, half
# random bytes, the same every time) into FOLDER.
make_mixed_tree() { # FOLDER
    python3 - "$1" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(42)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9))) for _ in range(5000)]
total, target, entries = 0, 200 * 1024 * 1024, 2000
for i in range(entries):
    folder = os.path.join(root, "d%02d" % (i % 40))
    os.makedirs(folder, exist_ok=True)
    size = (target - total) // (entries - i)
    size = max(1, int(size * rng.uniform(0.2, 1.8))) if i < entries - 1 else max(1, target - total)
    path = os.path.join(folder, "f%04d.%s" % (i, "txt" if i % 2 else "bin"))
    with open(path, "wb") as f:
        if i % 2:
            text = []
            n = 0
            while n < size:
                w = rng.choice(words)
                text.append(w)
                n += len(w) + 1
            f.write((' '.join(text))[:size].encode())
        else:
            f.write(os.urandom(size))
    total += os.path.getsize(path)
print("tree: %d files, %.1f MB" % (entries, total / 1e6))
PY
}

# A work folder for a script that starts its own processes: the ones it puts in `pids` (or the one in
# `pid`) are stopped and the folder removed at exit. Sets: work, pids, pid.
bench_work() { # NAME
    work=$(mktemp -d "${TMPDIR:-/tmp}/vx-$1-bench-XXXXXX")
    pids=()
    pid=""
    trap bench_cleanup EXIT
}
bench_cleanup() {
    for p in "${pids[@]}" $pid; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# A port free on loopback below the kernel's ephemeral range (bench/ports.py). Sets `port`; each call
# takes another.
take_port() {
    port=$(python3 "$(dirname "${BASH_SOURCE[0]}")/ports.py" ${_bench_ports_taken:-})
    _bench_ports_taken+=" $port"
}

# The COUNT cores that were least busy over half a second, quietest first, as a taskset list: among
# those this process may use, leaving out the first two where COUNT others remain, else the first
# where COUNT others remain (tests that pin themselves to one core take the first of theirs, and CI
# on two cores runs on the first two).
quiet_cpus() { # COUNT
    python3 - "$1" <<'PY'
import os, sys, time
def busy():
    out = {}
    for line in open("/proc/stat"):
        name, *fields = line.split()
        if name.startswith("cpu") and name != "cpu":
            f = list(map(int, fields))
            out[int(name[3:])] = (sum(f) - f[3] - f[4], sum(f))
    return out
allowed = sorted(os.sched_getaffinity(0))
count = int(sys.argv[1])
candidates = next(allowed[skip:] for skip in (2, 1, 0) if len(allowed) - skip >= count)
before = busy(); time.sleep(0.5); after = busy()
share = lambda c: (after[c][0] - before[c][0]) / max(1, after[c][1] - before[c][1])
print(",".join(str(c) for c in sorted(candidates, key=share)[:count]))
PY
}

# Times A and B in turn (A B A B ...), RUNS pairs, each run after its own PREPARE, which is not timed
# (all four are shell text, run with eval in this shell). Prints the median seconds of A and of B,
# the ratio of the medians and the lowest and highest ratio of a pair.
alternate_pairs() { # RUNS PREPARE_A COMMAND_A PREPARE_B COMMAND_B
    local runs=$1 a=() b=() s e
    for _ in $(seq "$runs"); do
        eval "$2"
        s=$(date +%s.%N)
        eval "$3" >/dev/null 2>&1 || { echo "failed: $3" >&2; exit 1; }
        e=$(date +%s.%N)
        a+=("$(awk -v s="$s" -v e="$e" 'BEGIN { print e - s }')")
        eval "$4"
        s=$(date +%s.%N)
        eval "$5" >/dev/null 2>&1 || { echo "failed: $5" >&2; exit 1; }
        e=$(date +%s.%N)
        b+=("$(awk -v s="$s" -v e="$e" 'BEGIN { print e - s }')")
    done
    pair_figures "${a[*]}" "${b[*]}"
}

# "median_a median_b ratio lowest_pair_ratio highest_pair_ratio" of two lists of seconds, one pair
# per position; then, given two more lists, the median of each.
pair_figures() { # A_SECONDS B_SECONDS [A_MORE B_MORE]
    python3 - "$@" <<'PY'
import statistics, sys
a, b = ([float(x) for x in arg.split()] for arg in sys.argv[1:3])
r = [x / y for x, y in zip(a, b)]
ma, mb = statistics.median(a), statistics.median(b)
more = [f"{statistics.median(float(x) for x in arg.split()):.0f}" for arg in sys.argv[3:5]]
print(" ".join([f"{ma:.3f} {mb:.3f} {ma / mb:.2f} {min(r):.2f} {max(r):.2f}"] + more))
PY
}

# As alternate_pairs, each command (a program, not a shell function) run under /usr/bin/time: prints
# the same five figures, then the median peak memory in KB of A and of B.
alternate_pairs_peak() { # RUNS PREPARE_A COMMAND_A PREPARE_B COMMAND_B
    local runs=$1 a=() b=() am=() bm=() s e report
    report=$(mktemp)
    for _ in $(seq "$runs"); do
        eval "$2"
        s=$(date +%s.%N)
        eval "/usr/bin/time -o \"\$report\" -f %M $3" >/dev/null 2>&1 || { echo "failed: $3" >&2; exit 1; }
        e=$(date +%s.%N)
        a+=("$(awk -v s="$s" -v e="$e" 'BEGIN { print e - s }')")
        am+=("$(tail -1 "$report")")
        eval "$4"
        s=$(date +%s.%N)
        eval "/usr/bin/time -o \"\$report\" -f %M $5" >/dev/null 2>&1 || { echo "failed: $5" >&2; exit 1; }
        e=$(date +%s.%N)
        b+=("$(awk -v s="$s" -v e="$e" 'BEGIN { print e - s }')")
        bm+=("$(tail -1 "$report")")
    done
    rm -f "$report"
    pair_figures "${a[*]}" "${b[*]}" "${am[*]}" "${bm[*]}"
}
