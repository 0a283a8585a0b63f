#pragma once

#include "platform/foundation/FileStream.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// The text encodings an ID3 text may be read in.
enum class Id3StringEncoding { ASCII, UTF16, UTF16BigEndian, UTF8 };

// Reads the album art out of the ID3 version 2 tag at the start of an MP3 file; only the tag is
// read, through a handle held open for the reader's life.
class ID3Tag {
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit ID3Tag(const std::string& path);

    // The picture's bytes when the tag has a picture frame whose bytes decode as an image.
    std::optional<Bytes> getMp3AlbumWorkImage();

    // Reads one terminated text at the handle's position, taking at most `maxCount` bytes, and
    // lowers `remaining` by the bytes consumed. None for a count of 0 or less.
    std::optional<std::string> readText(std::int64_t maxCount, std::int32_t encoding,
                                        std::uint64_t* remaining, bool detectEncoding);

    static Id3StringEncoding getEncoding(int kind);
    static bool isValidEncoding(int encoding) { return encoding >= 0 && encoding < 4; }

    const std::string& filepath() const { return filepath_; }
    std::uint64_t iStart() const { return iStart_; }
    std::uint64_t iLength() const { return iLength_; }
    std::uint8_t iTextEncoding() const { return iTextEncoding_; }

private:
    platform::foundation::InputFile handle_;
    std::uint64_t iStart_ = 10;
    std::uint64_t iLength_ = 0;
    std::uint8_t iTextEncoding_ = 0;
    std::string filepath_;
};

} // namespace vx
