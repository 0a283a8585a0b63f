/*
 * Implements element editing on libxml2 trees: adding and removing children, attributes and
 * namespace declarations, and finding children by name or by namespace. Each edit first drops the
 * wrapper's cached name, children and attributes. After copied nodes are grafted in,
 * fixUpNamespacesForNode walks the new subtree. That walk binds names written as "prefix:local" or
 * "{URI}:local" to a declaration in scope, and folds away declarations that repeat one already
 * visible at the graft point. Lookups read the cached children and attribute lists, so they return
 * the wrappers those lists hold.
 */
#include "framework/xml/DomXMLElement.hpp"

#include "framework/xml/DomXMLInternal.hpp"

#include <libxml/parser.h>

namespace vx {
using namespace domxml;

namespace {

using Substitutions = std::map<xmlNsPtr, xmlNsPtr>;

bool isElementOrAttribute(xmlNodePtr node) {
    return node && (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE);
}

// Gives a node without a namespace the one its name asks for, as seen from the graft point: the
// URI of an unresolved "{URI}:local" name, else the prefix (none finds the default namespace).
void fixQualifiedNamesForNode(xmlNodePtr node, xmlNodePtr graftPoint) {
    // Nodes that are already bound keep their namespace, so walking a whole subtree again only
    // changes names that are still unresolved.
    if (node->ns || !node->name)
        return;
    std::string name(reinterpret_cast<const char*>(node->name));
    // The last colon splits the name, so a braced URI keeps its own colons: "{urn:x}:item" gives
    // prefix "{urn:x}" and local "item".
    std::size_t colon = name.rfind(':');
    std::optional<std::string> prefix;
    std::string local = name;
    if (colon != std::string::npos) {
        // A trailing colon leaves no local part, so the name stays as written.
        if (colon + 1 == name.size())
            return;
        local = name.substr(colon + 1);
        // A leading colon gives no prefix, so ":x" looks up the default namespace with local name
        // "x".
        if (colon > 0)
            prefix = name.substr(0, colon);
    }
    xmlNsPtr ns = nullptr;
    // At least three characters means braces around a non-empty URI; "{}" falls through to an
    // ordinary prefix lookup.
    if (prefix && prefix->size() >= 3 && prefix->front() == '{' && prefix->back() == '}') {
        std::string uri = prefix->substr(1, prefix->size() - 2);
        ns = xmlSearchNsByHref(graftPoint->doc, graftPoint, x(uri));
    }
    if (!ns)
        ns = xmlSearchNs(graftPoint->doc, graftPoint, prefix ? x(*prefix) : nullptr);
    // The name is cut to its local part only when a declaration was found; otherwise the node
    // keeps its full stored name.
    if (ns) {
        xmlSetNs(node, ns);
        xmlNodeSetName(node, x(local));
    }
}

// Drops declarations of `node` that repeat (same URI and prefix) one in scope at the graft point
// and points users of a dropped declaration at the one in scope. Dropped records are freed by the
// caller once the whole subtree has been walked.
void fixDuplicateNamespacesForNode(xmlNodePtr node, xmlNodePtr graftPoint, Substitutions& map,
                                   std::vector<xmlNsPtr>& dropped) {
    if (node->type == XML_ELEMENT_NODE) {
        // link points at whichever pointer holds the current record, so a record can be spliced
        // out of the singly linked nsDef list without tracking a previous node.
        xmlNsPtr* link = &node->nsDef;
        while (*link) {
            xmlNsPtr ns = *link;
            xmlNsPtr inScope = ns->href ? xmlSearchNsByHref(graftPoint->doc, graftPoint, ns->href) : nullptr;
            // A record with the same URI but another prefix is kept. The check inScope != ns keeps
            // a declaration that the search found on the node itself, which happens when the graft
            // point is the node.
            if (inScope && inScope != ns && xmlStrEqual(inScope->prefix, ns->prefix)) {
                // Descendants walked later use this entry to swap the dropped record for the one
                // in scope.
                map[ns] = inScope;
                *link = ns->next;
                ns->next = nullptr;
                // Freed only after the walk, because descendants and attributes may still point at
                // it until they are remapped.
                dropped.push_back(ns);
                continue;
            }
            link = &ns->next;
        }
    }
    // Runs for every element and attribute, so nodes whose declaration was dropped on this node or
    // on an ancestor in the subtree move to the surviving record.
    if (node->ns) {
        if (auto it = map.find(node->ns); it != map.end())
            node->ns = it->second;
    }
}

void fixUp(xmlNodePtr node, xmlNodePtr graftPoint, Substitutions& map, std::vector<xmlNsPtr>& dropped) {
    if (!isElementOrAttribute(node))
        return;
    fixQualifiedNamesForNode(node, graftPoint);
    fixDuplicateNamespacesForNode(node, graftPoint, map, dropped);
    if (node->type != XML_ELEMENT_NODE)
        return;
    // Children and attributes are checked against the same graft point and share one map, so a
    // declaration dropped on an ancestor is remapped in all of its descendants.
    for (xmlNodePtr child = node->children; child; child = child->next)
        fixUp(child, graftPoint, map, dropped);
    for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next)
        fixUp(reinterpret_cast<xmlNodePtr>(attribute), graftPoint, map, dropped);
}

bool inList(xmlNsPtr ns, xmlNsPtr list) {
    for (; list; list = list->next) {
        if (ns == list)
            return true;
    }
    return false;
}

// Nodes below `owner` that still use a declaration of `old` move to one in scope with the same
// URI, or to a fresh declaration on `owner` when none is left.
void moveOffDeclarations(xmlNodePtr node, xmlNodePtr owner, xmlNsPtr old) {
    if (!isElementOrAttribute(node))
        return;
    // old is the former nsDef list, already detached, so membership is tested by address against
    // it.
    if (node->ns && inList(node->ns, old)) {
        // Declarations hang on elements, so an attribute searches from its parent element.
        xmlNodePtr scope = node->type == XML_ELEMENT_NODE ? node : node->parent;
        // The new declarations are already on owner, so they are found first. A declaration
        // created below on owner is then found by later nodes with the same URI, which reuse it
        // instead of adding another.
        xmlNsPtr replacement = xmlSearchNsByHref(owner->doc, scope, node->ns->href);
        if (!replacement)
            replacement = xmlNewNs(owner, node->ns->href, node->ns->prefix);
        node->ns = replacement;
    }
    if (node->type != XML_ELEMENT_NODE)
        return;
    for (xmlNodePtr child = node->children; child; child = child->next)
        moveOffDeclarations(child, owner, old);
    for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next)
        moveOffDeclarations(reinterpret_cast<xmlNodePtr>(attribute), owner, old);
}

} // namespace

