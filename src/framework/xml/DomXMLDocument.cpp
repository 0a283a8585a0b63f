/*
 * Builds and owns libxml2 documents, either by parsing peer bytes through domxml::parse, which
 * refuses any document type, or by wrapping a new document around a deep copy of an element. Each
 * maker reaches DomXMLNode::load before touching libxml2. A DomXMLDocument frees its xmlDoc when
 * destroyed. rootElement and nodesForXPath hand out borrowed wrappers whose anchor_ holds a
 * shared_ptr to the document, so the tree stays alive while those wrappers are in use.
 */
#include "framework/xml/DomXMLDocument.hpp"

#include "framework/xml/DomXMLInternal.hpp"

#include <cstdio>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <limits>

namespace vx {

namespace domxml {

// Every failure the DOM classes report uses the node error domain, the given code and empty user
// info; the makers pass -1 for refused input.
platform::foundation::Error error(std::int64_t code) {
    return platform::foundation::Error{std::string(DomXMLNode::ErrorDomain), code, {}};
}

namespace {

// Peer bytes may not bring a document type: it is where external loads and entity expansion
// start. The parse stops at the declaration.
void refuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto parser = static_cast<xmlParserCtxtPtr>(context);
    // Clearing wellFormed marks the result as failed, and stopping the parser leaves
    // XML_ERR_USER_STOP in errNo, which parse checks afterwards.
    parser->wellFormed = 0;
    xmlStopParser(parser);
}

} // namespace

xmlDocPtr parse(std::string_view bytes) {
    DomXMLNode::load();
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context)
        return nullptr;
    // Both subset callbacks go to the refusal, so an inline DOCTYPE and a reference to an external
    // one both stop the parse.
    context->sax->internalSubset = refuseDocumentType;
    context->sax->externalSubset = refuseDocumentType;
    // NOCDATA folds CDATA into text nodes, NOBLANKS drops ignorable white space, NONET forbids
    // network fetches, and the last two keep libxml2 from printing diagnostics.
    constexpr int options =
        XML_PARSE_NOCDATA | XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr doc =
        xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options);
    // Read before the context is freed, because a stopped parse can still return a partial
    // document, which must not escape.
    bool refused = context->errNo == XML_ERR_USER_STOP;
    xmlFreeParserCtxt(context);
    // Even without a stop, a document that carries an internal or external subset is freed and
    // refused.
    if (doc && (refused || doc->intSubset || doc->extSubset)) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    return doc;
}

} // namespace domxml

// XMLNodeCopy deep-copies the element, so the caller's wrapper keeps its own node; a null element
// or a failed copy still yields a document, one with no root.
DomXMLDocument::Ptr DomXMLDocument::initWithRootElement(const DomXMLElement* element) {
    DomXMLNode::load();
    xmlDocPtr doc = xmlNewDoc(nullptr);
    if (!doc)
        return nullptr;
    if (element) {
        if (xmlNodePtr root = element->XMLNodeCopy())
            xmlDocSetRootElement(doc, root);
    }
    return Ptr(new DomXMLDocument(doc));
}

DomXMLDocument::Ptr DomXMLDocument::initWithData(std::span<const std::uint8_t> data, unsigned /*options*/,
                                                 Error* error) {
    // parse hands the length to libxml2 as an int, so larger buffers are refused with code -1
    // before any parsing.
    if (data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        if (error)
            *error = domxml::error(-1);
        return nullptr;
    }
    xmlDocPtr doc = domxml::parse({reinterpret_cast<const char*>(data.data()), data.size()});
    if (!doc) {
        if (error)
            *error = domxml::error(-1);
        return nullptr;
    }
    // Success clears any error the caller passed in.
    if (error)
        *error = Error{};
    return Ptr(new DomXMLDocument(doc));
}

DomXMLDocument::Ptr DomXMLDocument::initWithXMLString(std::string_view text, unsigned options, Error* error) {
    return initWithData({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, options, error);
}

DomXMLDocument::~DomXMLDocument() {
    if (xmlDoc_)
        xmlFreeDoc(xmlDoc_);
}

DomXMLElement::Ptr DomXMLDocument::rootElement() const {
    xmlNodePtr root = xmlDoc_ ? xmlDocGetRootElement(xmlDoc_) : nullptr;
    if (!root)
        return nullptr;
    auto element = std::static_pointer_cast<DomXMLElement>(DomXMLNode::nodeBorrowingXMLNode(root));
    // shared_from_this works because every maker returns the document inside a Ptr; the anchor
    // keeps the xmlDoc from being freed while the element is in use.
    element->anchor_ = shared_from_this();
    return element;
}

DomXMLDocument::Bytes DomXMLDocument::XMLData() const {
    if (!xmlDoc_)
        return {};
    xmlChar* memory = nullptr;
    int size = 0;
    // The dumped text is allocated by libxml2, copied into out, and released through
    // domxml::release even when it is empty.
    xmlDocDumpMemory(xmlDoc_, &memory, &size);
    Bytes out;
    if (memory && size > 0)
        out.assign(memory, memory + size);
    domxml::release(memory);
    return out;
}

void DomXMLDocument::setVersion(const std::optional<std::string>& version) {
    if (!xmlDoc_)
        return;
    // The old string belongs to the document and is freed before it is replaced; nullopt leaves
    // the field null.
    domxml::release(xmlDoc_->version);
    xmlDoc_->version = version ? xmlStrdup(domxml::x(*version)) : nullptr;
}

void DomXMLDocument::setCharacterEncoding(const std::optional<std::string>& encoding) {
    if (!xmlDoc_)
        return;
    domxml::release(xmlDoc_->encoding);
    xmlDoc_->encoding = encoding ? xmlStrdup(domxml::x(*encoding)) : nullptr;
}

std::optional<DomXMLNode::Nodes> DomXMLDocument::nodesForXPath(std::string_view xpath, Error* error) {
    return nodesForXPath(xpath, nullptr, error);
}

std::optional<DomXMLNode::Nodes>
DomXMLDocument::nodesForXPath(std::string_view xpath, const std::map<std::string, std::string>* namespaces,
                              Error* error) {
    if (!xmlDoc_)
        return std::nullopt;
    // The document record is wrapped as a node so that the node's XPath search runs from the whole
    // document; the wrapper borrows and anchors to this document.
    DomXMLNode::Ptr node = DomXMLNode::nodeBorrowingXMLNode(reinterpret_cast<xmlNodePtr>(xmlDoc_));
    node->anchor_ = shared_from_this();
    return node->nodesForXPath(xpath, namespaces, error);
}

std::string DomXMLDocument::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return std::string("DomXMLDocument ") + address;
}

} // namespace vx
