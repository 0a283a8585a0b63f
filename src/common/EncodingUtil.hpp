#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Turns the bytes of a text file into text: a guess from the byte-order mark and the device language,
// then candidates in a fixed order; and remembers per file the encoding the user picked.
class EncodingUtil {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Date = std::chrono::system_clock::time_point;
    // The platform's handle of an encoding: the converter name that decodes it ("UTF-8", "gb18030", ...).
    using StringEncoding = std::string;

    // ---- Remembered encodings (SYSTEM_ENCODING_HISTORY, keyed by documents-relative path) ----
    static void saveFileEncoding(std::string_view path, std::string_view encoding);
    static void removeFileEncoding(std::string_view path);
    // The remembered name, else the default encoding (getSystemDefaultEncoding of CommonUtil).
    static std::string getFileEncoding(std::string_view path);
    static StringEncoding getEncodingPath(std::string_view path);
    // The name the user picked for the file, if any.
    static std::optional<std::string> rememberedFileEncoding(std::string_view path);
    // The encoding a file is shown in: the user's pick, else a guess from its bytes (valid UTF-8, or
    // what ICU's charset detection is sure of and decodes them), else the default encoding.
    static std::string shownFileEncoding(std::string_view path, const Bytes& data);
    // The guess alone; none when nothing is sure enough. `textGoesOn`: the bytes are only the start of
    // the text, so their last character may be cut (a sample the guess takes of long bytes is too).
    static std::optional<std::string> guessEncoding(const Bytes& data, bool textGoesOn = false);
    // Where a UTF-8 character cut at the end of the bytes starts; their size when none is cut.
    static std::size_t utf8CutCharacterStart(const Bytes& data);

    // The converter for an encoding name; UTF-8 for a name nothing knows.
    static StringEncoding convertStringToNSStringEncoding(std::string_view name);

    // ---- Purge of entries whose files are gone, every 15 days ----
    static Date getEncodingDate();
    static void saveEncodingDate(Date date);
    // Runs the purge when its period has passed; true when it ran.
    static bool removeMoreTimeCache();

    // ---- Detection ----
    // The primary guess; the other candidates, in trial order, are appended to `backEncodings`.
    static std::string autoDetectEncoding(const Bytes& data, std::vector<std::string>* backEncodings);
    static std::string autoDetectEncoding(const Bytes& data);
    // The text decoded by the guess or the first candidate that decodes it; its name goes to
    // `outEncoding`. nullopt when none does (outEncoding is then left alone).
    static std::optional<std::string> autoDetectReturnString(const Bytes& data, std::string* outEncoding);
    static std::optional<std::string> autoDetectReturnString(const Bytes& data);
    // The text decoded by the first name of `charsets` that decodes the bytes.
    static std::optional<std::string> detectWithCharsets(const std::vector<std::string>& charsets,
                                                         const Bytes& data);

    // Strict decoding: bytes that are not valid in the encoding fail instead of becoming
    // replacement characters; a leading byte-order mark is dropped.
    static std::optional<std::string> decodeBytes(const Bytes& data, const StringEncoding& encoding);

    // ---- Windows locale identifiers ----
    static std::optional<std::string> getCharsetFromLCID(std::int32_t lcid);
    static StringEncoding getEncodingFromLCID(std::int32_t lcid);
};

} // namespace vx
