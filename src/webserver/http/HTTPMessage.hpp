#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

using Bytes = std::vector<std::uint8_t>;

// One HTTP/1.x request or response. Requests are filled from raw bytes as they arrive (the head is
// parsed incrementally and strictly); responses are built from a status and fields and serialised.
class HTTPMessage {
public:
    static constexpr std::string_view HTTPVersion1_0 = "HTTP/1.0";
    static constexpr std::string_view HTTPVersion1_1 = "HTTP/1.1";

    // Names of fields that answers carry, spelled as they are sent. Each is one object of the
    // program: a reused head that is given, by one of these, the name a spare field of its had,
    // puts the value there without looking the name up.
    struct Name {
        static constexpr char date[] = "Date";
        static constexpr char upgrade[] = "Upgrade";
        static constexpr char connection[] = "Connection";
        static constexpr char contentType[] = "Content-Type";
        static constexpr char acceptRanges[] = "Accept-Ranges";
        static constexpr char contentRange[] = "Content-Range";
        static constexpr char contentLength[] = "Content-Length";
        static constexpr char wwwAuthenticate[] = "WWW-Authenticate";
        static constexpr char transferEncoding[] = "Transfer-Encoding";
        static constexpr char contentDisposition[] = "Content-Disposition";
        static constexpr char contentTypeOptions[] = "X-Content-Type-Options";
        static constexpr char contentSecurityPolicy[] = "Content-Security-Policy";
    };

    // Hard bounds of the parser itself, whatever the caller reads at a time.
    static constexpr std::size_t maxHeadLineLength = 8192;
    static constexpr std::size_t maxHeadLines = 128;

    // An empty request, to be filled by appendData.
    HTTPMessage();
    HTTPMessage(std::string method, std::string url, std::string version);
    // A response; without a description the status's standard reason text is used.
    HTTPMessage(int statusCode, std::optional<std::string> description, std::string version);

    static HTTPMessage emptyRequest() { return HTTPMessage(); }

    // Takes raw bytes: head lines while the head is incomplete, body bytes afterwards. False once
    // the head is malformed; a malformed message accepts nothing more.
    bool appendData(std::span<const std::uint8_t> bytes);
    bool appendData(std::string_view bytes);

    bool isHeaderComplete() const { return headerComplete_; }

    // A reader's own bounds, tighter than the parser's: a head line longer than `lineLength` (its
    // line break included), or more than `lines` lines since the message was emptied, make
    // appendData fail as isHeadTooLarge rather than malformed. Checked in the same pass that
    // splits the lines; they last across clearRequest.
    void limitHead(std::size_t lineLength, std::size_t lines) {
        headLineLimit_ = lineLength;
        headLinesLimit_ = lines;
    }
    bool isHeadTooLarge() const { return headTooLarge_; }
    // Head lines taken since the message was emptied, stray empty lines before a request included.
    std::size_t headLinesRead() const { return linesRead_; }
    bool isRequest() const { return isRequest_; }

    const std::string& version() const { return version_; }
    const std::string& method() const { return method_; }
    const std::string& url() const { return url_; }
    int statusCode() const { return statusCode_; }

    // Field names as they were given; values of repeated fields joined with ", ".
    std::map<std::string, std::string> allHeaderFields() const;
    // Names compared without case.
    std::optional<std::string> headerField(std::string_view name) const;
    // The same without a copy, valid until the message changes.
    std::optional<std::string_view> headerFieldView(std::string_view name) const {
        if (const Field* field = findField(name))
            return std::string_view(field->value);
        return std::nullopt;
    }
    // How many times a field appeared in the parsed head (repeats are joined into one value).
    std::size_t headerFieldCount(std::string_view name) const {
        const Field* field = findField(name);
        return field ? field->count : 0;
    }
    // Replaces or adds a field. Line breaks in the value are turned into blanks, so that no text
    // reaching a header can start a header or a body of its own.
    void setHeaderField(std::string_view name, std::string value);
    // The same for a value known to hold no line break or NUL (our own constants and numbers):
    // copied into the storage the field already has, without the scan.
    void setCleanHeaderField(std::string_view name, std::string_view value) {
        // Appended to the emptied string: a plain copy, where an assignment first looks for overlap.
        cleanFieldValue(name).append(value);
    }
    // The emptied value of a field, added if missing, for the caller to write a clean value into.
    std::string& cleanFieldValue(std::string_view name) {
        // The name a reused head's next spare field had, given by its one object, and set on no
        // field yet (none has its length): the spare field is taken as it is.
        if (staleFields_ != 0 && !(nameSizes_ & sizeBit(name))) {
            Field& spare = fields_[fields_.size() - staleFields_];
            if (spare.sharedName.data() == name.data() && spare.sharedName.size() == name.size()) {
                --staleFields_;
                nameSizes_ |= sizeBit(name);
                spare.count = 1;
                spare.value.clear();
                return spare.value;
            }
        }
        return lookUpCleanFieldValue(name);
    }

