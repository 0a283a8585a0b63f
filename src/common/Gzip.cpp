/*
 * Compresses and expands whole byte buffers in memory through zlib's streaming calls, and reads a
 * file, expanding it when its name ends in ".gz". Both codecs give zlib the buffers in steps of at
 * most kMaxStep bytes. They grow the output vector as it fills and trim it to the bytes written.
 * Any zlib failure releases the stream and gives nullopt.
 */
#include "common/Gzip.hpp"

#include "platform/foundation/FileStream.hpp"

#include <zlib.h>

#include <iterator>

namespace vx {
namespace {

constexpr std::size_t kChunk = 16384;

// zlib counts in uInt; feed and drain at most this much per call.
constexpr std::size_t kMaxStep = std::size_t{1} << 30;

} // namespace

std::optional<Bytes> gzipDeflate(const Bytes& data) {
    if (data.empty()) {
        return data;
    }
    z_stream stream{};
    // Window bits 31 (15 plus 16) asks zlib for a gzip header and trailer rather than a zlib one.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    // deflateBound is the worst case for the whole input, so one pass normally suffices; the extra
    // chunk and the growth above cover the case where it does not.
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + kChunk);
    std::size_t consumed = 0;
    std::size_t written = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (written == out.size()) {
            out.resize(out.size() + kChunk);
        }
        const std::size_t inStep = std::min(data.size() - consumed, kMaxStep);
        const std::size_t outStep = std::min(out.size() - written, kMaxStep);
        stream.next_in = const_cast<Bytef*>(data.data() + consumed);
        stream.avail_in = static_cast<uInt>(inStep);
        stream.next_out = out.data() + written;
        stream.avail_out = static_cast<uInt>(outStep);
        // Z_FINISH is given only once the rest of the input fits in this step; earlier steps of a
        // large input use Z_NO_FLUSH.
        const bool last = consumed + inStep == data.size();
        status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        consumed += inStep - stream.avail_in;
        written += outStep - stream.avail_out;
        // Z_BUF_ERROR only means "no room to progress", which the next pass gives.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            deflateEnd(&stream);
            return std::nullopt;
        }
    }
    if (deflateEnd(&stream) != Z_OK) {
        return std::nullopt;
    }
    out.resize(written);
    return out;
}

std::optional<Bytes> gzipInflate(const Bytes& data, std::size_t maxSize) {
    if (data.empty()) {
        return data;
    }
    z_stream stream{};
    // Window bits 47 (15 plus 32) lets zlib detect a gzip or a zlib header by itself.
    if (inflateInit2(&stream, 47) != Z_OK) {
        return std::nullopt;
    }
    const std::size_t half = data.size() / 2;
    // Output starts at one and a half times the input and grows by the larger of half and kChunk,
    // never past maxSize: for 1000 input bytes, 1500, then 17884, and so on.
    Bytes out(std::min(data.size() + half, maxSize));
    std::size_t consumed = 0;
    std::size_t written = 0;
    bool done = false;
    while (!done) {
        if (written == out.size()) {
            // A full buffer already at maxSize means the stream would inflate further, so the loop
            // stops with done false and the result is nullopt.
            if (out.size() >= maxSize) {
                break;
            }
            out.resize(std::min(out.size() + std::max(half, kChunk), maxSize));
        }
        const std::size_t inStep = std::min(data.size() - consumed, kMaxStep);
        const std::size_t outStep = std::min(out.size() - written, kMaxStep);
        stream.next_in = const_cast<Bytef*>(data.data() + consumed);
        stream.avail_in = static_cast<uInt>(inStep);
        stream.next_out = out.data() + written;
        stream.avail_out = static_cast<uInt>(outStep);
        const int status = inflate(&stream, Z_SYNC_FLUSH);
        consumed += inStep - stream.avail_in;
        written += outStep - stream.avail_out;
        if (status == Z_STREAM_END) {
            done = true;
        } else if (status != Z_OK) {
            break; // corrupt, or cut short (no progress possible)
        }
    }
    if (inflateEnd(&stream) != Z_OK || !done) {
        return std::nullopt;
    }
    out.resize(written);
    return out;
}

std::optional<Bytes> dataWithUncompressedContentsOfFile(const std::string& path) {
    platform::foundation::InputFile in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // The extension counts only after a dot in the last component that is not its first character:
    // "/a/b.gz" is inflated, while "/a/.gz" and "/a.gz/b" are returned as read.
    const bool gz = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) &&
                    path.compare(dot + 1, std::string::npos, "gz") == 0;
    if (!gz) {
        return data;
    }
    return gzipInflate(data);
}

} // namespace vx
