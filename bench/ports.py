#!/usr/bin/env python3
# Free loopback ports below the kernel's ephemeral range, from which clients' connections (the bench's
# own, tests run beside it) take theirs: none is given such a port while a bench holds it.
# As a program: prints one, other than the ports given as arguments.
import random
import socket
import sys


def free_port(taken=()):
    low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
    ports = [p for p in range(10000, min(low, 32768)) if p not in taken]
    random.shuffle(ports)
    for port in ports:
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
        finally:
            s.close()
        return port
    sys.exit("no free port below the ephemeral range")


if __name__ == "__main__":
    print(free_port({int(p) for p in sys.argv[1:]}))
