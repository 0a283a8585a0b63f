/*
 * Keeps the bookkeeping of one queued socket read: where incoming bytes land in its buffer and how
 * many the next read may take. bytesDone counts the bytes stored after startOffset, and maxLength
 * caps them when it is nonzero. For a terminator read, readLengthForTermWithHint reports whether
 * the buffer lacks room. The reader then either scans a separate pre-buffer with
 * readLengthForTermWithPreBuffer, or reads straight into the buffer and asks
 * searchForTermAfterPreBuffering how far it overshot. Both searches look back at most termLength -
 * 1 stored bytes, so a terminator split across two reads is still found.
 */
#include "webserver/socket/AsyncReadPacket.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace vx {

AsyncReadPacket::AsyncReadPacket(std::shared_ptr<Bytes> callerBuffer, std::size_t offset, std::size_t maximum,
                                 double seconds, std::size_t length, std::optional<Bytes> terminator,
                                 long aTag)
    : startOffset(offset), maxLength(maximum), timeout(seconds), readLength(length),
      term(std::move(terminator)), tag(aTag) {
    // The caller's buffer is written after its own offset. originalBufferLength records its size
    // before the read grows it.
    if (callerBuffer) {
        buffer = std::move(callerBuffer);
        bufferOwner = false;
        originalBufferLength = buffer->size();
    } else {
        // An owned buffer starts at readLength bytes for a fixed-length read, and empty otherwise.
        // Data always starts at 0, whatever offset was passed.
        buffer = std::make_shared<Bytes>(readLength > 0 ? readLength : 0);
        startOffset = 0;
        bufferOwner = true;
        originalBufferLength = 0;
    }
}

void AsyncReadPacket::reuseForTermRead(std::size_t maximum, double seconds, const Bytes& terminator,
                                       long aTag) {
    // The old buffer is cleared in place only when no one else holds it, such as data already
    // handed on, and when its capacity is at most 64 KiB. A 1 MiB buffer, for example, is replaced
    // to give the memory back.
    if (buffer && buffer.use_count() == 1 && buffer->capacity() <= KeptBufferCapacity)
        buffer->clear();
    else
        buffer = std::make_shared<Bytes>();
    startOffset = 0;
    bytesDone = 0;
    maxLength = maximum;
    timeout = seconds;
    readLength = 0;
    // Assigning into the existing terminator reuses its storage rather than allocating a new one.
    if (term)
        term->assign(terminator.begin(), terminator.end());
    else
        term.emplace(terminator);
    bufferOwner = true;
    originalBufferLength = 0;
    tag = aTag;
    special.reset();
    stopAtBareLineFeed = false;
    completeAtMaximum = false;
}

// Example: size 100, startOffset 10 and bytesDone 30 leave 60 free; a buffer already past its size
// reports 0.
std::size_t AsyncReadPacket::freeSpace() const {
    std::size_t used = startOffset + bytesDone;
    return buffer->size() > used ? buffer->size() - used : 0;
}

void AsyncReadPacket::ensureCapacityForAdditionalDataOfLength(std::size_t length) {
    std::size_t needed = startOffset + bytesDone + length;
    if (buffer->size() < needed)
        buffer->resize(needed);
}

std::size_t AsyncReadPacket::readLengthForNonTermWithHint(std::size_t bytesAvailable) const {
    assert(!term && "This method does not apply to term reads");
    assert(bytesAvailable > 0 && "Invalid parameter: bytesAvailable");
    // A fixed-length read takes only what it still lacks. With readLength 10, bytesDone 4 and 100
    // available, it takes 6.
    if (readLength > 0)
        return std::min(bytesAvailable, readLength - bytesDone);
    if (maxLength > 0)
        return std::min(bytesAvailable, maxLength - bytesDone);
    return bytesAvailable;
}

std::size_t AsyncReadPacket::readLengthForTermWithHint(std::size_t bytesAvailable,
                                                       bool* shouldPreBuffer) const {
    assert(term && "This method does not apply to non-term reads");
    assert(bytesAvailable > 0 && "Invalid parameter: bytesAvailable");
    std::size_t result = bytesAvailable;
    if (maxLength > 0)
        result = std::min(result, maxLength - bytesDone);
    // True when the bytes to read do not fit in the buffer as it is: they are then read into a
    // pre-buffer first.
    if (shouldPreBuffer)
        *shouldPreBuffer = freeSpace() < result;
    return result;
}

