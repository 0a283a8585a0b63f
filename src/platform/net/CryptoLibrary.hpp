#pragma once

namespace vx::platform::net {

// Sets OpenSSL up to keep its state until the process is gone. By default it tears itself down from
// an exit handler, while threads of the never-joined dispatch pool may still be hashing: their
// per-thread state is then orphaned, or freed under their feet. Runs before main in every program
// that loads OpenSSL at start (the program, which loads it on first use, calls it first in main);
// calling it before each use is cheap and keeps it linked in.
void prepareCryptoLibrary();

} // namespace vx::platform::net
