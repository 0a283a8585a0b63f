/*
 * Tests a DOM-style XML wrapper over libxml2 along one path: build element trees in code, write
 * them to bytes, parse bytes or strings back, then look nodes up by name, namespace, attribute and
 * XPath. Three helpers turn written bytes into a string, parse with option flags 0, and downcast a
 * generic node pointer to an element. Each test builds its own tree, so no state passes between
 * tests. Several tests pin ownership rules: addChild inserts a copy, a root element stays usable
 * after its document handle is gone, and a removed child loses its underlying node.
 */
#include "framework/xml/DomXMLDocument.hpp"

#include <gtest/gtest.h>
#include <regex>

using vx::DomXMLDocument;
using vx::DomXMLElement;
using vx::DomXMLNode;
using vx::DomXMLNodeKind;
using Error = vx::platform::foundation::Error;

namespace {

// Copies each byte into a char of the string so written output can be compared with a literal;
// nothing is decoded on the way.
std::string asText(const DomXMLDocument::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Forwards the optional error out-parameter unchanged; tests that only check whether parsing
// failed leave it null.
DomXMLDocument::Ptr parse(std::string_view text, Error* error = nullptr) {
    return DomXMLDocument::initWithXMLString(text, 0, error);
}

// Yields null when the node is not an element, so a caller that dereferences the result depends on
// the child at that index being an element.
DomXMLElement::Ptr asElement(const DomXMLNode::Ptr& node) {
    return std::dynamic_pointer_cast<DomXMLElement>(node);
}

// ---- The transfer message's road: build, write, parse, look up ----------------------------------

TEST(DomXMLMessage, WritesExactBytes) {
    auto root = DomXMLNode::elementWithName("BluetoothData");
    // One value holds the characters XML escapes in text, quotes it leaves literal, and a Latin
    // and a CJK character, so the expected bytes below show entity escapes and hex character
    // references together.
    root->addChild(DomXMLNode::elementWithName("f", "Tom & Jerry <1> \"q\" 'a' é 中.txt").get());
    root->addChild(DomXMLNode::elementWithName("s", "40960").get());
    // An empty value still writes separate start and end tags, because the element holds one empty
    // text node, as EmptyValueIsOneEmptyTextNode shows.
    root->addChild(DomXMLNode::elementWithName("e", "").get());
    auto doc = DomXMLDocument::initWithRootElement(root.get());
    // These bytes cross to the peer: escapes and character references as libxml2 writes them
    // without a declared encoding.
    EXPECT_EQ(
        asText(doc->XMLData()),
        "<?xml version=\"1.0\"?>\n"
        "<BluetoothData><f>Tom &amp; Jerry &lt;1&gt; \"q\" 'a' &#xE9; &#x4E2D;.txt</f><s>40960</s><e></e>"
        "</BluetoothData>\n");
}

TEST(DomXMLMessage, RoundTripsThroughBytes) {
    // The emoji is a four-byte UTF-8 sequence, so the round trip covers it as well as the two- and
    // three-byte characters.
    const std::string name = "Tom & Jerry <1> \"q\" 'a' é 中😀.txt";
    auto root = DomXMLNode::elementWithName("BluetoothData");
    root->addChild(DomXMLNode::elementWithName("f", name).get());
    // Two siblings with the same name check that elementsForName returns every match, in document
    // order.
    root->addChild(DomXMLNode::elementWithName("s", "1").get());
    root->addChild(DomXMLNode::elementWithName("s", "2").get());
    auto bytes = DomXMLDocument::initWithRootElement(root.get())->XMLData();

    // The error starts with a non-zero code so the check below proves a successful parse resets it
    // to 0 instead of leaving it untouched.
    Error error = vx::platform::foundation::Error::make("stale", 7);
    auto doc = DomXMLDocument::initWithData(bytes, 0, &error);
    ASSERT_TRUE(doc);
    EXPECT_EQ(error.code, 0);
    auto parsed = doc->rootElement();
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name(), "BluetoothData");
    auto f = parsed->elementsForName("f");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0]->stringValue(), name);
    auto s = parsed->elementsForName("s");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0]->stringValue(), "1");
    EXPECT_EQ(s[1]->stringValue(), "2");
    // A name with no match gives an empty vector, not an error.
    EXPECT_TRUE(parsed->elementsForName("missing").empty());
}

