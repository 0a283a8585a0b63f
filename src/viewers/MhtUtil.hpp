#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Looks into a saved web archive (a MIME multipart document of a page and its resources): its
// boundary, the first part's character set, transfer encoding and location, and the page title.
// Everything found is only text: nothing is fetched, opened or written.
class MhtUtil {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Reads the whole file (`url` is its path) and looks into it at once.
    explicit MhtUtil(const std::string& url);

    // Looks into `data` again. Whatever is missing ends the search quietly; always true.
    bool decodeData();

    // The transfer encoding named in a part's head, trimmed; "" when there is none.
    static std::string getCodeMethodString(std::string_view part);
    // Bytes from hexadecimal text, two characters at a time (an odd last character is dropped, a
    // pair that is no hexadecimal number gives 0).
    static Bytes dataFromHexString(std::string_view hex);

    const std::string& resultString() const { return resultString_; }
    const Bytes& data() const { return data_; }
    const std::string& boundary() const { return boundary_; }
    const std::string& url() const { return url_; }
    const std::string& charset() const { return charset_; }
    // Also found on the way, for callers that want them.
    const std::string& transferEncoding() const { return transferEncoding_; }
    const std::string& location() const { return location_; }
    const std::string& title() const { return title_; }

private:
    std::string resultString_;
    Bytes data_;
    std::string boundary_;
    std::string url_;
    std::string charset_;
    std::string transferEncoding_;
    std::string location_;
    std::string title_;
};

} // namespace vx
