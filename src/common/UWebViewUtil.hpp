#pragma once

#include "platform/foundation/Value.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vx {

// The position at which a document was left in the web preview, one record per document
// ("SYSTEM_LASTOPEN_INFO": documents-relative path to {SYSTEM_BOOKMARK_FONT_SIZE,
// SYSTEM_BOOKMARK_SCROLLY, ZOOM_SIZE}).
class UWebViewUtil {
public:
    using Value = platform::foundation::Value;

    // A null zoom leaves ZOOM_SIZE out of the record.
    static void saveLastOpenPath(std::string_view path, std::int32_t textSize, std::int32_t scrollY,
                                 const Value& zoom);
    // Replaces the document's record; documents outside the documents folder get none.
    static void saveLastOpen(const Value::Dictionary& record, std::string_view path);
    static std::optional<Value::Dictionary> getLastOpenByPath(std::string_view path);
    static std::optional<Value::Dictionary> getLastOpen();
};

} // namespace vx
