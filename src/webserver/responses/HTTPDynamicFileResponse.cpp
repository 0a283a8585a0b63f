/*
 * Streams a template on top of the async file response. After each read, processReadBuffer scans
 * the held bytes for separator pairs, splices each known key's value in place, and hands over only
 * the bytes that can no longer belong to a placeholder. The rest stays at the front of
 * readBuffer_, together with scanFrom_ and openingPending_, so the next read continues the same
 * scan. Once the whole file is read everything goes out, and isDone waits until nothing is held or
 * ready.
 */
#include "webserver/responses/HTTPDynamicFileResponse.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace vx {

namespace {

// Well-formed UTF-8 (no overlong forms, surrogates or values beyond U+10FFFF).
bool isValidUTF8(const std::uint8_t* bytes, std::size_t length) {
    // A key is looked up only if it is well-formed UTF-8. Lead bytes 0xC0, 0xC1, 0xF5 and above,
    // and stray continuation bytes, fail at once; the 0xC2 floor rules out overlong two-byte
    // forms, and the value checks cover the rest.
    std::size_t i = 0;
    while (i < length) {
        const std::uint8_t c = bytes[i];
        std::size_t extra;
        std::uint32_t value;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            value = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            value = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            value = c & 0x07;
        } else {
            return false;
        }
        // Too few bytes remain for the sequence, as with 0xE2 0x82 at the very end.
        if (length - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (bytes[i + k] & 0x3F);
        }
        if ((extra == 2 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
            (extra == 3 && (value < 0x10000 || value > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

std::shared_ptr<HTTPDynamicFileResponse>
HTTPDynamicFileResponse::create(std::string filePath, std::weak_ptr<HTTPResponseConnection> connection,
                                const std::string& separator,
                                std::map<std::string, std::string> replacementDictionary) {
    FileFacts facts;
    if (separator.empty() || !examine(filePath, facts))
        return nullptr;
    return std::shared_ptr<HTTPDynamicFileResponse>(
        new HTTPDynamicFileResponse(std::move(filePath), facts.length, std::move(connection), separator,
                                    std::move(replacementDictionary)));
}

HTTPDynamicFileResponse::HTTPDynamicFileResponse(std::string filePath, std::uint64_t fileLength,
                                                 std::weak_ptr<HTTPResponseConnection> connection,
                                                 const std::string& separator,
                                                 std::map<std::string, std::string> replacementDictionary)
    : HTTPAsyncFileResponse(std::move(filePath), fileLength, std::move(connection)),
      separator_(separator.begin(), separator.end()), replacementDict_(std::move(replacementDictionary)) {}

bool HTTPDynamicFileResponse::isDone() {
    std::lock_guard lock(dataMutex_);
    // This takes dataMutex_ because data_ is guarded by it; held bytes or a piece not yet taken
    // mean more output is to come.
    return wholeFileRead() && heldCount_ == 0 && !data_;
}

void HTTPDynamicFileResponse::processReadBuffer() {
    const std::size_t L = separator_.size();
    std::size_t B = readBufferOffset_;
    // Only positions below stopPoint can start a whole separator: with 10 held bytes and a
    // two-byte separator, positions 0 to 8.
    auto stopPoint = [&] { return B > L ? B - L + 1 : 0; };
    const auto matchesAt = [&](std::size_t at) {
        return std::memcmp(readBuffer_.data() + at, separator_.data(), L) == 0;
    };

    std::size_t pos = scanFrom_;
    // Where a separator still waiting for its pair begins (none: kNone); a plain index, as gcc took
    // an optional one here for read before it was set.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t opening = openingPending_ ? 0 : kNone;
    while (pos < stopPoint()) {
        if (!matchesAt(pos)) {
            ++pos;
            continue;
        }
        if (opening == kNone) {
            opening = pos;
            pos += L;
            continue;
        }
        const std::size_t s1 = opening, s2 = pos;
        opening = kNone;
        pos = s2 + L;
        const std::uint8_t* key = readBuffer_.data() + s1 + L;
        const std::size_t keyLength = s2 - (s1 + L);
        // An invalid or unknown key leaves the pair untouched, and scanning resumes after the
        // second separator, which is not reused as an opening.
        if (!isValidUTF8(key, keyLength))
            continue;
        const auto found = replacementDict_.find(std::string(reinterpret_cast<const char*>(key), keyLength));
        if (found == replacementDict_.end())
            continue;
        const std::string& value = found->second;
        const std::size_t F = s2 + L - s1;
        const std::size_t V = value.size();
        // readBuffer_.size() - B is the spare room after the held bytes; when it is too small, the
        // buffer grows by at least 256.
        if (V > F && readBuffer_.size() - B < V - F)
            readBuffer_.resize(readBuffer_.size() + std::max<std::size_t>(V - F, 256));
        // Move what follows the placeholder, then put the value in its place; scanning goes on
        // after the value, which is therefore never read as template text.
        std::memmove(readBuffer_.data() + s1 + V, readBuffer_.data() + s1 + F, B - (s1 + F));
        std::memcpy(readBuffer_.data() + s1, value.data(), V);
        // With the separator "%%", "a%%x%%b" and x mapped to "yz" give F 5 and V 2, producing
        // "ayzb" with B 4 and pos 3.
        B = B - F + V;
        pos = s1 + V;
    }

    std::size_t cut;
    if (wholeFileRead()) {
        cut = B;
        opening = kNone;
    } else {
        // Nothing before the scan position can begin a separator any more; an opening separator
        // still waiting for its pair stays held with everything after it.
        cut = opening != kNone ? opening : std::max(pos, stopPoint());
    }
    // Bytes from the cut on are held because they may begin a separator that the next read
    // completes.
    Bytes piece(readBuffer_.begin(), readBuffer_.begin() + static_cast<std::ptrdiff_t>(cut));
    std::memmove(readBuffer_.data(), readBuffer_.data() + cut, B - cut);
    readBufferOffset_ = B - cut;
    openingPending_ = opening != kNone;
    // scanFrom_ is kept relative to the new start of the held bytes.
    scanFrom_ = std::max(pos, cut) - cut;
    // If everything was held, another read is started for the same request instead of handing over
    // an empty piece; after the last read, an empty piece can still go out.
    if (piece.empty() && !wholeFileRead()) {
        heldCount_ = readBufferOffset_;
        readOnForTheSameRequest();
        return;
    }
    handOver(std::move(piece));
}

} // namespace vx