TEST(DomXMLMessage, EmptyValueIsOneEmptyTextNode) {
    auto element = DomXMLNode::elementWithName("e", "");
    // An empty string still creates a text child, so the count is 1, not 0.
    EXPECT_EQ(element->childCount(), 1u);
    EXPECT_EQ(element->childAtIndex(0)->kind(), DomXMLNodeKind::Text);
    EXPECT_EQ(element->stringValue(), "");
    // Index 1 is one past the only child; an out-of-range index yields null.
    EXPECT_EQ(element->childAtIndex(1), nullptr);
}

TEST(DomXMLMessage, ChildIsCopiedWhenAdded) {
    auto root = DomXMLNode::elementWithName("r");
    auto child = DomXMLNode::elementWithName("c", "before");
    // addChild takes a raw pointer and inserts a copy, so the setStringValue below changes only
    // the original and root keeps "before".
    root->addChild(child.get());
    child->setStringValue("after");
    EXPECT_EQ(root->XMLString(), "<r><c>before</c></r>");
    EXPECT_EQ(child->XMLString(), "<c>after</c>");
}

TEST(DomXMLMessage, RootElementOutlivesTheDocumentHandle) {
    // The document pointer from parse is a temporary that is destroyed at the end of this
    // statement; the element must keep its tree alive by itself for the lookup below to work.
    auto root = parse("<r><c>x</c></r>")->rootElement();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->elementsForName("c").at(0)->stringValue(), "x");
}

// ---- Parsing ----------------------------------------------------------------------------------

TEST(DomXMLParse, MalformedGivesErrorWhateverTheOptions) {
    // 0xFFFF sets every low option bit; no combination may turn the mismatched end tag into a
    // success, and every failure reports code -1 in the node error domain with empty userInfo.
    for (unsigned options : {0u, 1u, 0xFFFFu}) {
        Error error;
        EXPECT_EQ(DomXMLDocument::initWithXMLString("<a><b></a>", options, &error), nullptr);
        EXPECT_EQ(error.code, -1);
        EXPECT_EQ(error.domain, DomXMLNode::ErrorDomain);
        EXPECT_TRUE(error.userInfo.empty());
    }
    // An empty string is no document either.
    EXPECT_EQ(parse(""), nullptr);
    // Parsing a lone element fails the same way and accepts a null error pointer.
    EXPECT_EQ(DomXMLElement::initWithXMLString("not xml", nullptr), nullptr);
}

TEST(DomXMLParse, DropsBlanksAndReadsCdataAsText) {
    // Whitespace-only text between elements is dropped, so r has exactly its two element children,
    // and the CDATA section comes back as a plain text node whose value keeps its markup
    // characters literally.
    auto root = parse("<r>\n  <a>1</a>\n  <b><![CDATA[<x> & y]]></b>\n</r>")->rootElement();
    ASSERT_EQ(root->childCount(), 2u);
    auto b = root->elementsForName("b").at(0);
    EXPECT_EQ(b->childAtIndex(0)->kind(), DomXMLNodeKind::Text);
    EXPECT_EQ(b->stringValue(), "<x> & y");
}

