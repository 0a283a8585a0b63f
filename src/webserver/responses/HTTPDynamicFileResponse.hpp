#pragma once

#include "webserver/responses/HTTPAsyncFileResponse.hpp"

#include <map>
#include <string>

namespace vx {

// A text template streamed with its placeholders replaced: a key between two separators
// ("%%name%%" with the separator "%%") becomes its value. Values are inserted as given and never
// scanned again, so a value that looks like a placeholder stays as it is; a key without a value
// stays in the output with its separators. Sent chunked, without ranges.
class HTTPDynamicFileResponse : public HTTPAsyncFileResponse {
public:
    // Null when the file cannot be served or the separator is empty.
    static std::shared_ptr<HTTPDynamicFileResponse>
    create(std::string filePath, std::weak_ptr<HTTPResponseConnection> connection,
           const std::string& separator, std::map<std::string, std::string> replacementDictionary);

    bool isChunked() override { return true; }
    std::uint64_t contentLength() override { return 0; }
    void setOffset(std::uint64_t) override {}
    bool isDone() override;

protected:
    void processReadBuffer() override;

private:
    HTTPDynamicFileResponse(std::string filePath, std::uint64_t fileLength,
                            std::weak_ptr<HTTPResponseConnection> connection, const std::string& separator,
                            std::map<std::string, std::string> replacementDictionary);

    Bytes separator_;
    std::map<std::string, std::string> replacementDict_;
    // Carried between reads, on the read queue: where scanning resumes in the held bytes (bytes
    // before it, replacements included, never start a separator) and whether the held bytes begin
    // with an opening separator still waiting for its closing one.
    std::size_t scanFrom_ = 0;
    bool openingPending_ = false;
};

} // namespace vx
