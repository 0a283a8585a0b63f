#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

struct LiteXMLAttribute;

// One element record; every pointer points into its parser's pools or its copy of the input.
struct LiteXMLElement {
    char* name;
    char* text;
    LiteXMLAttribute* firstAttribute;
    LiteXMLElement* parentElement;
    LiteXMLElement* firstChild;
    LiteXMLElement* currentChild; // the last child added so far
    LiteXMLElement* nextSibling;
    LiteXMLElement* previousSibling;
};

struct LiteXMLAttribute {
    char* name;
    char* value;
    LiteXMLAttribute* next;
};

// Pool blocks of 100 records, linked newest to oldest.
struct LiteXMLElementBuffer {
    LiteXMLElement* elements;
    LiteXMLElementBuffer* next;
    LiteXMLElementBuffer* previous;
};

struct LiteXMLAttributeBuffer {
    LiteXMLAttribute* attributes;
    LiteXMLAttributeBuffer* next;
    LiteXMLAttributeBuffer* previous;
};

// A small forgiving XML parser that works inside one copy of its input: names, texts and attribute
// values are cut out of the copy by zero bytes, element and attribute records come from pools. No
// entities, namespaces or encodings are decoded and nothing is ever reported; whatever cannot be
// read is skipped. Records are valid while the parser lives.
class LiteXML {
public:
    static constexpr int BlockSize = 100;

    LiteXML() = default;
    explicit LiteXML(std::string_view bytes);
    LiteXML(const LiteXML&) = delete;
    LiteXML& operator=(const LiteXML&) = delete;
    ~LiteXML();

    static std::unique_ptr<LiteXML> litexmlWithXMLString(std::string_view text);
    static std::unique_ptr<LiteXML> litexmlWithXMLData(const std::vector<std::uint8_t>& data);
    // A file path or a "file:" URL; anything unreadable parses as empty input.
    static std::unique_ptr<LiteXML> litexmlWithURL(const std::string& url);
    // The application resource of that name ("help/index.html"), gunzipped when it ends in ".gz".
    static std::unique_ptr<LiteXML> litexmlWithXMLFile(const std::string& name);
    static std::unique_ptr<LiteXML> litexmlWithXMLFile(const std::string& name, const std::string& extension);

    LiteXMLElement* rootXMLElement() const { return rootXMLElement_; }

    static LiteXMLElement* childElementNamed(std::string_view name, const LiteXMLElement* parentElement);
    static LiteXMLElement* nextSiblingNamed(std::string_view name, const LiteXMLElement* searchFromElement);
    // None when the element has no attribute of that name.
    static std::optional<std::string> valueOfAttributeNamed(std::string_view name,
                                                            const LiteXMLElement* element);
    static std::string textForElement(const LiteXMLElement* element);
    static std::string elementName(const LiteXMLElement* element);
    static std::string attributeName(const LiteXMLAttribute* attribute);
    static std::string attributeValue(const LiteXMLAttribute* attribute);

private:
    void decodeBytes();
    LiteXMLElement* nextAvailableElement();
    LiteXMLAttribute* nextAvailableAttribute();
    void readAttributes(LiteXMLElement* element, char* from, char* tagEnd);

    LiteXMLElement* rootXMLElement_ = nullptr;
    LiteXMLElementBuffer* currentElementBuffer_ = nullptr;
    LiteXMLAttributeBuffer* currentAttributeBuffer_ = nullptr;
    std::int32_t currentElement_ = 0;
    std::int32_t currentAttribute_ = 0;
    std::vector<char> bytes_; // the input and one zero byte
    std::int32_t bytesLength_ = 0;
};

} // namespace vx
