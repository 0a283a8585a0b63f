#pragma once

#include "platform/foundation/Error.hpp"

#include <libxml/tree.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class DomXMLElement;

// What a node is, whatever libxml2 node type stands behind it.
enum class DomXMLNodeKind {
    Invalid = 0,
    Document = 1,
    Element = 2,
    Attribute = 3,
    Namespace = 4,
    ProcessingInstruction = 5,
    Comment = 6,
    Text = 7,
    DTD = 8,
    Entity = 9,
    AttributeDeclaration = 10,
    ElementDeclaration = 11,
    NotationDeclaration = 12,
};

// A wrapper of one libxml2 node (or namespace record). A consuming wrapper owns its node and frees
// it; a borrowing wrapper is valid only while the tree that owns the node lives. Wrappers of
// element nodes are DomXMLElement. Nodes added to a tree are always copies. A node and its
// document are used by one thread at a time.
class DomXMLNode {
public:
    using Ptr = std::shared_ptr<DomXMLNode>;
    using Nodes = std::vector<Ptr>;
    using Error = platform::foundation::Error;

    // Error domain of parse and XPath failures.
    static constexpr std::string_view ErrorDomain = "com.qorvel.vantorilex.DomXMLErrorDomain";

    // Initialises libxml2 once; every maker and parser calls it.
    static void load();

    // Makers: nullptr when libxml2 makes no node.
    static std::shared_ptr<DomXMLElement> elementWithName(std::string_view name);
    static std::shared_ptr<DomXMLElement> elementWithName(std::string_view name,
                                                          std::string_view stringValue);
    // An element in namespace `URI`, named in the unresolved form until grafted where URI is declared.
    static std::shared_ptr<DomXMLElement> elementWithNameURI(std::string_view name, std::string_view URI);
    static Ptr attributeWithName(std::string_view name, std::string_view stringValue);
    static Ptr attributeWithName(std::string_view name, std::string_view URI, std::string_view stringValue);
    static Ptr textWithStringValue(std::string_view value);
    // A namespace declaration: `name` is its prefix (none when empty), `stringValue` its URI.
    static Ptr namespaceWithName(std::string_view name, std::string_view stringValue);
    static Ptr nodeConsumingXMLNode(xmlNodePtr node);
    static Ptr nodeBorrowingXMLNode(xmlNodePtr node);
    static Ptr nodeConsumingXMLNamespace(xmlNsPtr ns);
    static Ptr nodeBorrowingXMLNamespace(xmlNsPtr ns);

    // "a" of "p:a", the whole name when there is no ":" or it comes last.
    static std::optional<std::string> localNameForName(std::optional<std::string_view> name);
    // "p" of "p:a"; nothing without a ":".
    static std::optional<std::string> prefixForName(std::optional<std::string_view> name);

    virtual ~DomXMLNode();
    DomXMLNode(const DomXMLNode&) = delete;
    DomXMLNode& operator=(const DomXMLNode&) = delete;

    // The text of the node and all its descendants; a namespace's URI.
    std::optional<std::string> stringValue() const;
    void setStringValue(std::string_view value);
    // The node written out without formatting, trimmed at both ends.
    std::optional<std::string> XMLString() const;

    std::optional<std::string> localName() const;
    std::string prefix() const;
    std::optional<std::string> URI() const;
    std::optional<std::string> qualifiedName() const;
    std::optional<std::string> name();

    std::size_t childCount() const;
    const Nodes& children();
    Ptr childAtIndex(std::size_t index);
    DomXMLNodeKind kind() const;

    // Matching nodes (an empty list when none), or nothing with `error` set when the expression
    // or the node is unusable. `namespaces` maps prefixes to URIs.
    std::optional<Nodes> nodesForXPath(std::string_view xpath, Error* error);
    std::optional<Nodes> nodesForXPath(std::string_view xpath,
                                       const std::map<std::string, std::string>* namespaces, Error* error);

    std::string description();
    // A deep copy owned by the new wrapper, of the same class; nullptr without a node.
    Ptr copy() const;
    // Same node, or same kind, name and number of children.
    bool isEqual(const DomXMLNode* other);
    // One value for every node, so that equal nodes always hash alike.
    std::size_t hash() const;

    // A deep copy the caller owns, or the node itself.
    xmlNodePtr XMLNodeCopy() const;
    xmlNodePtr XMLNode() const { return xmlNode_; }
    bool shouldFreeXMLNode() const { return shouldFreeXMLNode_; }
    void setShouldFreeXMLNode(bool flag) { shouldFreeXMLNode_ = flag; }

protected:
    DomXMLNode(xmlNodePtr node, bool owns) : xmlNode_(node), shouldFreeXMLNode_(owns) {}

    virtual std::string_view className() const { return "DomXMLNode"; }
    bool isNamespace() const;
    xmlNsPtr asNamespace() const { return reinterpret_cast<xmlNsPtr>(xmlNode_); }
    void releaseCachedValues();
    // A borrowing wrapper that keeps alive whatever keeps this wrapper's tree alive.
    Ptr borrow(xmlNodePtr node) const;
    // Frees the node when owned and forgets it; the wrapper then stands for nothing.
    void dropNode();

    xmlNodePtr xmlNode_ = nullptr;
    bool shouldFreeXMLNode_ = false;
    std::optional<std::optional<std::string>> cachedName_;
    std::optional<Nodes> cachedChildren_;
    std::optional<Nodes> cachedAttributes_;
    // The owner of the tree a borrowed node lives in, when a document owns it.
    std::shared_ptr<const void> anchor_;

    friend class DomXMLElement;
    friend class DomXMLDocument;

private:
    static Ptr wrap(xmlNodePtr node, bool owns);
};

} // namespace vx
