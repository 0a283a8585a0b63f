/*
 * Wraps libxml2 nodes and namespace declarations in shared DomXMLNode objects and answers name,
 * value, tree and XPath queries about them. A wrapper either owns its record and frees it on
 * destruction, or borrows it and carries anchor_, which borrow passes on to each wrapper it
 * creates. wrap reads the record's type and picks DomXMLElement for elements. Each wrapper caches
 * its name, children and attributes, and those caches must be cleared with releaseCachedValues
 * before the tree changes. The makers call load, so libxml2 is initialised once per process.
 */
#include "framework/xml/DomXMLNode.hpp"

#include "framework/xml/DomXMLElement.hpp"
#include "framework/xml/DomXMLInternal.hpp"
#include "platform/foundation/AsciiText.hpp"

#include <cstdio>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <mutex>
#include <typeinfo>

namespace vx {
using namespace domxml;

namespace {

// Installed as the XPath error handler so that failed expressions print nothing; the error is
// still read back from lastError.
void ignoreXPathError(void*, xmlErrorPtr) {}

} // namespace

// ---- Makers -----------------------------------------------------------------------------------

void DomXMLNode::load() {
    // call_once lets concurrent first calls initialise the parser exactly once.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

DomXMLNode::Ptr DomXMLNode::wrap(xmlNodePtr node, bool owns) {
    if (!node)
        return nullptr;
    // typeOf reads only the type field that node and namespace records share, so namespace
    // pointers can pass through here too.
    if (typeOf(node) == XML_ELEMENT_NODE)
        return Ptr(new DomXMLElement(node, owns));
    return Ptr(new DomXMLNode(node, owns));
}

DomXMLNode::Ptr DomXMLNode::nodeConsumingXMLNode(xmlNodePtr node) {
    // The wrapper frees the record when it is destroyed.
    return wrap(node, true);
}

DomXMLNode::Ptr DomXMLNode::nodeBorrowingXMLNode(xmlNodePtr node) {
    // The record stays with its tree, which must outlive the wrapper; borrow arranges this through
    // anchor_.
    return wrap(node, false);
}

DomXMLNode::Ptr DomXMLNode::nodeConsumingXMLNamespace(xmlNsPtr ns) {
    return wrap(reinterpret_cast<xmlNodePtr>(ns), true);
}

DomXMLNode::Ptr DomXMLNode::nodeBorrowingXMLNamespace(xmlNsPtr ns) {
    return wrap(reinterpret_cast<xmlNodePtr>(ns), false);
}

std::shared_ptr<DomXMLElement> DomXMLNode::elementWithName(std::string_view name) {
    load();
    // The name is stored whole, prefix included; the namespace walk binds it once the element is
    // grafted where the prefix is declared. A null from xmlNewNode gives a null wrapper.
    return std::static_pointer_cast<DomXMLElement>(nodeConsumingXMLNode(xmlNewNode(nullptr, x(z(name)))));
}

std::shared_ptr<DomXMLElement> DomXMLNode::elementWithName(std::string_view name,
                                                           std::string_view stringValue) {
    auto element = elementWithName(name);
    if (!element)
        return nullptr;
    xmlNodePtr text = xmlNewText(x(z(stringValue)));
    // When attaching fails, the text is freed here, and the element is released with its wrapper.
    if (!text || !xmlAddChild(element->xmlNode_, text)) {
        xmlFreeNode(text);
        return nullptr;
    }
    return element;
}

std::shared_ptr<DomXMLElement> DomXMLNode::elementWithNameURI(std::string_view name, std::string_view URI) {
    // Only the local part of name is kept, stored as "{URI}:local" until the URI comes into scope.
    // For "p:item" and "urn:x" the element is named "{urn:x}:item".
    auto local = localNameForName(name);
    return elementWithName(unresolvedName(URI, local.value_or("")));
}

DomXMLNode::Ptr DomXMLNode::attributeWithName(std::string_view name, std::string_view stringValue) {
    load();
    return nodeConsumingXMLNode(
        reinterpret_cast<xmlNodePtr>(xmlNewProp(nullptr, x(z(name)), x(z(stringValue)))));
}

DomXMLNode::Ptr DomXMLNode::attributeWithName(std::string_view name, std::string_view URI,
                                              std::string_view stringValue) {
    auto local = localNameForName(name);
    // Same naming as elementWithNameURI; the attribute stays unresolved until it is added to an
    // element that has the URI in scope.
    return attributeWithName(unresolvedName(URI, local.value_or("")), stringValue);
}

DomXMLNode::Ptr DomXMLNode::textWithStringValue(std::string_view value) {
    load();
    return nodeConsumingXMLNode(xmlNewText(x(z(value))));
}

DomXMLNode::Ptr DomXMLNode::namespaceWithName(std::string_view name, std::string_view stringValue) {
    load();
    std::string prefix = z(name);
    // An empty name means the default namespace, stored with a null prefix.
    return nodeConsumingXMLNamespace(
        xmlNewNs(nullptr, x(z(stringValue)), prefix.empty() ? nullptr : x(prefix)));
}

std::optional<std::string> DomXMLNode::localNameForName(std::optional<std::string_view> name) {
    if (!name)
        return std::nullopt;
    // This splits at the first colon, so "a:b:c" gives "b:c". A trailing colon, as in "a:",
    // returns the whole name.
    std::size_t colon = name->find(':');
    if (colon != std::string_view::npos && colon + 1 < name->size())
        return std::string(name->substr(colon + 1));
    return std::string(*name);
}

std::optional<std::string> DomXMLNode::prefixForName(std::optional<std::string_view> name) {
    if (!name)
        return std::nullopt;
    std::size_t colon = name->find(':');
    // ":x" gives an empty prefix, while a name without a colon has none.
    if (colon == std::string_view::npos)
        return std::nullopt;
    return std::string(name->substr(0, colon));
}

// ---- Lifetime ---------------------------------------------------------------------------------

DomXMLNode::~DomXMLNode() {
    dropNode();
}

void DomXMLNode::dropNode() {
    // Only owned records are freed, and namespace records need xmlFreeNs because they are not
    // xmlNode records.
    if (xmlNode_ && shouldFreeXMLNode_) {
        if (isNamespace())
            xmlFreeNs(asNamespace());
        else
            xmlFreeNode(xmlNode_);
    }
    xmlNode_ = nullptr;
    releaseCachedValues();
}

void DomXMLNode::releaseCachedValues() {
    cachedName_.reset();
    cachedChildren_.reset();
    cachedAttributes_.reset();
}

DomXMLNode::Ptr DomXMLNode::borrow(xmlNodePtr node) const {
    Ptr wrapper = nodeBorrowingXMLNode(node);
    // The new wrapper inherits anchor_, so whatever keeps this wrapper's tree alive also keeps the
    // new wrapper's tree alive.
    if (wrapper)
        wrapper->anchor_ = anchor_;
    return wrapper;
}

bool DomXMLNode::isNamespace() const {
    return xmlNode_ && typeOf(xmlNode_) == XML_NAMESPACE_DECL;
}

// ---- Values -----------------------------------------------------------------------------------

std::optional<std::string> DomXMLNode::stringValue() const {
    if (!xmlNode_)
        return std::nullopt;
    // A namespace's value is its URI.
    if (isNamespace())
        return text(asNamespace()->href);
    // For an element, the content is the concatenated text of its descendants; owned copies it and
    // frees the libxml2 buffer.
    return owned(xmlNodeGetContent(xmlNode_));
}

void DomXMLNode::setStringValue(std::string_view value) {
    if (!xmlNode_)
        return;
    releaseCachedValues();
    if (isNamespace()) {
        xmlNsPtr ns = asNamespace();
        // The href is replaced in place, so every node bound to this declaration sees the new URI.
        domxml::release(ns->href);
        ns->href = xmlStrdup(x(z(value)));
        return;
    }
    std::string content = z(value);
    if (xmlNode_->type == XML_ELEMENT_NODE || xmlNode_->type == XML_ATTRIBUTE_NODE) {
        // Content set on elements and attributes is read as markup; escaped, it stays the
        // caller's text exactly.
        xmlChar* escaped = xmlEncodeSpecialChars(nullptr, x(content));
        xmlNodeSetContent(xmlNode_, escaped);
        domxml::release(escaped);
    } else {
        // Other node kinds take the content literally.
        xmlNodeSetContent(xmlNode_, x(content));
    }
}

std::optional<std::string> DomXMLNode::XMLString() const {
    if (!xmlNode_ || isNamespace())
        return std::nullopt;
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer)
        return std::nullopt;
    std::optional<std::string> out;
    // The node is dumped with no indentation, and white space around the result is trimmed.
    if (xmlNodeDump(buffer, nullptr, xmlNode_, 0, 0) >= 0)
        out = std::string(platform::foundation::trimAscii(
            std::string_view(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                             static_cast<std::size_t>(xmlBufferLength(buffer)))));
    xmlBufferFree(buffer);
    return out;
}

std::optional<std::string> DomXMLNode::localName() const {
    if (!xmlNode_)
        return std::nullopt;
    if (isNamespace())
        return text(asNamespace()->prefix).value_or("");
    auto name = text(xmlNode_->name);
    return localNameForName(name ? std::optional<std::string_view>(*name) : std::nullopt);
}

std::string DomXMLNode::prefix() const {
    if (!xmlNode_ || isNamespace() || !xmlNode_->ns || !xmlNode_->ns->prefix)
        return {};
    return *text(xmlNode_->ns->prefix);
}

std::optional<std::string> DomXMLNode::URI() const {
    if (!xmlNode_ || isNamespace() || !xmlNode_->ns)
        return std::nullopt;
    return text(xmlNode_->ns->href);
}

std::optional<std::string> DomXMLNode::qualifiedName() const {
    if (!xmlNode_)
        return std::nullopt;
    if (isNamespace())
        return text(asNamespace()->prefix).value_or("");
    auto name = text(xmlNode_->name);
    // The prefix comes from the bound declaration; a name that is still unbound is returned
    // exactly as stored.
    if (name && xmlNode_->ns && xmlNode_->ns->prefix)
        return *text(xmlNode_->ns->prefix) + ":" + *name;
    return name;
}

std::optional<std::string> DomXMLNode::name() {
    if (!cachedName_)
        cachedName_ = qualifiedName();
    return *cachedName_;
}

// ---- Tree -------------------------------------------------------------------------------------

std::size_t DomXMLNode::childCount() const {
    // Uses the cached list when there is one; otherwise it counts the libxml2 list without making
    // wrappers.
    if (cachedChildren_)
        return cachedChildren_->size();
    if (!xmlNode_ || isNamespace())
        return 0;
    std::size_t count = 0;
    for (xmlNodePtr child = xmlNode_->children; child; child = child->next)
        ++count;
    return count;
}

const DomXMLNode::Nodes& DomXMLNode::children() {
    if (!cachedChildren_) {
        // Built once and reused until releaseCachedValues; each child is made through borrow, so
        // it carries this wrapper's anchor.
        cachedChildren_.emplace();
        if (xmlNode_ && !isNamespace()) {
            for (xmlNodePtr child = xmlNode_->children; child; child = child->next)
                cachedChildren_->push_back(borrow(child));
        }
    }
    return *cachedChildren_;
}

DomXMLNode::Ptr DomXMLNode::childAtIndex(std::size_t index) {
    const Nodes& all = children();
    return index < all.size() ? all[index] : nullptr;
}

DomXMLNodeKind DomXMLNode::kind() const {
    if (!xmlNode_)
        return DomXMLNodeKind::Invalid;
    // Namespace records lack xmlNode's other fields, so the type is read through typeOf. XInclude
    // markers count as processing instructions, and CDATA counts as text.
    switch (static_cast<int>(typeOf(xmlNode_))) {
    case XML_DOCUMENT_NODE:
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_HTML_DOCUMENT_NODE:
    case 21: // the retired DocBook document type
        return DomXMLNodeKind::Document;
    case XML_ELEMENT_NODE:
        return DomXMLNodeKind::Element;
    case XML_ATTRIBUTE_NODE:
        return DomXMLNodeKind::Attribute;
    case XML_NAMESPACE_DECL:
        return DomXMLNodeKind::Namespace;
    case XML_PI_NODE:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
        return DomXMLNodeKind::ProcessingInstruction;
    case XML_COMMENT_NODE:
        return DomXMLNodeKind::Comment;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
        return DomXMLNodeKind::Text;
    case XML_DTD_NODE:
        return DomXMLNodeKind::DTD;
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_NODE:
    case XML_ENTITY_DECL:
        return DomXMLNodeKind::Entity;
    case XML_ATTRIBUTE_DECL:
        return DomXMLNodeKind::AttributeDeclaration;
    case XML_ELEMENT_DECL:
        return DomXMLNodeKind::ElementDeclaration;
    case XML_NOTATION_NODE:
        return DomXMLNodeKind::NotationDeclaration;
    default:
        return DomXMLNodeKind::Invalid;
    }
}

// ---- XPath ------------------------------------------------------------------------------------

std::optional<DomXMLNode::Nodes> DomXMLNode::nodesForXPath(std::string_view xpath, Error* error) {
    return nodesForXPath(xpath, nullptr, error);
}

std::optional<DomXMLNode::Nodes>
DomXMLNode::nodesForXPath(std::string_view xpath, const std::map<std::string, std::string>* namespaces,
                          Error* error) {
    load();
    auto fail = [&](Error reason) -> std::optional<Nodes> {
        if (error)
            *error = std::move(reason);
        return std::nullopt;
    };
    // A namespace record cannot serve as a search context.
    if (!xmlNode_ || isNamespace()) {
        Error invalid = domxml::error(-1);
        invalid.userInfo["error"] = "invalid node";
        return fail(std::move(invalid));
    }

    // A detached node is searched inside a document made for the search and detached again after.
    xmlDocPtr doc = xmlNode_->doc;
    xmlDocPtr temporary = nullptr;
    xmlNodePtr top = xmlNode_;
    bool isDocument = kind() == DomXMLNodeKind::Document;
    if (isDocument) {
        // A document record is itself the xmlDoc to search.
        doc = reinterpret_cast<xmlDocPtr>(xmlNode_);
    } else if (!doc) {
        // Climbs to the top of the detached tree, since only that top can become the root.
        while (top->parent)
            top = top->parent;
        // Only an element can stand as a document's root.
        temporary = top->type == XML_ELEMENT_NODE ? xmlNewDoc(nullptr) : nullptr;
        if (temporary)
            xmlDocSetRootElement(temporary, top);
        doc = temporary;
    }
    // The destructor runs on every return below. It unlinks the tree from the temporary document
    // and clears its doc pointers before that document is freed, so the tree comes back detached
    // and intact.
    struct Detach {
        xmlDocPtr temporary;
        xmlNodePtr top;
        ~Detach() {
            if (!temporary)
                return;
            xmlUnlinkNode(top);
            xmlSetTreeDoc(top, nullptr);
            xmlFreeDoc(temporary);
        }
    } detach{temporary, top};
    // doc is still null when the top of a detached tree is not an element, or when xmlNewDoc
    // failed.
    if (!doc) {
        Error invalid = domxml::error(-1);
        invalid.userInfo["error"] = "invalid node";
        return fail(std::move(invalid));
    }

    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    if (!context)
        return fail(domxml::error(-1));
    // Relative paths start at this node, not at the document.
    context->node = xmlNode_;
    context->error = ignoreXPathError;

    if (namespaces) {
        for (const auto& [prefix, uri] : *namespaces)
            xmlXPathRegisterNs(context, x(prefix), x(uri));
    } else {
        // Without a map, registration starts at the node's bound declaration and follows the next
        // links of its declaring list. A declaration without a prefix is registered as "_def_ns",
        // so an expression reaches default-namespace elements as _def_ns:name.
        xmlNodePtr scope = isDocument ? xmlDocGetRootElement(doc) : xmlNode_;
        if (scope && (scope->type == XML_ELEMENT_NODE || scope->type == XML_ATTRIBUTE_NODE)) {
            for (xmlNsPtr ns = scope->ns; ns; ns = ns->next)
                xmlXPathRegisterNs(context, ns->prefix ? ns->prefix : BAD_CAST "_def_ns", ns->href);
        }
    }

    std::optional<Nodes> result;
    // A null result means evaluation failed. A result that is not a node set has no nodesetval and
    // gives an empty list.
    if (xmlXPathObjectPtr found = xmlXPathEval(x(z(xpath)), context)) {
        result.emplace();
        if (found->nodesetval) {
            for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
                xmlNodePtr node = found->nodesetval->nodeTab[i];
                if (typeOf(node) == XML_NAMESPACE_DECL) {
                    // Namespace nodes of a result are copies that die with it: keep our own.
                    auto ns = reinterpret_cast<xmlNsPtr>(node);
                    result->push_back(nodeConsumingXMLNamespace(xmlNewNs(nullptr, ns->href, ns->prefix)));
                } else {
                    // Other nodes belong to the searched tree and are borrowed with this wrapper's
                    // anchor.
                    result->push_back(borrow(node));
                }
            }
        }
        xmlXPathFreeObject(found);
    }
    // The error is read before the context is freed, and it reaches the caller only when
    // evaluation returned nothing; on success error is left as it was.
    Error evaluation = domxml::error(context->lastError.code);
    if (context->lastError.str1)
        evaluation.userInfo["error"] = std::string(context->lastError.str1);
    xmlResetError(&context->lastError);
    xmlXPathFreeContext(context);
    if (!result)
        return fail(std::move(evaluation));
    return result;
}

