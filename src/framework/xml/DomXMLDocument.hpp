#pragma once

#include "framework/xml/DomXMLElement.hpp"

#include <cstdint>
#include <span>

namespace vx {

// An owned libxml2 document.
class DomXMLDocument : public std::enable_shared_from_this<DomXMLDocument> {
public:
    using Ptr = std::shared_ptr<DomXMLDocument>;
    using Bytes = std::vector<std::uint8_t>;
    using Error = platform::foundation::Error;

    // A new document whose root is a deep copy of `element`.
    static Ptr initWithRootElement(const DomXMLElement* element);
    // Parses peer bytes: no network, no document type, no entity substitution; CDATA reads as
    // text and white space between elements is dropped. `options` is accepted and not used.
    // nullptr with `error` (code -1) when the bytes are refused.
    static Ptr initWithData(std::span<const std::uint8_t> data, unsigned options, Error* error);
    static Ptr initWithXMLString(std::string_view text, unsigned options, Error* error);

    ~DomXMLDocument();
    DomXMLDocument(const DomXMLDocument&) = delete;
    DomXMLDocument& operator=(const DomXMLDocument&) = delete;

    // Borrowed from this document: valid while it lives.
    DomXMLElement::Ptr rootElement() const;
    // The document written out: an XML 1.0 declaration, then the tree without indentation.
    Bytes XMLData() const;

    void setVersion(const std::optional<std::string>& version);
    void setCharacterEncoding(const std::optional<std::string>& encoding);

    std::optional<DomXMLNode::Nodes> nodesForXPath(std::string_view xpath, Error* error);
    std::optional<DomXMLNode::Nodes>
    nodesForXPath(std::string_view xpath, const std::map<std::string, std::string>* namespaces, Error* error);

    std::string description() const;
    xmlDocPtr XMLDocument() const { return xmlDoc_; }

private:
    explicit DomXMLDocument(xmlDocPtr doc) : xmlDoc_(doc) {}

    xmlDocPtr xmlDoc_ = nullptr;
};

} // namespace vx
