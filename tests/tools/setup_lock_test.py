"""Setup on a machine whose package manager is busy: it waits for the locks and says so once."""
import fcntl
import os
import subprocess
import tempfile
import unittest

LIB = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "lib.sh")


def wait_for_apt(locks, timeout="60"):
    env = dict(os.environ, VX_APT_LOCKS=" ".join(locks), VX_APT_LOCK_TIMEOUT=timeout)
    return subprocess.Popen(["bash", "-c", f'source "{LIB}"; vx_wait_for_apt'], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


class SetupWaitsForThePackageManager(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.locks = [os.path.join(self.dir.name, n) for n in ("lock-frontend", "lock")]
        for path in self.locks:
            open(path, "w").close()

    def tearDown(self):
        self.dir.cleanup()

    def test_free_locks_pass_at_once_and_say_nothing(self):
        # A missing lock file is free too.
        proc = wait_for_apt(self.locks + [os.path.join(self.dir.name, "missing")])
        out, err = proc.communicate(timeout=30)
        self.assertEqual((proc.returncode, err), (0, ""))

    def test_a_held_lock_is_waited_for_and_named_once(self):
        # The package manager takes its locks with fcntl, as lockf does.
        with open(self.locks[1], "w") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            proc = wait_for_apt(self.locks)
            # Its word comes once it saw the lock, however long a busy machine takes to start it.
            first = proc.stderr.readline()
            self.assertIsNone(proc.poll(), "setup went on while the lock was held")
        out, rest = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0)
        lines = (first + rest).strip().splitlines()
        self.assertEqual(len(lines), 1, first + rest)
        self.assertIn(f"process {os.getpid()} (", lines[0])
        self.assertIn(f"holds {self.locks[1]}", lines[0])
        self.assertIn("waiting for the package manager", lines[0])

    def test_a_lock_held_too_long_fails_in_words(self):
        with open(self.locks[0], "w") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            proc = wait_for_apt(self.locks, timeout="1")
            out, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("stayed busy", err)


if __name__ == "__main__":
    unittest.main()