TEST(DomXMLParse, RefusesDocumentTypes) {
    // The last case has no document type at all but uses an undeclared entity, which must fail
    // instead of passing through as text.
    const char* refused[] = {
        // Entity expansion and external entities start in a document type.
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><r>&b;</r>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>",
        "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/evil.dtd\"><r/>",
        "<!DOCTYPE r><r/>",
        "<r>&undeclared;</r>",
    };
    // Each input must fail through both the document and the element parser, the document path
    // reporting -1.
    for (const char* text : refused) {
        Error error;
        EXPECT_EQ(parse(text, &error), nullptr) << text;
        EXPECT_EQ(error.code, -1) << text;
        EXPECT_EQ(DomXMLElement::initWithXMLString(text, nullptr), nullptr) << text;
    }
    // Predefined entities and character references are no document type.
    EXPECT_EQ(parse("<r>&lt;&#233;</r>")->rootElement()->stringValue(), "<é");
}

TEST(DomXMLParse, ElementFromStringIsOwned) {
    Error error;
    auto element = DomXMLElement::initWithXMLString("<r a=\"1\"><c/></r>", &error);
    ASSERT_TRUE(element);
    // An element parsed on its own reports that it frees its underlying node itself.
    EXPECT_TRUE(element->shouldFreeXMLNode());
    // Serializing gives back the attribute and the self-closing child unchanged.
    EXPECT_EQ(element->XMLString(), "<r a=\"1\"><c/></r>");
}

// ---- Names and namespaces ---------------------------------------------------------------------

TEST(DomXMLNames, LocalNameAndPrefix) {
    struct Case {
        const char* name;
        std::optional<std::string> local;
        std::optional<std::string> prefix;
    };
    // Names split at the first colon only: "a:b:c" gives prefix a and local "b:c"; a trailing
    // colon keeps the whole name as local part; a leading colon gives an empty prefix, which
    // differs from the missing prefix (nullopt) of an unprefixed name.
    for (const Case& c : {Case{"a:b", "b", "a"}, Case{"a:", "a:", "a"}, Case{"b", "b", std::nullopt},
                          Case{":b", "b", ""}, Case{"a:b:c", "b:c", "a"}}) {
        EXPECT_EQ(DomXMLNode::localNameForName(c.name), c.local) << c.name;
        EXPECT_EQ(DomXMLNode::prefixForName(c.name), c.prefix) << c.name;
    }
    // A missing name gives a missing local name.
    EXPECT_EQ(DomXMLNode::localNameForName(std::nullopt), std::nullopt);
}

TEST(DomXMLNames, PrefixedChildJoinsDeclaredNamespace) {
    auto root = DomXMLNode::elementWithName("r");
    root->addNamespace(DomXMLNode::namespaceWithName("a", "urn:a").get());
    // An empty prefix declares the default namespace, so the unprefixed child plain gets
    // urn:default with prefix "".
    root->addNamespace(DomXMLNode::namespaceWithName("", "urn:default").get());
    root->addChild(DomXMLNode::elementWithName("a:b", "1").get());
    root->addChild(DomXMLNode::elementWithName("plain", "2").get());
    // Built with prefix x but URI urn:a; once added under root its name takes the prefix root
    // declares for that URI, giving "a:late".
    root->addChild(DomXMLNode::elementWithNameURI("x:late", "urn:a").get());

    auto b = asElement(root->childAtIndex(0));
    EXPECT_EQ(b->localName(), "b");
    EXPECT_EQ(b->prefix(), "a");
    EXPECT_EQ(b->URI(), "urn:a");
    EXPECT_EQ(b->name(), "a:b");
    auto plain = root->childAtIndex(1);
    EXPECT_EQ(plain->URI(), "urn:default");
    EXPECT_EQ(plain->prefix(), "");
    EXPECT_EQ(root->childAtIndex(2)->name(), "a:late");

    // Lookup by prefixed name finds a:b, and lookup by local name and URI finds late whatever
    // prefix it was built with.
    EXPECT_EQ(root->elementsForName("a:b").size(), 1u);
    EXPECT_EQ(root->elementsForLocalName("late", "urn:a").size(), 1u);
    // An empty string marks the default namespace and nullopt an undeclared URI, so callers can
    // tell the two apart.
    EXPECT_EQ(root->resolvePrefixForNamespaceURI("urn:a"), "a");
    EXPECT_EQ(root->resolvePrefixForNamespaceURI("urn:default"), "");
    EXPECT_EQ(root->resolvePrefixForNamespaceURI("urn:none"), std::nullopt);
    // Declarations are written in the order added; late was built without a value, so it is
    // written self-closing, unlike the children given a value.
    EXPECT_EQ(root->XMLString(), "<r xmlns:a=\"urn:a\" xmlns=\"urn:default\"><a:b>1</a:b><plain>2</plain>"
                                 "<a:late/></r>");
}

