#!/usr/bin/env python3
"""run_cases.py [--case-timeout SECONDS] PROGRAM [ARGS...]: runs every case of a gtest program in one
process, as CTest's entry for the whole program, and names each case that failed.

Each case of its own process spent more on starting the instrumented program than on the case itself.
What a case did wrong is still told by its case: a failed assertion by gtest's own lines; a case that
crashed the program, or outlived SECONDS, by this runner, which then runs the cases not yet run in a
new process, so that every case still runs; a failure after the last case (a leak found at exit, a
crash in a destructor) by running each case alone to find the ones that fail so.
"""

import argparse
import ctypes
import os
import re
import selectors
import signal
import subprocess
import sys
import time

RUN = re.compile(r"^\[ RUN      \] (\S+)")
ENDED = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] (\S+) \(\d+ ms\)")

child = None
active = None  # the Run under way


def end_with_runner():
    """In the program, before it starts: it ends when the runner does (CTest may kill the runner)."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL, 0, 0, 0)  # PR_SET_PDEATHSIG


def stop(process):
    """Ends the program and whatever it started in its process group."""
    if process.poll() is not None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=10)
            return
        except subprocess.TimeoutExpired:
            pass


class Run:
    """One process of the program: what it printed about its cases and how it ended."""

    def __init__(self, command, case_timeout, echo=True):
        global child, active
        active = self
        self.ran = []  # every case that began, in order
        self.failed = []
        self.running = None  # the case begun and not ended
        self.timed_out = False
        self.output = []
        child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 stdin=subprocess.DEVNULL, start_new_session=True,
                                 preexec_fn=end_with_runner)
        started = time.monotonic()
        pending = b""
        with selectors.DefaultSelector() as selector:
            selector.register(child.stdout, selectors.EVENT_READ)
            while True:
                left = case_timeout - (time.monotonic() - started)
                if left <= 0:
                    self.timed_out = True
                    stop(child)
                    break
                if not selector.select(timeout=min(left, 1.0)):
                    continue
                data = os.read(child.stdout.fileno(), 65536)
                if not data:
                    break
                if echo:
                    sys.stdout.buffer.write(data)
                    sys.stdout.flush()
                pending += data
                *lines, pending = pending.split(b"\n")
                for raw in lines:
                    line = raw.decode("utf-8", "replace")
                    self.output.append(line)
                    begun = RUN.match(line)
                    if begun:
                        self.running = begun.group(1)
                        self.ran.append(self.running)
                        started = time.monotonic()
                        continue
                    ended = ENDED.match(line)
                    if ended and ended.group(2) == self.running:
                        if ended.group(1) == "FAILED":
                            self.failed.append(self.running)
                        self.running = None
                        started = time.monotonic()
        self.status = child.wait()


def listed(program, args):
    """The program's cases as gtest names them, after the filter among ARGS."""
    result = subprocess.run([program, *args, "--gtest_list_tests"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True, check=False)
    cases, suite = [], ""
    for line in result.stdout.splitlines():
        if not line.strip() or line.startswith("Running main()"):
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        else:
            cases.append(suite + line.split("#")[0].strip())
    return cases


def without_filter(args):
    """ARGS less a --gtest_filter, and the filter (gtest's environment variable counts too)."""
    rest, pattern = [], os.environ.get("GTEST_FILTER", "*")
    for arg in args:
        if arg.startswith("--gtest_filter="):
            pattern = arg.split("=", 1)[1]
        else:
            rest.append(arg)
    return rest, pattern


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--case-timeout", type=float, default=300)
    options, command = parser.parse_known_args()
    if not command:
        sys.exit(__doc__)
    program, args = command[0], command[1:]
    name = os.path.basename(program)

    def ended_by(sig, _frame):
        # CTest's timeout for the whole program: say which case it stopped.
        print(f"\nrun_cases: {name} stopped by signal {sig}"
              + (f" in the case {active.running}" if active and active.running else ""), flush=True)
        if child:
            stop(child)
        sys.exit(128 + sig)

    signal.signal(signal.SIGTERM, ended_by)
    signal.signal(signal.SIGINT, ended_by)

    first = Run([program, *args], options.case_timeout)
    if first.status == 0 and not first.timed_out:
        return 0

    problems = {case: "failed" for case in first.failed}
    done = set(first.ran)
    # Cases whose process failed at its end though none of them failed.
    failed_at_exit = [] if first.failed or first.running else list(first.ran)
    if first.running:
        problems[first.running] = (f"still running after {options.case_timeout:g} s" if first.timed_out
                                   else f"ended the program (exit status {first.status})")
        # The cases after it: a new process for each stretch, until every case ran.
        rest_args, pattern = without_filter(args)
        every = listed(program, args)
        while True:
            left = [case for case in every if case not in done]
            if not left:
                break
            print(f"\nrun_cases: {name}: running the cases after it ({len(left)})", flush=True)
            again = Run([program, *rest_args, "--gtest_filter=" + ":".join(left)], options.case_timeout)
            for case in again.failed:
                problems[case] = "failed"
            done.update(again.ran)
            if again.running:
                problems[again.running] = (f"still running after {options.case_timeout:g} s" if again.timed_out
                                           else f"ended the program (exit status {again.status})")
            elif not again.ran:
                for case in left:
                    problems[case] = f"never began (exit status {again.status})"
                break
            elif again.status != 0 and not again.failed:
                failed_at_exit += again.ran
    if failed_at_exit:
        # Those cases passed, yet their process failed at its end: each case alone tells whose it was.
        print(f"\nrun_cases: {name} failed at its end after cases that passed;"
              " running each of them alone to find which", flush=True)
        for case in failed_at_exit:
            alone = Run([program, *without_filter(args)[0], "--gtest_filter=" + case], options.case_timeout,
                        echo=False)
            if alone.status != 0 or alone.timed_out:
                problems[case] = f"fails alone (exit status {alone.status})"
                print("\n".join(alone.output), flush=True)
        if not problems:
            print(f"run_cases: {name}: no case fails alone; only the cases together fail at exit", flush=True)
            return 1

    if not problems:
        print(f"\nrun_cases: {name} failed before any case began (exit status {first.status})", flush=True)
        return 1
    print(f"\nrun_cases: {name}: {len(problems)} failed case{'s' if len(problems) != 1 else ''}:")
    for case, what in problems.items():
        print(f"  {case}: {what}")
    sys.stdout.flush()
    return 1


if __name__ == "__main__":
    sys.exit(main())