// Owns the substitution map and the dropped records for one walk; the records are freed only after
// the whole walk, when no node points at them any longer.
void DomXMLElement::fixUpNamespacesForNode(xmlNodePtr node, xmlNodePtr graftPoint) {
    if (!node || !graftPoint)
        return;
    Substitutions map;
    std::vector<xmlNsPtr> dropped;
    fixUp(node, graftPoint, map, dropped);
    for (xmlNsPtr ns : dropped)
        xmlFreeNs(ns);
}

DomXMLElement::Ptr DomXMLElement::initWithXMLString(std::string_view text, Error* error) {
    load();
    xmlDocPtr doc = domxml::parse(text);
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
    // Only the copy survives, because the parsed document is freed right after; the returned
    // wrapper owns the copy.
    xmlNodePtr copy = root ? xmlCopyNode(root, 1) : nullptr;
    if (doc)
        xmlFreeDoc(doc);
    if (!copy) {
        if (error)
            *error = domxml::error(-1);
        return nullptr;
    }
    return std::static_pointer_cast<DomXMLElement>(nodeConsumingXMLNode(copy));
}

// ---- Children ---------------------------------------------------------------------------------

void DomXMLElement::addChild(const DomXMLNode* child) {
    if (!child)
        return;
    // libxml2 keeps attributes and namespace declarations outside the child list, so they go to
    // their own methods.
    switch (child->kind()) {
    case DomXMLNodeKind::Attribute:
        addAttribute(child);
        return;
    case DomXMLNodeKind::Namespace:
        addNamespace(child);
        return;
    case DomXMLNodeKind::Element:
    case DomXMLNodeKind::Text:
    case DomXMLNodeKind::Comment:
    case DomXMLNodeKind::ProcessingInstruction:
        break;
    default:
        return; // documents, declarations and the like have no place inside an element
    }
    if (!xmlNode_)
        return;
    // Caches are dropped before the tree changes, so the next children() call rebuilds them from
    // libxml2.
    releaseCachedValues();
    xmlNodePtr copy = child->XMLNodeCopy();
    if (!copy)
        return;
    // Text next to text is merged into the existing node, which is what comes back then.
    xmlNodePtr added = xmlAddChild(xmlNode_, copy);
    // On failure the copy never entered the tree, so it has to be freed here.
    if (!added) {
        xmlFreeNode(copy);
        return;
    }
    // The added node is checked against this element, which binds its pending names and merges its
    // declarations into the ones in scope here.
    fixUpNamespacesForNode(added, xmlNode_);
}

