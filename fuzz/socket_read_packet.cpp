// Checks the terminator searches of socket reads against a plain search over the same bytes.
#include "webserver/socket/AsyncReadPacket.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using vx::AsyncReadPacket;
using vx::Bytes;

namespace {

// First position at or after `from` where term starts in text, or npos.
std::size_t findTerm(const Bytes& text, const Bytes& term, std::size_t from) {
    auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
                          term.begin(), term.end());
    return it == text.end() ? std::string::npos : static_cast<std::size_t>(it - text.begin());
}

void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    // Layout: term length (1-4), stored length, maximum, then the bytes (term, stored, new).
    std::size_t termLength = 1 + data[0] % 4;
    std::size_t storedLength = data[1] % 32;
    std::size_t maxLength = data[2] % 3 == 0 ? 0 : termLength + data[2] % 40;
    const std::uint8_t* rest = data + 3;
    std::size_t restLength = size - 3;
    if (restLength < termLength + storedLength + 1)
        return 0;
    Bytes term(rest, rest + termLength);
    Bytes stored(rest + termLength, rest + termLength + storedLength);
    Bytes incoming(rest + termLength + storedLength, rest + restLength);
    // A read holding the whole terminator would have completed already, and one at its maximum failed.
    if (findTerm(stored, term, 0) != std::string::npos || (maxLength > 0 && storedLength >= maxLength))
        return 0;

    Bytes all = stored;
    all.insert(all.end(), incoming.begin(), incoming.end());
    // The first terminator that ends among the new bytes.
    std::size_t firstStart = findTerm(all, term, storedLength + 1 > termLength ? storedLength + 1 - termLength : 0);

    {
        AsyncReadPacket packet(nullptr, 0, maxLength, -1, 0, term, 0);
        packet.buffer->assign(stored.begin(), stored.end());
        packet.bytesDone = storedLength;
        bool found = false;
        std::size_t taken = packet.readLengthForTermWithPreBuffer(incoming.data(), incoming.size(), &found);
        std::size_t window = incoming.size();
        if (maxLength > 0)
            window = std::min(window, maxLength - storedLength);
        if (storedLength + incoming.size() < termLength) {
            check(!found && taken == incoming.size());
        } else if (firstStart != std::string::npos && firstStart + termLength <= storedLength + window) {
            check(found && taken == firstStart + termLength - storedLength);
        } else {
            check(!found && taken == window);
        }
    }
    {
        AsyncReadPacket packet(nullptr, 0, 0, -1, 0, term, 0);
        packet.buffer->assign(all.begin(), all.end());
        packet.bytesDone = storedLength;
        auto overflow = packet.searchForTermAfterPreBuffering(static_cast<ssize_t>(incoming.size()));
        if (firstStart == std::string::npos)
            check(overflow == -1);
        else
            check(overflow == static_cast<ssize_t>(all.size() - (firstStart + termLength)));
    }
    return 0;
}
