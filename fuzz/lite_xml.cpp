// Parses arbitrary bytes with the in-place XML parser and walks every record it made.
#include "framework/xml/LiteXML.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Adds up the lengths of every element's name, text and attribute names and values, so each record
// is read; siblings loop, children recurse.
std::size_t walk(const vx::LiteXMLElement* element, int depth) {
    std::size_t total = 0;
    // Depth stops at 10000 levels, bounding the recursion on deeply nested input.
    for (; element && depth < 10000; element = element->nextSibling) {
        total += vx::LiteXML::elementName(element).size() + vx::LiteXML::textForElement(element).size();
        for (auto* attribute = element->firstAttribute; attribute; attribute = attribute->next)
            total +=
                vx::LiteXML::attributeName(attribute).size() + vx::LiteXML::attributeValue(attribute).size();
        total += walk(element->firstChild, depth + 1);
    }
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vx::LiteXML xml(std::string_view(reinterpret_cast<const char*>(data), size));
    // Storing into a volatile keeps the walk from being optimized away.
    volatile std::size_t sink = walk(xml.rootXMLElement(), 0);
    (void)sink;
    return 0;
}