TEST(DomXMLNames, UnresolvablePrefixComparesWholeName) {
    auto doc = parse("<r><q:c>1</q:c><c>2</c></r>");
    ASSERT_TRUE(doc);
    // q is declared nowhere, so the lookup compares the whole string "q:c" and skips the bare c
    // sibling; the match has no URI.
    auto found = doc->rootElement()->elementsForName("q:c");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->stringValue(), "1");
    EXPECT_EQ(found[0]->URI(), std::nullopt);
}

TEST(DomXMLNames, UnresolvablePrefixInBuiltTree) {
    auto root = DomXMLNode::elementWithName("r");
    root->addChild(DomXMLNode::elementWithName("q:c", "1").get());
    root->addChild(DomXMLNode::elementWithName("c", "2").get());
    // The same whole-name comparison holds for a tree built in code.
    auto found = root->elementsForName("q:c");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->stringValue(), "1");
}

TEST(DomXMLNames, GraftedDuplicateDeclarationIsDropped) {
    auto root = parse("<r xmlns:a=\"urn:a\"/>")->rootElement();
    auto lone = DomXMLElement::initWithXMLString("<a:c xmlns:a=\"urn:a\"><a:d/></a:c>", nullptr);
    // The grafted element redeclares a prefix its new parent already binds to the same URI, so the
    // copy drops its own declaration and xmlns:a appears only on r.
    root->addChild(lone.get());
    EXPECT_EQ(root->XMLString(), "<r xmlns:a=\"urn:a\"><a:c><a:d/></a:c></r>");
    EXPECT_TRUE(asElement(root->childAtIndex(0))->namespaces().empty());
}

TEST(DomXMLNames, ReplacingDeclarationsKeepsUsersValid) {
    auto root =
        DomXMLElement::initWithXMLString("<a:r xmlns:a=\"urn:a\" xmlns:b=\"urn:b\"><b:c/></a:r>", nullptr);
    root->setNamespaces({DomXMLNode::namespaceWithName("b", "urn:b")});
    auto namespaces = root->namespaces();
    ASSERT_FALSE(namespaces.empty());
    // The first remaining declaration is the one passed in; the test fixes no total count.
    EXPECT_EQ(namespaces[0]->stringValue(), "urn:b");
    // urn:a is still used by the element itself, so it stays declared.
    EXPECT_EQ(root->URI(), "urn:a");
    EXPECT_EQ(root->childAtIndex(0)->URI(), "urn:b");
    // Serializing and parsing again proves the kept declaration is written out, not only held in
    // memory.
    auto again = DomXMLElement::initWithXMLString(*root->XMLString(), nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->URI(), "urn:a");
}

// ---- Attributes -------------------------------------------------------------------------------

