#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The share's text answers: single-quoted object text without blanks, read by the page's strict
// parser. Every string field goes through escape(), so no name, guid or path can end a literal.
class ShareText {
public:
    // "\" and "'" escaped with a backslash, line breaks and tabs as \n \r \t, any other control
    // character as \u00XX.
    static std::string escape(std::string_view text);

    // {'isSecret':..,'isSame':..,'guid':'..','detail':'..','dir':'..'}
    static std::string shortAnswer(bool isSame, bool isSecret, std::string_view guid, std::string_view detail,
                                   std::string_view dir);

    struct Item {
        std::string name;
        bool isdir = false;
        std::uint64_t filesize = 0;
        std::string modDate;
        // A received item's unfinished partial copy: the size it will have (0: no such copy).
        std::uint64_t partialOf = 0;
    };
    struct Listing {
        bool isSecret = false;
        bool isSame = false;
        std::string guid;
        std::string detail;
        bool root = false;
        std::string title;
        std::vector<Item> items; // written only when isSame
        std::string dir;
    };
    static std::string listing(const Listing& listing);
    // The same text as bytes, for answers: a list of 100k names is built once and never copied.
    static std::vector<std::uint8_t> listingBytes(const Listing& listing);

    struct Status {
        std::string date;
        std::string dir;
        std::uint64_t currentSize = 0;
        std::uint64_t totalSize = 0;
        std::string status;
        std::string path;
        bool isCancel = false;
        bool isFinished = false;
    };
    static std::string status(const Status& status);
    // " " without a total, else "Loading... 42.0%" (the percentage rounded to a whole number).
    static std::string statusText(std::uint64_t done, std::uint64_t total);
};

} // namespace vx