std::size_t AsyncReadPacket::readLengthForTermWithPreBuffer(const std::uint8_t* pre, std::size_t preLength,
                                                            bool* found) const {
    assert(term && "This method does not apply to non-term reads");
    assert(preLength > 0 && "Invoked with empty pre buffer!");
    *found = false;
    const Bytes& t = *term;
    const std::size_t termLength = t.size();
    // Stored and new bytes together are shorter than the terminator, so no match is possible and
    // the whole pre-buffer is taken.
    if (bytesDone + preLength < termLength)
        return preLength;

    std::size_t window = preLength;
    if (maxLength > 0)
        window = std::min(window, maxLength - bytesDone);

    // The search runs over the last k stored bytes followed by the first `window` pre-buffer bytes.
    const std::size_t k = std::min(bytesDone, termLength - 1);
    const std::uint8_t* stored = buffer->data() + startOffset + bytesDone - k;
    auto byteAt = [&](std::size_t i) { return i < k ? stored[i] : pre[i - k]; };
    // Only positions holding a line feed can end such a terminator, so memchr jumps between them
    // instead of testing every byte.
    if (t.back() == '\n') {
        // Every terminator ends at a line feed, as a bare one does: only the line feeds are
        // looked at, and the first that ends either decides.
        const auto endsTermAt = [&](std::size_t i) {
            // A line feed with fewer than termLength bytes up to it cannot end the terminator.
            if (i + 1 < termLength)
                return false;
            for (std::size_t m = 0; m < termLength; ++m)
                if (byteAt(i + 1 - termLength + m) != t[m])
                    return false;
            return true;
        };
        for (const std::uint8_t* at = pre; at < pre + window;) {
            const auto* lf = static_cast<const std::uint8_t*>(std::memchr(at, '\n', pre + window - at));
            if (!lf)
                break;
            const std::size_t i = k + static_cast<std::size_t>(lf - pre);
            // A line feed ends the read if it completes the terminator, or if bare-LF stopping is
            // on and no CR comes before it. The byte before may be a stored byte.
            if (endsTermAt(i) || (stopAtBareLineFeed && !(i > 0 && byteAt(i - 1) == '\r'))) {
                *found = true;
                // Converts a combined index into a count of pre-buffer bytes. With k = 3 and a
                // line feed at pre[2], i is 5 and 3 bytes are taken.
                return i + 1 - k;
            }
            at = lf + 1;
        }
        return window;
    }
    if (stopAtBareLineFeed) {
        // Only the new bytes: the stored ones were looked at when they arrived.
        for (std::size_t i = k; i < k + window; ++i) {
            if (byteAt(i) != '\n' || (i > 0 && byteAt(i - 1) == '\r'))
                continue;
            // A terminator ending before this line feed wins.
            for (std::size_t j = 0; j + termLength <= i + 1; ++j) {
                bool match = true;
                for (std::size_t m = 0; m < termLength && match; ++m)
                    match = byteAt(j + m) == t[m];
                if (match) {
                    *found = true;
                    return j + termLength - k;
                }
            }
            *found = true;
            return i + 1 - k;
        }
    }
    // A plain scan over every start position. With k = 3 and window 5, starts 0 to 4 are tried for
    // a 4-byte terminator.
    if (k + window >= termLength) {
        for (std::size_t i = 0; i + termLength <= k + window; ++i) {
            bool match = true;
            for (std::size_t j = 0; j < termLength && match; ++j)
                match = byteAt(i + j) == t[j];
            if (match) {
                *found = true;
                return i + termLength - k;
            }
        }
    }
    // Never more than the maximum allows: the maximum-length test then fails the read.
    return window;
}

ssize_t AsyncReadPacket::searchForTermAfterPreBuffering(ssize_t numBytes) const {
    assert(term && "This method does not apply to non-term reads");
    const Bytes& t = *term;
    const std::size_t termLength = t.size();
    const std::uint8_t* base = buffer->data() + startOffset;
    const std::size_t total = bytesDone + static_cast<std::size_t>(numBytes);
    // The search starts termLength - 1 bytes before the new data, so a terminator that began in
    // earlier bytes is found.
    std::size_t i = bytesDone + 1 > termLength ? bytesDone + 1 - termLength : 0;
    std::size_t bareEnd = total + 1; // past any terminator's end: none
    // The bare line feed is looked for only among the new bytes; a CR stored just before it still
    // counts.
    if (stopAtBareLineFeed)
        for (std::size_t at = bytesDone; at < total; ++at)
            if (base[at] == '\n' && (at == 0 || base[at - 1] != '\r')) {
                bareEnd = at + 1;
                break;
            }
    // A terminator counts only if it ends no later than the bare line feed, so the earlier of the
    // two wins.
    for (; i + termLength <= total && i + termLength <= bareEnd; ++i)
        if (std::memcmp(base + i, t.data(), termLength) == 0)
            return static_cast<ssize_t>(total - (i + termLength));
    // When only a bare line feed ended the read, the bytes after it are the overshoot. With
    // neither present, the answer is -1.
    return bareEnd <= total ? static_cast<ssize_t>(total - bareEnd) : -1;
}

} // namespace vx