TEST(DomXMLAttributes, AddFindAndRefuseDuplicates) {
    auto element = DomXMLNode::elementWithName("e");
    // An attribute node passed to addChild is attached as an attribute, not as a child node.
    element->addChild(DomXMLNode::attributeWithName("id", "1 & <2>").get());
    // A second attribute named id is refused, so the first value stays and the count below is 2,
    // not 3.
    element->addAttribute(DomXMLNode::attributeWithName("id", "other").get());
    element->addNamespace(DomXMLNode::namespaceWithName("n", "urn:n").get());
    // This form gives the attribute a URI; as n is declared for urn:n, the attribute is named n:k.
    element->addAttribute(DomXMLNode::attributeWithName("k", "urn:n", "v").get());

    ASSERT_EQ(element->attributes().size(), 2u);
    EXPECT_EQ(element->attributeForName("id")->stringValue(), "1 & <2>");
    EXPECT_EQ(element->attributeForName("n:k")->stringValue(), "v");
    EXPECT_EQ(element->attributeForLocalName("k", "urn:n")->name(), "n:k");
    EXPECT_EQ(element->attributeForName("missing"), nullptr);
    EXPECT_EQ(element->attributeForName("id")->kind(), DomXMLNodeKind::Attribute);
    // In attribute values the ampersand and angle brackets are escaped, and namespace declarations
    // are written before ordinary attributes.
    EXPECT_EQ(element->XMLString(), "<e xmlns:n=\"urn:n\" id=\"1 &amp; &lt;2&gt;\" n:k=\"v\"/>");
}

// ---- Values, removal, identity ----------------------------------------------------------------

TEST(DomXMLNodes, SetStringValueKeepsMarkupLiteral) {
    auto element = DomXMLNode::elementWithName("e", "old");
    // The text is stored literally: the existing &amp; is no entity here, so output escapes its
    // ampersand again to &amp;amp;.
    element->setStringValue("a & <b> &amp;");
    EXPECT_EQ(element->stringValue(), "a & <b> &amp;");
    EXPECT_EQ(element->XMLString(), "<e>a &amp; &lt;b&gt; &amp;amp;</e>");
    auto ns = DomXMLNode::namespaceWithName("p", "urn:old");
    // On a namespace node the string value is the URI, so setting it rebinds prefix p.
    ns->setStringValue("urn:new");
    EXPECT_EQ(ns->stringValue(), "urn:new");
    EXPECT_EQ(ns->kind(), DomXMLNodeKind::Namespace);
}

TEST(DomXMLNodes, RemoveBorrowedChild) {
    auto root = DomXMLElement::initWithXMLString("<r><a/><b/></r>", nullptr);
    auto a = root->childAtIndex(0);
    // The wrapper returned by childAtIndex survives removal, but afterwards its node pointer is
    // null and its string value missing.
    root->removeChild(a.get());
    EXPECT_EQ(root->XMLString(), "<r><b/></r>");
    EXPECT_EQ(a->XMLNode(), nullptr);
    EXPECT_EQ(a->stringValue(), std::nullopt);
    // Not a child: nothing happens.
    auto other = DomXMLNode::elementWithName("x");
    root->removeChild(other.get());
    EXPECT_EQ(root->childCount(), 1u);
}

TEST(DomXMLNodes, EqualityAndHash) {
    auto a = DomXMLNode::elementWithName("n", "1");
    auto b = DomXMLNode::elementWithName("n", "2");
    auto c = DomXMLNode::elementWithName("m", "1");
    // Equality follows the name: the same name with different values compares equal, different
    // names with the same value do not.
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_FALSE(a->isEqual(c.get()));
    EXPECT_FALSE(a->isEqual(nullptr));
    // a and c hash alike although they are not equal, so an equal hash does not imply isEqual.
    EXPECT_EQ(a->hash(), c->hash());
    auto copy = a->copy();
    EXPECT_TRUE(std::dynamic_pointer_cast<DomXMLElement>(copy));
    // copy makes a new underlying node, so the pointers differ while the serialized text matches.
    EXPECT_NE(copy->XMLNode(), a->XMLNode());
    EXPECT_EQ(copy->XMLString(), "<n>1</n>");
}