    // Makes this message an answer with no field, keeping the memory of the fields it had: a head
    // reused from answer to answer then sets its usual fields without allocating.
    void resetResponse(int statusCode, std::string_view version = HTTPVersion1_1);

    // `spare` more bytes are reserved behind the message, for a body appended in place.
    Bytes messageData(std::size_t spare = 0) const;
    // The same, appended to `out`.
    void appendMessageData(Bytes& out, std::size_t spare = 0) const;
    // The serialised size, and the message written at `out`, for a caller that places it itself.
    std::size_t messageSize() const;
    void writeMessage(std::uint8_t* out) const;
    // Empties a request for the next one read on the same connection, keeping the memory it had.
    void clearRequest();
    const Bytes& body() const { return body_; }
    void setBody(Bytes body) { body_ = std::move(body); }

    static std::string_view standardReason(int statusCode);

private:
    struct Field {
        // A name that answers carry points at its one static copy instead of a string of its own:
        // a long one would cost an allocation per answer, and even a short one a copy.
        std::string_view sharedName;
        std::string ownName;
        std::string value;
        std::size_t count = 1;

        Field() = default;
        // Built in place with its value moved in: assigned after a default construction, every
        // string would be made twice.
        Field(std::string_view shared, std::string_view own, std::string&& movedValue)
            : sharedName(shared), ownName(own), value(std::move(movedValue)) {}
        // A parsed field: both strings made at once from where the line lies.
        Field(std::string_view own, std::string_view valueText) : ownName(own), value(valueText) {}

        std::string_view name() const { return sharedName.empty() ? std::string_view(ownName) : sharedName; }
    };

    bool isRequest_ = true;
    bool parsing_ = false;
    bool headerComplete_ = false;
    bool malformed_ = false;
    bool sawRequestLine_ = false;
    bool headTooLarge_ = false;
    std::size_t linesRead_ = 0;
    std::size_t headLineLimit_ = SIZE_MAX;
    std::size_t headLinesLimit_ = SIZE_MAX;
    std::string pendingLine_;

    std::string method_;
    std::string url_;
    std::string version_;
    int statusCode_ = 0;
    std::string reason_;
    // reason_ is statusCode_'s standard text: a head reset to the same status keeps it.
    bool standardReason_ = false;
    std::vector<Field> fields_;
    // The last this many of fields_ belong to no message: left by resetResponse for reuse.
    std::size_t staleFields_ = 0;
    // Bit n set when some field's name has a length of n modulo 64: most names looked up are of no
    // length present, and are known missing without a comparison.
    std::uint64_t nameSizes_ = 0;
    Bytes body_;

    bool acceptLine(std::string_view line);
    bool acceptRequestLine(std::string_view line);
    bool acceptFieldLine(std::string_view line);
    static std::uint64_t sizeBit(std::string_view name) { return std::uint64_t(1) << (name.size() % 64); }
    // Most names looked up are missing, and known so here without a call.
    Field* findField(std::string_view name) {
        return nameSizes_ & sizeBit(name) ? scanFields(name) : nullptr;
    }
    const Field* findField(std::string_view name) const {
        return nameSizes_ & sizeBit(name) ? const_cast<HTTPMessage*>(this)->scanFields(name) : nullptr;
    }
    Field* scanFields(std::string_view name);
    std::vector<Field>::const_iterator fieldsEnd() const {
        return fields_.end() - static_cast<std::ptrdiff_t>(staleFields_);
    }
    std::string& lookUpCleanFieldValue(std::string_view name);
    // Empties what requests and answers share but their fields, version and status.
    void clearParts();
    // A new field, in a stale one's storage when there is one.
    Field& addField(std::string_view name);
};

} // namespace vx
