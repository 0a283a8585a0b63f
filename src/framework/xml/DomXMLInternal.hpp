#pragma once

// Small conversions shared by the DOM classes; not part of their interface.

#include "platform/foundation/Error.hpp"

#include <cstddef>
#include <cstring>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>
#include <optional>
#include <string>
#include <string_view>

namespace vx::domxml {

// libxml2 wants zero-terminated text.
inline std::string z(std::string_view text) {
    return std::string(text);
}
inline const xmlChar* x(const std::string& text) {
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

inline std::optional<std::string> text(const xmlChar* value) {
    if (!value)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value));
}

// Frees what libxml2 allocated. Its free function is asked for rather than read from the variable
// xmlFree: a variable of the library in the program would make the loader load libxml2 at start.
inline void release(const void* memory) {
    static const xmlFreeFunc freeFunction = [] {
        xmlFreeFunc function = nullptr;
        xmlMemGet(&function, nullptr, nullptr, nullptr);
        return function;
    }();
    if (memory)
        freeFunction(const_cast<void*>(memory));
}

// Takes a string libxml2 allocated for us.
inline std::optional<std::string> owned(xmlChar* value) {
    auto out = text(value);
    release(value);
    return out;
}

// Node and namespace records both keep their type in the second word, which is how libxml2
// itself tells them apart in node sets.
static_assert(offsetof(xmlNode, type) == offsetof(xmlNs, type));
inline xmlElementType typeOf(const void* record) {
    xmlElementType type;
    std::memcpy(&type, static_cast<const char*>(record) + offsetof(xmlNode, type), sizeof type);
    return type;
}

// The name an element or attribute carries while its namespace is not yet in scope.
inline std::string unresolvedName(std::string_view uri, std::string_view localName) {
    return "{" + std::string(uri) + "}:" + std::string(localName);
}

platform::foundation::Error error(std::int64_t code);

// Parses with no network, refusing any document type; nullptr when refused or not well-formed.
xmlDocPtr parse(std::string_view bytes);

} // namespace vx::domxml