// ---- Identity ---------------------------------------------------------------------------------

std::string DomXMLNode::description() {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    // -1 marks a wrapper that no longer holds a record.
    int type = xmlNode_ ? static_cast<int>(typeOf(xmlNode_)) : -1;
    return std::string(className()) + " " + address + ": {type:" + std::to_string(type) +
           " name:" + name().value_or("(null)") + " xml:\"" + XMLString().value_or("(null)") + "\"}";
}

xmlNodePtr DomXMLNode::XMLNodeCopy() const {
    if (!xmlNode_)
        return nullptr;
    // Namespaces are copied with xmlCopyNamespace because they are not xmlNode records; the
    // returned pointer is still a namespace record, which typeOf recognises.
    if (isNamespace())
        return reinterpret_cast<xmlNodePtr>(xmlCopyNamespace(asNamespace()));
    // A deep copy, recursive flag 1, with no parent; whoever takes it owns it.
    return xmlCopyNode(xmlNode_, 1);
}

DomXMLNode::Ptr DomXMLNode::copy() const {
    return wrap(XMLNodeCopy(), true);
}

bool DomXMLNode::isEqual(const DomXMLNode* other) {
    if (other == this)
        return true;
    if (!other)
        return false;
    auto* peer = const_cast<DomXMLNode*>(other);
    if (xmlNode_ && xmlNode_ == peer->xmlNode_)
        return true;
    // Distinct records count as equal when kind, qualified name and child count agree; text and
    // attribute values are not compared.
    return kind() == peer->kind() && name() == peer->name() && childCount() == peer->childCount();
}

std::size_t DomXMLNode::hash() const {
    // Every node hashes to the same value, which stays consistent with isEqual treating different
    // records as equal.
    return typeid(DomXMLNode).hash_code();
}

} // namespace vx
