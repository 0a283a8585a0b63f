/*
 * LiteXML builds a light tree of elements and attributes from XML text by working in place on its
 * own copy of the bytes. The constructor copies the input into a zero-terminated buffer, and
 * decodeBytes walks it once. It overwrites delimiters with zero bytes, so every name, value and
 * text is a pointer into that buffer and stays valid only while the object lives. Elements and
 * attributes come from fixed-size pooled blocks that the destructor frees. The lookup helpers walk
 * the sibling and attribute lists. End tags are not matched by name, and entity references are
 * left as written.
 */
#include "framework/xml/LiteXML.hpp"

#include "common/Gzip.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/FileStream.hpp"

#include <cctype>
#include <cstring>
#include <iterator>
#include <limits>

namespace vx {

namespace {

constexpr std::string_view CdataOpen = "<![CDATA[";
constexpr std::string_view CdataClose = "]]>";
constexpr std::string_view CommentOpen = "<!--";
constexpr std::string_view CommentClose = "-->";

// The cast to unsigned char keeps bytes above 0x7F from reaching std::isspace as negative values.
bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Every search stops at `end`, the copy's final zero: no read ever leaves the buffer.
bool startsWith(const char* p, const char* end, std::string_view what) {
    return static_cast<std::size_t>(end - p) >= what.size() && std::memcmp(p, what.data(), what.size()) == 0;
}

// Returns nullptr when the range is empty or holds no match.
char* find(char* p, char* end, std::string_view what) {
    if (p >= end)
        return nullptr;
    void* at = memmem(p, static_cast<std::size_t>(end - p), what.data(), what.size());
    return static_cast<char*>(at);
}

char* findChar(char* p, char* end, char c) {
    if (p >= end)
        return nullptr;
    return static_cast<char*>(std::memchr(p, c, static_cast<std::size_t>(end - p)));
}

// A null stored name never matches. The length check first keeps a stored name from matching only
// as a prefix, so "ab" is not taken as "a".
bool sameName(const char* stored, std::string_view name) {
    return stored && std::strlen(stored) == name.size() && std::memcmp(stored, name.data(), name.size()) == 0;
}

// When the file does not open, the result is empty text, which the constructor turns into a
// document with nothing decoded.
std::string readWhole(const std::string& path) {
    platform::foundation::InputFile in(path, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

LiteXML::LiteXML(std::string_view bytes) {
    // Lengths are kept in 32 bits; longer input is cut there.
    const auto length = std::min<std::size_t>(bytes.size(), std::numeric_limits<std::int32_t>::max() - 1);
    bytesLength_ = static_cast<std::int32_t>(length);
    bytes_.assign(bytes.data(), bytes.data() + length);
    // The final zero is the stop for every search and for the last text or value, so bytesLength_
    // leaves it out.
    bytes_.push_back('\0');
    decodeBytes();
}

// Walks each pool backwards through `previous`, starting at the newest block, which is the only
// one this object still points to.
LiteXML::~LiteXML() {
    for (auto* block = currentElementBuffer_; block;) {
        auto* previous = block->previous;
        delete[] block->elements;
        delete block;
        block = previous;
    }
    for (auto* block = currentAttributeBuffer_; block;) {
        auto* previous = block->previous;
        delete[] block->attributes;
        delete block;
        block = previous;
    }
}

std::unique_ptr<LiteXML> LiteXML::litexmlWithXMLString(std::string_view text) {
    return std::make_unique<LiteXML>(text);
}

std::unique_ptr<LiteXML> LiteXML::litexmlWithXMLData(const std::vector<std::uint8_t>& data) {
    return std::make_unique<LiteXML>(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::unique_ptr<LiteXML> LiteXML::litexmlWithURL(const std::string& url) {
    constexpr std::string_view scheme = "file://";
    std::string path = url;
    if (path.starts_with(scheme))
        path = path.substr(scheme.size());
    else if (path.find("://") != std::string::npos)
        return std::make_unique<LiteXML>(std::string_view());
    return std::make_unique<LiteXML>(readWhole(path));
}

std::unique_ptr<LiteXML> LiteXML::litexmlWithXMLFile(const std::string& name) {
    const auto dot = name.rfind('.');
    // A dot followed later by '/' belongs to a directory, so "conf.d/site" is not split.
    // "data/site.xml" becomes "data/site" with extension "xml".
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos)
        return litexmlWithXMLFile(name, {});
    return litexmlWithXMLFile(name.substr(0, dot), name.substr(dot + 1));
}

std::unique_ptr<LiteXML> LiteXML::litexmlWithXMLFile(const std::string& name, const std::string& extension) {
    auto path = (platform::foundation::ApplicationHome::resources() / name).string();
    if (!extension.empty())
        path += "." + extension;
    const auto data = dataWithUncompressedContentsOfFile(path);
    // The path is relative to the application's resources. When dataWithUncompressedContentsOfFile
    // yields nothing, the result is an empty document, not nullptr.
    return data ? litexmlWithXMLData(*data) : std::make_unique<LiteXML>(std::string_view());
}

LiteXMLElement* LiteXML::nextAvailableElement() {
    // Blocks never move, so handed-out element pointers stay valid. Slot BlockSize-1 is still
    // used: from BlockSize-2 the index steps to it, and only the call after that opens a new
    // block.
    if (!currentElementBuffer_ || currentElement_ + 1 >= BlockSize) {
        auto* block =
            new LiteXMLElementBuffer{new LiteXMLElement[BlockSize](), nullptr, currentElementBuffer_};
        if (currentElementBuffer_)
            currentElementBuffer_->next = block;
        else
            rootXMLElement_ = &block->elements[0];
        currentElementBuffer_ = block;
        currentElement_ = 0;
    } else {
        ++currentElement_;
    }
    return &currentElementBuffer_->elements[currentElement_];
}

LiteXMLAttribute* LiteXML::nextAvailableAttribute() {
    if (!currentAttributeBuffer_ || currentAttribute_ + 1 >= BlockSize) {
        auto* block =
            new LiteXMLAttributeBuffer{new LiteXMLAttribute[BlockSize](), nullptr, currentAttributeBuffer_};
        if (currentAttributeBuffer_)
            currentAttributeBuffer_->next = block;
        currentAttributeBuffer_ = block;
        currentAttribute_ = 0;
    } else {
        ++currentAttribute_;
    }
    return &currentAttributeBuffer_->attributes[currentAttribute_];
}

void LiteXML::readAttributes(LiteXMLElement* element, char* from, char* tagEnd) {
    char* const end = bytes_.data() + bytesLength_;
    // States: 0 looks for a name, 1 is inside the name, 2 waits for an opening quote, 3 is inside
    // the value, and 4 is inside a CDATA section in the value, where quotes do not close it.
    int state = 0;
    char quote = 0;
    char* name = nullptr;
    char* value = nullptr;
    for (char* q = from; q < tagEnd; ++q) {
        const char c = *q;
        switch (state) {
        case 0:
            if (!isSpace(c)) {
                name = q;
                state = 1;
            }
            break;
        case 1:
            // Ending the name at '=' or at a space lets both `a="1"` and `a = "1"` work, because
            // state 2 skips everything up to the quote.
            if (isSpace(c) || c == '=') {
                *q = '\0';
                state = 2;
            }
            break;
        case 2:
            if (c == '"' || c == '\'') {
                quote = c;
                value = q + 1;
                state = 3;
            }
            break;
        case 3:
            if (c == '<' && startsWith(q, end, CdataOpen)) {
                state = 4;
            } else if (c == quote) {
                *q = '\0';
                // Cut every CDATA opener and the next closer after it out of the value.
                char* valueEnd = q;
                for (char* open = find(value, valueEnd, CdataOpen); open;
                     open = find(open, valueEnd, CdataOpen)) {
                    std::memmove(open, open + CdataOpen.size(),
                                 static_cast<std::size_t>(valueEnd - open - CdataOpen.size()));
                    valueEnd -= CdataOpen.size();
                    *valueEnd = '\0';
                    if (char* close = find(open, valueEnd, CdataClose)) {
                        std::memmove(close, close + CdataClose.size(),
                                     static_cast<std::size_t>(valueEnd - close - CdataClose.size()));
                        valueEnd -= CdataClose.size();
                        *valueEnd = '\0';
                    }
                }
                auto* attribute = nextAvailableAttribute();
                attribute->name = name;
                attribute->value = value;
                attribute->next = nullptr;
                // Appending at the tail keeps attributes in document order.
                if (!element->firstAttribute) {
                    element->firstAttribute = attribute;
                } else {
                    auto* last = element->firstAttribute;
                    while (last->next)
                        last = last->next;
                    last->next = attribute;
                }
                state = 0;
            }
            break;
        case 4:
            if (c == ']' && startsWith(q, end, CdataClose))
                state = 3;
            break;
        }
    }
}

void LiteXML::decodeBytes() {
    if (bytesLength_ <= 0)
        return;
    char* const begin = bytes_.data();
    char* const end = begin + bytesLength_;
    LiteXMLElement* open = nullptr;
    char* p = findChar(begin, end, '<');
    // Each pass handles the construct at p, then moves to the next '<'. Unterminated comments,
    // CDATA sections or tags stop decoding, and the tree built so far is kept.
    while (p) {
        char* next = nullptr;
        if (startsWith(p, end, CommentOpen)) {
            char* close = find(p + CommentOpen.size(), end, CommentClose);
            if (!close)
                return;
            next = close + CommentClose.size();
        } else if (startsWith(p, end, CdataOpen)) {
            char* close = find(p + CdataOpen.size(), end, CdataClose);
            if (!close)
                return;
            // The first "<" after the section that does not open another one; runs of sections
            // move along with the text between them and are handled one by one.
            char* after = close + CdataClose.size();
            char* limit = findChar(after, end, '<');
            while (limit && startsWith(limit, end, CdataOpen)) {
                char* runClose = find(limit + CdataOpen.size(), end, CdataClose);
                if (!runClose)
                    return;
                limit = findChar(runClose + CdataClose.size(), end, '<');
            }
            if (!limit)
                limit = end;
            // Example: in `<![CDATA[ab]]>cd<x`, "ab" moves to p and "cd" follows it, giving
            // `abcd`. The 12 bytes left before "<x" become spaces, which the trim at the end tag
            // removes. next is p+2, so any later section in the run is found again.
            const std::size_t content = static_cast<std::size_t>(close - (p + CdataOpen.size()));
            std::memmove(p, p + CdataOpen.size(), content);
            std::memmove(p + content, after, static_cast<std::size_t>(limit - after));
            std::memset(limit - CdataOpen.size() - CdataClose.size(), ' ',
                        CdataOpen.size() + CdataClose.size());
            next = p + content;
        } else {
            // The tag ends at the first "<" or ">", sections inside it passed over.
            char* tagEnd = nullptr;
            for (char* q = p + 1; q < end;) {
                char* stop = q;
                while (stop < end && *stop != '<' && *stop != '>')
                    ++stop;
                if (stop == end)
                    return;
                if (*stop == '<' && startsWith(stop, end, CdataOpen)) {
                    char* close = find(stop + CdataOpen.size(), end, CdataClose);
                    if (!close)
                        return;
                    q = close + CdataClose.size();
                    continue;
                }
                tagEnd = stop;
                break;
            }
            if (!tagEnd)
                return;
            *tagEnd = '\0';
            *p = '\0';
            const char kind = p[1];
            // Declarations and processing instructions are passed over.
            if (kind == '!' || kind == '?') {
                // declaration or processing instruction
            } else if (kind == '/') {
                // Whatever element is open gets closed, whatever name the end tag has. A stray end
                // tag with nothing open is ignored.
                if (open) {
                    if (open->text) {
                        while (isSpace(*open->text))
                            ++open->text;
                        for (std::size_t n = std::strlen(open->text); n > 0 && isSpace(open->text[n - 1]);
                             --n)
                            open->text[n - 1] = '\0';
                    }
                    open = open->parentElement;
                    // Once a child has closed with an end tag, the parent's text is dropped. With
                    // only self-closing children, the parent keeps the text that comes before its
                    // first child.
                    if (open && open->firstChild)
                        open->text = nullptr;
                }
            } else {
                // The '/' of `<br/>` also ends the name below, so it is never taken for an
                // attribute.
                const bool selfClosing = tagEnd > p + 1 && tagEnd[-1] == '/';
                auto* element = nextAvailableElement();
                element->name = p + 1;
                // A start tag outside any open element is not linked to anything.
                if (open) {
                    if (!open->firstChild) {
                        open->firstChild = element;
                    } else {
                        open->currentChild->nextSibling = element;
                        element->previousSibling = open->currentChild;
                    }
                    element->parentElement = open;
                    open->currentChild = element;
                }
                char* nameEnd = p + 1;
                // Only a space or '/' ends the name. Other whitespace stays part of it.
                while (nameEnd < tagEnd && *nameEnd != ' ' && *nameEnd != '/')
                    ++nameEnd;
                if (nameEnd < tagEnd) {
                    *nameEnd = '\0';
                    readAttributes(element, nameEnd + 1, tagEnd);
                }
                // A self-closing element never becomes the open element, so it has no text.
                if (!selfClosing) {
                    open = element;
                    element->text = (tagEnd + 1 < end && tagEnd[1] == '>') ? nullptr : tagEnd + 1;
                }
            }
            next = tagEnd + 1;
        }
        p = findChar(next, end, '<');
    }
}

LiteXMLElement* LiteXML::childElementNamed(std::string_view name, const LiteXMLElement* parentElement) {
    if (!parentElement)
        return nullptr;
    // Returns only the first direct child with exactly this name, compared byte for byte and
    // case-sensitive.
    for (auto* child = parentElement->firstChild; child; child = child->nextSibling)
        if (sameName(child->name, name))
            return child;
    return nullptr;
}

LiteXMLElement* LiteXML::nextSiblingNamed(std::string_view name, const LiteXMLElement* searchFromElement) {
    if (!searchFromElement)
        return nullptr;
    // The search starts after the given element, so calling again with the last result steps
    // through all same-named siblings.
    for (auto* sibling = searchFromElement->nextSibling; sibling; sibling = sibling->nextSibling)
        if (sameName(sibling->name, name))
            return sibling;
    return nullptr;
}

std::optional<std::string> LiteXML::valueOfAttributeNamed(std::string_view name,
                                                          const LiteXMLElement* element) {
    if (!element)
        return std::nullopt;
    // The first attribute with the name wins. A missing attribute gives nothing, while an
    // attribute with an empty value gives an empty string.
    for (auto* attribute = element->firstAttribute; attribute; attribute = attribute->next)
        if (sameName(attribute->name, name))
            return std::string(attribute->value ? attribute->value : "");
    return std::nullopt;
}

std::string LiteXML::textForElement(const LiteXMLElement* element) {
    // A missing element and an element without text both give an empty string.
    return element && element->text ? std::string(element->text) : std::string();
}

std::string LiteXML::elementName(const LiteXMLElement* element) {
    return element && element->name ? std::string(element->name) : std::string();
}

std::string LiteXML::attributeName(const LiteXMLAttribute* attribute) {
    return attribute && attribute->name ? std::string(attribute->name) : std::string();
}

std::string LiteXML::attributeValue(const LiteXMLAttribute* attribute) {
    return attribute && attribute->value ? std::string(attribute->value) : std::string();
}

} // namespace vx
