#!/usr/bin/env python3
"""Fails when a library that only decides calls what it must not: a clock, a file, a process, a
thread or a socket, however the call was spelled (a pointer to a clock's now() passes every check of
names). Reads the symbols the library's objects need from outside with `nm`.

Usage: check_pure.py NM LIBRARY
"""

import re
import subprocess
import sys

BARRED = [
    r"std::chrono::(_V2::)?(steady_clock|system_clock|high_resolution_clock)::now\(\)",
    r"std::chrono::.*_clock::now\(\)",
    r"std::(this_thread::|thread::|jthread::)",
    r"std::(__cxx11::)?basic_[io]?fstream<",
    r"std::filesystem::",
]
BARRED_C = {
    "clock_gettime", "gettimeofday", "time", "clock", "timespec_get", "timespec_getres",
    "fopen", "fopen64", "freopen", "fdopen", "tmpfile", "popen", "pclose", "system", "getenv",
    "open", "open64", "openat", "openat64", "creat", "read", "write", "close",
    "rename", "renameat", "renameat2", "remove", "unlink", "unlinkat", "rmdir", "mkdir", "truncate",
    "fork", "vfork", "execv", "execve", "execvp",
    "pthread_create", "sleep", "usleep", "nanosleep",
    "socket", "connect", "accept", "accept4", "recv", "recvfrom", "send", "sendto", "poll", "select",
    "epoll_wait",
}


def main():
    nm, library = sys.argv[1], sys.argv[2]
    listed = subprocess.run([nm, "-C", "-u", library], capture_output=True, text=True, check=True).stdout
    found = set()
    for line in listed.splitlines():
        parts = line.split(None, 1)
        if len(parts) != 2 or parts[0] != "U":
            continue
        name = parts[1].strip().split("@", 1)[0]
        if name in BARRED_C or any(re.search(pattern, name) for pattern in BARRED):
            found.add(name)
    for name in sorted(found):
        print(f"{library}: calls {name}, which a library that only decides must not", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
