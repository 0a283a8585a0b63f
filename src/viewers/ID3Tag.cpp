/*
 * Opens an MP3 file once and reads its ID3 version 2 tag through that single handle. It finds the
 * album picture with albumPictureFrameOfStream and keeps it only when the bytes decode as an
 * image. It also reads terminated texts from the handle's current position. iStart_ begins at 10
 * and moves to the picture frame's offset, and iLength_ limits every read.
 */
#include "viewers/ID3Tag.hpp"

#include "common/AlbumPicture.hpp"
#include "platform/graphics/Image.hpp"

#include <algorithm>
#include <filesystem>

namespace vx {

ID3Tag::ID3Tag(const std::string& path) : filepath_(path) {
    handle_.open(path, std::ios::binary);
    std::error_code error;
    if (handle_ && std::filesystem::is_regular_file(path, error)) {
        const auto size = std::filesystem::file_size(path, error);
        // When the size cannot be read, iLength_ stays 0: no picture is searched and every text
        // read gets no bytes.
        iLength_ = error ? 0 : size;
    }
}

std::optional<ID3Tag::Bytes> ID3Tag::getMp3AlbumWorkImage() {
    // A first frame header must end before the file does.
    if (iStart_ + 10 >= iLength_)
        return std::nullopt;
    auto frame = albumPictureFrameOfStream(handle_);
    if (!frame)
        return std::nullopt;
    iStart_ = frame->offset;
    iTextEncoding_ = frame->textEncoding;
    // The decode only checks the picture; the raw bytes are returned as they were read.
    if (!platform::graphics::Image::fromData(frame->picture))
        return std::nullopt;
    return std::move(frame->picture);
}

std::optional<std::string> ID3Tag::readText(std::int64_t maxCount, std::int32_t encoding,
                                            std::uint64_t* remaining, bool detectEncoding) {
    if (maxCount <= 0 || !handle_.is_open())
        return std::nullopt;
    // Clearing first keeps a failed earlier read from making tellg report -1.
    handle_.clear();
    const auto start = handle_.tellg();
    if (start < 0)
        return std::nullopt;
    const auto available = iLength_ > std::uint64_t(start) ? iLength_ - std::uint64_t(start) : 0;
    // Bounded by both maxCount and the bytes left; a maxCount of 100 with 30 bytes left reads 30.
    Bytes piece(static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t(maxCount), available)));
    handle_.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    piece.resize(static_cast<std::size_t>(handle_.gcount()));
    handle_.clear();
    const Id3Text text = readId3Text(piece, encoding, detectEncoding);
    // Seeks back to just past the consumed bytes, so the next text starts right after this one's
    // terminator.
    handle_.seekg(start + static_cast<std::streamoff>(text.consumed));
    if (remaining)
        *remaining -= std::min<std::uint64_t>(*remaining, text.consumed);
    return text.text;
}

Id3StringEncoding ID3Tag::getEncoding(int kind) {
    // Maps ID3 encoding bytes 1 to 3; 0 and every other value read as ASCII.
    switch (kind) {
    case 1:
        return Id3StringEncoding::UTF16;
    case 2:
        return Id3StringEncoding::UTF16BigEndian;
    case 3:
        return Id3StringEncoding::UTF8;
    default:
        return Id3StringEncoding::ASCII;
    }
}

} // namespace vx