TEST(DomXMLNodes, KindsAndDescription) {
    // The XML declaration is not a child of r; inside r the comment, processing instruction and
    // text keep their order.
    auto doc = parse("<?xml version=\"1.0\"?><r><!--c--><?pi x?>t</r>");
    auto root = doc->rootElement();
    EXPECT_EQ(root->kind(), DomXMLNodeKind::Element);
    EXPECT_EQ(root->childAtIndex(0)->kind(), DomXMLNodeKind::Comment);
    EXPECT_EQ(root->childAtIndex(1)->kind(), DomXMLNodeKind::ProcessingInstruction);
    EXPECT_EQ(root->childAtIndex(2)->kind(), DomXMLNodeKind::Text);
    // The address differs on every run, so the description is matched by pattern, with the
    // serialized XML quoted at its end.
    EXPECT_TRUE(std::regex_match(
        root->description(),
        std::regex("DomXMLElement 0x[0-9a-f]+: \\{type:1 name:r xml:\"<r><!--c--><\\?pi x\\?>t</r>\"\\}")))
        << root->description();
    // A document's description carries only class name and address.
    EXPECT_TRUE(std::regex_match(doc->description(), std::regex("DomXMLDocument 0x[0-9a-f]+")));
}

// ---- XPath ------------------------------------------------------------------------------------

TEST(DomXMLXPath, Documents) {
    // Without a table the expression knows the declarations made beside the root's own namespace,
    // nothing declared further down.
    auto doc = parse("<p:r xmlns:p=\"urn:p\" xmlns:o=\"urn:o\"><p:i>1</p:i><i>2</i><p:i>3</p:i><o:i/>"
                     "<c xmlns:z=\"urn:z\"><z:k/></c></p:r>");
    Error error;
    // p is declared on the root, so //p:i resolves and returns the two p:i elements in document
    // order.
    auto found = doc->nodesForXPath("//p:i", &error);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ((*found)[1]->stringValue(), "3");
    EXPECT_TRUE(doc->nodesForXPath("//nothing", &error)->empty());
    // o is declared beside p on the root, so it resolves too.
    EXPECT_EQ(doc->nodesForXPath("//o:i", &error)->size(), 1u);

    std::map<std::string, std::string> table{{"q", "urn:p"}};
    // With a table the expression uses the table's prefixes: q maps to urn:p, so /q:r/q:i matches
    // the same two elements.
    EXPECT_EQ(doc->nodesForXPath("/q:r/q:i", &table, &error)->size(), 2u);

    // A syntax error and a prefix declared only on an inner element both give nullopt and a
    // non-zero code; error is reset each time so a code left by the previous case cannot pass the
    // check.
    for (const char* bad : {"//[", "//z:k"}) {
        error = Error{};
        EXPECT_EQ(doc->nodesForXPath(bad, &error), std::nullopt) << bad;
        EXPECT_NE(error.code, 0) << bad;
        EXPECT_EQ(error.domain, DomXMLNode::ErrorDomain);
    }
}

TEST(DomXMLXPath, DetachedNodeIsSearchedAndStaysDetached) {
    auto root = DomXMLElement::initWithXMLString("<r><a>1</a><a>2</a></r>", nullptr);
    // A null error pointer is allowed; the relative path a is searched from the detached element
    // and finds both children.
    auto found = root->nodesForXPath("a", nullptr);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 2u);
    // The search must leave the element as detached as before, with no document and no parent.
    EXPECT_EQ(root->XMLNode()->doc, nullptr);
    EXPECT_EQ(root->XMLNode()->parent, nullptr);

    Error error;
    auto text = DomXMLNode::textWithStringValue("t");
    // A text node cannot be the context of a search; the message sits under the "error" key of
    // userInfo.
    EXPECT_EQ(text->nodesForXPath(".", &error), std::nullopt);
    EXPECT_EQ(error.code, -1);
    EXPECT_EQ(error.userInfo.at("error").asString(), "invalid node");
}

TEST(DomXMLXPath, NamespaceResultsAreOwnedCopies) {
    auto doc = parse("<r xmlns:p=\"urn:p\"/>");
    // The namespace axis yields a namespace node whose string value is the URI.
    auto found = doc->nodesForXPath("/r/namespace::p", nullptr);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0]->kind(), DomXMLNodeKind::Namespace);
    EXPECT_EQ((*found)[0]->stringValue(), "urn:p");
}

} // namespace