void DomXMLElement::removeChild(DomXMLNode* child) {
    // A namespace wrapper, or a node that is not a direct child of this element, leaves the tree
    // untouched.
    if (!child || !xmlNode_ || !child->xmlNode_ || child->isNamespace() ||
        child->xmlNode_->parent != xmlNode_)
        return;
    releaseCachedValues();
    xmlUnlinkNode(child->xmlNode_);
    // An owning wrapper keeps the unlinked node and frees it later. A borrowed node has no owner
    // once it is unlinked, so it is freed now and its wrapper is emptied.
    if (!child->shouldFreeXMLNode_) {
        xmlFreeNode(child->xmlNode_);
        child->xmlNode_ = nullptr;
        child->releaseCachedValues();
    }
}

DomXMLNode::Nodes DomXMLElement::elementsForName(std::string_view name) {
    if (!xmlNode_)
        return {};
    // When the prefix is bound here, the search goes by namespace. An unbound prefix falls back to
    // comparing the whole name.
    if (auto prefix = prefixForName(name)) {
        if (xmlNsPtr ns = xmlSearchNs(xmlNode_->doc, xmlNode_, x(*prefix)))
            return elementsForLocalName(*localNameForName(name), *text(ns->href));
    }
    Nodes found;
    for (const DomXMLNode::Ptr& child : children()) {
        // name() is the qualified name, so "a:b" matches a child bound to prefix a with local name
        // b.
        if (child->xmlNode_->type == XML_ELEMENT_NODE && child->name() == std::string(name))
            found.push_back(child);
    }
    return found;
}

DomXMLNode::Nodes DomXMLElement::elementsForLocalName(std::string_view localName, std::string_view URI) {
    if (!xmlNode_ || !xmlNode_->children)
        return {};
    std::string uri = z(URI);
    std::string local = z(localName);
    // A child made before its namespace was in scope keeps the literal name, for example
    // "{urn:x}:item" for URI "urn:x" and local "item". That form is matched when the URI is not
    // declared here.
    std::string unresolved = unresolvedName(URI, localName);
    xmlNsPtr ns = xmlSearchNsByHref(xmlNode_->doc, xmlNode_, x(uri));
    const std::string& wanted = ns ? local : unresolved;

    Nodes found;
    for (const DomXMLNode::Ptr& child : children()) {
        xmlNodePtr node = child->xmlNode_;
        if (node->type != XML_ELEMENT_NODE)
            continue;
        xmlNsPtr childNs = ns;
        const std::string* childName = &wanted;
        if (node->nsDef) {
            // The child may redeclare the URI (or its prefix) for itself.
            xmlNsPtr own = xmlSearchNsByHref(node->doc, node, x(uri));
            // Only a declaration that differs from the one found at this element changes what the
            // child must match.
            if (own != ns) {
                childNs = own;
                childName = own ? &local : &unresolved;
            }
        }
        // Namespaces are compared by record address, using the record the search found for this
        // child.
        if (node->ns == childNs && node->name && *childName == reinterpret_cast<const char*>(node->name))
            found.push_back(child);
    }
    return found;
}

// ---- Attributes -------------------------------------------------------------------------------

const DomXMLNode::Nodes& DomXMLElement::attributes() {
    // Built once from the properties list and kept until an edit calls releaseCachedValues, so
    // repeated calls return the same wrappers.
    if (!cachedAttributes_) {
        cachedAttributes_.emplace();
        if (xmlNode_ && xmlNode_->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr attribute = xmlNode_->properties; attribute; attribute = attribute->next)
                cachedAttributes_->push_back(borrow(reinterpret_cast<xmlNodePtr>(attribute)));
        }
    }
    return *cachedAttributes_;
}

void DomXMLElement::addAttribute(const DomXMLNode* attribute) {
    if (!xmlNode_ || !attribute || attribute->kind() != DomXMLNodeKind::Attribute)
        return;
    releaseCachedValues();
    xmlNodePtr given = attribute->xmlNode_;
    const xmlChar* href = given->ns ? given->ns->href : nullptr;
    // xmlHasNsProp matches the name together with the URI, and xmlHasProp matches the bare name; a
    // hit on either leaves the element unchanged.
    if (href ? xmlHasNsProp(xmlNode_, given->name, href) : xmlHasProp(xmlNode_, given->name))
        return;
    xmlNsPtr ns = nullptr;
    if (href) {
        // A declaration already in scope for the URI is reused; otherwise one with the given
        // attribute's prefix is declared on this element.
        ns = xmlSearchNsByHref(xmlNode_->doc, xmlNode_, href);
        if (!ns)
            ns = xmlNewNs(xmlNode_, href, given->ns->prefix);
    }
    // The value is read out as text and the attribute is built anew on this element, instead of
    // grafting the given node.
    auto value = owned(xmlNodeGetContent(given));
    xmlAttrPtr made = xmlNewNsProp(xmlNode_, ns, given->name, value ? x(*value) : nullptr);
    // The walk binds a pending "{URI}:local" name of an attribute that was made with no namespace.
    if (made)
        fixUpNamespacesForNode(reinterpret_cast<xmlNodePtr>(made), xmlNode_);
}

