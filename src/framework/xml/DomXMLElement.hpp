#pragma once

#include "framework/xml/DomXMLNode.hpp"

#include <map>

namespace vx {

// An element node: children, attributes and namespace declarations.
class DomXMLElement : public DomXMLNode {
public:
    using Ptr = std::shared_ptr<DomXMLElement>;

    // The root element of the parsed text, owned; nullptr (with `error` set) when it is not
    // well-formed XML, names a document type, or has no root.
    static Ptr initWithXMLString(std::string_view text, Error* error);

    // Appends a deep copy of `child` (an attribute goes to addAttribute); the wrapper passed in
    // stays as it was.
    void addChild(const DomXMLNode* child);
    // Unlinks `child` from this element; a borrowed node is freed here and its wrapper then
    // stands for nothing.
    void removeChild(DomXMLNode* child);

    // Element children named exactly `name`, or in the namespace its prefix resolves to; empty
    // when none.
    Nodes elementsForName(std::string_view name);
    Nodes elementsForLocalName(std::string_view localName, std::string_view URI);

    const Nodes& attributes();
    // Adds a copy of `attribute` unless one of that name (and namespace) exists already.
    void addAttribute(const DomXMLNode* attribute);
    DomXMLNode::Ptr attributeForXMLNode(xmlAttrPtr node);
    DomXMLNode::Ptr attributeForName(std::string_view name);
    DomXMLNode::Ptr attributeForLocalName(std::string_view localName, std::string_view URI);

    // Declared namespaces, except the one of prefix "xml"; empty when none.
    Nodes namespaces();
    void setNamespaces(const Nodes& namespaces);
    void addNamespace(const DomXMLNode* ns);
    // The prefix bound to `URI` here ("" for a default namespace); nothing when none is in scope.
    std::optional<std::string> resolvePrefixForNamespaceURI(std::string_view URI) const;

    // Resolves names of `node` and its subtree against the namespaces in scope at `graftPoint`,
    // and drops declarations that repeat one already in scope there.
    static void fixUpNamespacesForNode(xmlNodePtr node, xmlNodePtr graftPoint);

protected:
    using DomXMLNode::DomXMLNode;
    std::string_view className() const override { return "DomXMLElement"; }

    friend class DomXMLNode;
};

} // namespace vx
