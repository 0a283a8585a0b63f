#include "framework/xml/DomXMLDocument.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

void walk(vx::DomXMLNode& node, int depth) {
    (void)node.name();
    (void)node.stringValue();
    (void)node.kind();
    if (auto* element = dynamic_cast<vx::DomXMLElement*>(&node)) {
        for (const auto& attribute : element->attributes())
            (void)attribute->stringValue();
        (void)element->namespaces();
        (void)element->elementsForName("f");
    }
    if (depth > 64)
        return;
    for (const auto& child : node.children())
        walk(*child, depth + 1);
}

} // namespace

// Transfer messages arrive from the peer: any bytes must parse or be refused without harm, and
// what parses must write out as bytes that parse again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto doc = vx::DomXMLDocument::initWithData(std::span(data, size), 0, nullptr);
    if (!doc)
        return 0;
    if (auto root = doc->rootElement()) {
        walk(*root, 0);
        auto copy = vx::DomXMLDocument::initWithRootElement(root.get());
        (void)copy->XMLData();
    }
    auto bytes = doc->XMLData();
    if (!vx::DomXMLDocument::initWithData(bytes, 0, nullptr))
        __builtin_trap();
    return 0;
}