DomXMLNode::Ptr DomXMLElement::attributeForXMLNode(xmlAttrPtr node) {
    // Searching the cached list returns the same wrapper that attributes() holds.
    for (const DomXMLNode::Ptr& attribute : attributes()) {
        if (attribute->xmlNode_ == reinterpret_cast<xmlNodePtr>(node))
            return attribute;
    }
    return nullptr;
}

DomXMLNode::Ptr DomXMLElement::attributeForName(std::string_view name) {
    if (!xmlNode_)
        return nullptr;
    std::string whole = z(name);
    // The whole name is tried first, which also finds names stored with a literal colon; only then
    // is the prefix resolved.
    xmlAttrPtr found = xmlHasProp(xmlNode_, x(whole));
    if (!found) {
        if (auto prefix = prefixForName(name)) {
            if (xmlNsPtr ns = xmlSearchNs(xmlNode_->doc, xmlNode_, x(*prefix)))
                found = xmlHasNsProp(xmlNode_, x(*localNameForName(name)), ns->href);
        }
    }
    return found ? attributeForXMLNode(found) : nullptr;
}

DomXMLNode::Ptr DomXMLElement::attributeForLocalName(std::string_view localName, std::string_view URI) {
    if (!xmlNode_)
        return nullptr;
    xmlAttrPtr found = xmlHasNsProp(xmlNode_, x(z(localName)), x(z(URI)));
    // Falls back to the literal "{URI}:local" name that an attribute keeps while its namespace is
    // not in scope.
    if (!found)
        found = xmlHasProp(xmlNode_, x(unresolvedName(URI, localName)));
    return found ? attributeForXMLNode(found) : nullptr;
}

// ---- Namespaces -------------------------------------------------------------------------------

DomXMLNode::Nodes DomXMLElement::namespaces() {
    Nodes found;
    if (!xmlNode_ || xmlNode_->type != XML_ELEMENT_NODE)
        return found;
    for (xmlNsPtr ns = xmlNode_->nsDef; ns; ns = ns->next) {
        // The predefined xml prefix is left out even when it is declared explicitly.
        if (!ns->prefix || !xmlStrEqual(ns->prefix, BAD_CAST "xml"))
            found.push_back(borrow(reinterpret_cast<xmlNodePtr>(ns)));
    }
    return found;
}

void DomXMLElement::setNamespaces(const Nodes& namespaces) {
    if (!xmlNode_ || xmlNode_->type != XML_ELEMENT_NODE)
        return;
    releaseCachedValues();
    // The old list is detached first, so only the new declarations are in scope when users of the
    // old ones look for replacements.
    xmlNsPtr old = xmlNode_->nsDef;
    xmlNode_->nsDef = nullptr;
    for (const DomXMLNode::Ptr& ns : namespaces) {
        if (ns && ns->isNamespace())
            xmlNewNs(xmlNode_, ns->asNamespace()->href, ns->asNamespace()->prefix);
    }
    // Freeing a declaration still in use would leave its users pointing at freed memory.
    moveOffDeclarations(xmlNode_, xmlNode_, old);
    // Freed only once no node in the subtree still refers to a record in the list.
    xmlFreeNsList(old);
    // Declarations on descendants that repeat one now in scope here are merged into it, and their
    // users are remapped.
    fixUpNamespacesForNode(xmlNode_, xmlNode_);
}

void DomXMLElement::addNamespace(const DomXMLNode* ns) {
    if (!xmlNode_ || xmlNode_->type != XML_ELEMENT_NODE || !ns || !ns->isNamespace())
        return;
    releaseCachedValues();
    xmlNewNs(xmlNode_, ns->asNamespace()->href, ns->asNamespace()->prefix);
    fixUpNamespacesForNode(xmlNode_, xmlNode_);
}

std::optional<std::string> DomXMLElement::resolvePrefixForNamespaceURI(std::string_view URI) const {
    if (!xmlNode_)
        return std::nullopt;
    xmlNsPtr ns = xmlSearchNsByHref(xmlNode_->doc, xmlNode_, x(z(URI)));
    if (!ns)
        return std::nullopt;
    // A declaration without a prefix is the default namespace; it is reported as "" to tell it
    // apart from no declaration at all.
    return text(ns->prefix).value_or("");
}

} // namespace vx
