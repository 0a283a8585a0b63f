#!/usr/bin/env bash
# Start-up, in alternating pairs so that machine load falls on both sides alike:
#   - the first answered HTTP request after exec: `vantorilex --headless` (the Wi-Fi share alone)
#     against nginx (one worker), each started cold into a fresh home/prefix and polled every
#     millisecond on the loopback until its first 200;
#   - `vantorilex --version` from exec to exit, against `nginx -v`;
# and the resident memory of the idle share two seconds after its first answer.
# Prints the median of each side, the ratio of the medians and the lowest and highest ratio of a pair.
# Given a second program (an older build's vantorilex), each of the three is also paired against it.
# Usage: bench/startup.sh [BUILD_DIR [OTHER_VANTORILEX]]   (default build/). Not run in CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
exe=$build/app/vantorilex
[ -x "$exe" ] || { echo "build first: $exe is missing" >&2; exit 1; }
command -v nginx >/dev/null || { echo "nginx is needed" >&2; exit 1; }
runs=${VX_BENCH_RUNS:-15}
other=${2:-}
[ -z "$other" ] || [ -x "$other" ] || { echo "not a program: $other" >&2; exit 1; }

. "$root/bench/lib.sh"
bench_work startup
chmod 755 "$work"

python3 - "$exe" "$work" "$runs" "$other" <<'PY'
import os, signal, socket, statistics, subprocess, sys, tempfile, time

exe, work, runs, other = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def answers_200(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            return s.recv(64).startswith(b"HTTP/1.1 200")
    except OSError:
        return False


def first_answer(command, port, keep=None):
    """Seconds from exec to the first 200; the server is stopped afterwards (or handed to `keep`)."""
    start = time.monotonic()
    process = subprocess.Popen(command, **quiet)
    while not answers_200(port):
        if process.poll() is not None:
            sys.exit(f"server exited before answering: {' '.join(command)}")
        time.sleep(0.001)
    elapsed = time.monotonic() - start
    if keep:
        keep(process)
    process.send_signal(signal.SIGTERM)
    process.wait()
    return elapsed


def ours(keep=None, program=exe):
    port = free_port()
    home = tempfile.mkdtemp(dir=work, prefix="home-")
    return first_answer([program, "--headless", "--home", home, "--port", str(port)], port, keep)


def nginx():
    port = free_port()
    prefix = tempfile.mkdtemp(dir=work, prefix="nginx-")
    os.makedirs(f"{prefix}/logs")
    os.makedirs(f"{prefix}/www")
    os.chmod(prefix, 0o755)
    os.chmod(f"{prefix}/www", 0o755)
    with open(f"{prefix}/www/index.html", "w") as f:
        f.write("hello\n")
    with open(f"{prefix}/nginx.conf", "w") as f:
        f.write(f"""worker_processes 1;
daemon off;
error_log {prefix}/logs/error.log;
pid {prefix}/nginx.pid;
events {{ worker_connections 64; }}
http {{ access_log off; server {{ listen 127.0.0.1:{port}; root {prefix}/www; }} }}
""")
    return first_answer(["nginx", "-p", prefix, "-c", f"{prefix}/nginx.conf"], port)


def run_to_exit(command):
    start = time.monotonic()
    subprocess.run(command, check=True, **quiet)
    return time.monotonic() - start


def pairs(name_a, a, name_b, b):
    a(), b()  # warm the page cache for both programs
    times_a, times_b = [], []
    for _ in range(runs):
        times_a.append(a())
        times_b.append(b())
    ratios = [x / y for x, y in zip(times_a, times_b)]
    ma, mb = statistics.median(times_a), statistics.median(times_b)
    print(f"  {name_a:<28} median {ma * 1000:7.1f} ms   min {min(times_a) * 1000:7.1f} ms")
    print(f"  {name_b:<28} median {mb * 1000:7.1f} ms   min {min(times_b) * 1000:7.1f} ms")
    print(f"  ratio of medians {ma / mb:.2f}, pairs {min(ratios):.2f}-{max(ratios):.2f}")


print(f"first answered request after exec ({runs} pairs)")
pairs("vantorilex --headless", ours, "nginx", nginx)
print(f"exec to exit ({runs} pairs)")
pairs("vantorilex --version", lambda: run_to_exit([exe, "--version"]),
      "nginx -v", lambda: run_to_exit(["nginx", "-v"]))

if other:
    print(f"against {other} ({runs} pairs)")
    pairs("first answer, this build", ours, "first answer, the other", lambda: ours(program=other))
    pairs("--version, this build", lambda: run_to_exit([exe, "--version"]),
          "--version, the other", lambda: run_to_exit([other, "--version"]))


def idle_rss_of(program):
    rss = []

    def note(process):
        time.sleep(2)  # the start's last announcements and caches settle
        with open(f"/proc/{process.pid}/status") as f:
            rss.append(next(int(line.split()[1]) for line in f if line.startswith("VmRSS:")))

    for _ in range(3):
        ours(note, program)
    return statistics.median(rss) / 1024


print(f"idle share, resident memory 2 s after its first answer: median {idle_rss_of(exe):.1f} MB")
if other:
    print(f"  the other: median {idle_rss_of(other):.1f} MB")
with open("/proc/loadavg") as f:
    print(f"load average: {f.read().split()[0]}")
PY
