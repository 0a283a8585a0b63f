#include "webserver/http/HTTPMessage.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

using vx::HTTPMessage;

namespace {

std::string text(const vx::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(HTTPMessageTest, HeadIsCompleteOnlyAfterTheEmptyLine) {
    HTTPMessage request;
    for (std::string_view line :
         {"GET /a%20b?x=1 HTTP/1.1\r\n", "Host: example\r\n", "X-Two:  spaced  \r\n"}) {
        ASSERT_TRUE(request.appendData(line));
        EXPECT_FALSE(request.isHeaderComplete());
    }
    ASSERT_TRUE(request.appendData("\r\n"));
    EXPECT_TRUE(request.isHeaderComplete());
    EXPECT_EQ(request.method(), "GET");
    EXPECT_EQ(request.url(), "/a%20b?x=1");
    EXPECT_EQ(request.version(), HTTPMessage::HTTPVersion1_1);
    EXPECT_EQ(request.headerField("host"), "example");
    EXPECT_EQ(request.headerField("X-TWO"), "spaced");
    EXPECT_EQ(request.headerField("Missing"), std::nullopt);
}

TEST(HTTPMessageTest, BytesSplitAnywhereParseTheSame) {
    const std::string raw = "POST /up HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc";
    for (std::size_t cut = 0; cut <= raw.size(); ++cut) {
        HTTPMessage request;
        ASSERT_TRUE(request.appendData(std::string_view(raw).substr(0, cut)));
        ASSERT_TRUE(request.appendData(std::string_view(raw).substr(cut)));
        ASSERT_TRUE(request.isHeaderComplete()) << cut;
        EXPECT_EQ(request.method(), "POST") << cut;
        EXPECT_EQ(request.url(), "/up") << cut;
        EXPECT_EQ(request.version(), HTTPMessage::HTTPVersion1_0) << cut;
        EXPECT_EQ(request.headerField("content-length"), "3") << cut;
        EXPECT_EQ(text(request.body()), "abc") << cut;
    }
}

TEST(HTTPMessageTest, RepeatedFieldsJoinAndAreCounted) {
    HTTPMessage request;
    ASSERT_TRUE(request.appendData("GET / HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\n"));
    EXPECT_EQ(request.headerField("Content-Length"), "5, 5");
    EXPECT_EQ(request.headerFieldCount("CONTENT-LENGTH"), 2u);
    EXPECT_EQ(request.allHeaderFields().size(), 1u);
}

TEST(HTTPMessageTest, MalformedHeadsAreRefused) {
    const char* cases[] = {
        "GET /\r\n",                         // no version
        "GET / HTTP/1.1 extra\r\n",          // blank in the target
        "GET / HTTP/x.1\r\n",                // not a version
        "G(T / HTTP/1.1\r\n",                // method is not a token
        "GET / HTTP/1.1\n",                  // bare LF
        "GET / HTTP/1.1\r\nNoColon\r\n",     // field without colon
        "GET / HTTP/1.1\r\nBad Name: v\r\n", // blank before the colon
        "GET / HTTP/1.1\r\nA: b\r\n c\r\n",  // folded line
        "GET / HTTP/1.1\r\nA: b\x01\r\n",    // control byte
        "GET / HTTP/1.1\r\nA: b\rc\r\n",     // bare CR
    };
    for (const char* raw : cases) {
        HTTPMessage request;
        EXPECT_FALSE(request.appendData(raw)) << raw;
        EXPECT_FALSE(request.appendData("\r\n")) << "stays malformed: " << raw;
    }
}

// A field name is a token: letters, digits and the marks below; any other visible byte refuses the head.
TEST(HTTPMessageTest, FieldNamesAreTokens) {
    const std::string_view marks = "!#$%&'*+-.^_`|~";
    for (int c = 0x21; c < 0x7f; ++c) {
        if (c == ':')
            continue;
        const char ch = static_cast<char>(c);
        const bool token = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           marks.find(ch) != std::string_view::npos;
        HTTPMessage request;
        EXPECT_EQ(request.appendData("GET / HTTP/1.1\r\nX" + std::string(1, ch) + "y: v\r\n\r\n"), token)
            << ch;
    }
}

TEST(HTTPMessageTest, LeadingEmptyLinesAreSkippedAndHeadsAreBounded) {
    HTTPMessage request;
    ASSERT_TRUE(request.appendData("\r\n\r\nGET / HTTP/1.0\r\n\r\n"));
    EXPECT_TRUE(request.isHeaderComplete());
    EXPECT_EQ(request.version(), HTTPMessage::HTTPVersion1_0);

    HTTPMessage longLine;
    EXPECT_FALSE(longLine.appendData("GET /" + std::string(HTTPMessage::maxHeadLineLength, 'a')));

    HTTPMessage manyLines;
    bool accepted = manyLines.appendData("GET / HTTP/1.1\r\n");
    for (std::size_t i = 0; i < HTTPMessage::maxHeadLines && accepted; ++i)
        accepted = manyLines.appendData("A: b\r\n");
    EXPECT_FALSE(accepted);
}

TEST(HTTPMessageTest, ResponseSerialisesWithStandardReason) {
    HTTPMessage response(404, std::nullopt, std::string(HTTPMessage::HTTPVersion1_1));
    response.setHeaderField("Content-Length", "0");
    response.setHeaderField("content-length", "2");
    response.setBody({'h', 'i'});
    EXPECT_EQ(text(response.messageData()), "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nhi");
    EXPECT_EQ(response.statusCode(), 404);

    HTTPMessage custom(299, std::string("Fine"), "HTTP/1.0");
    EXPECT_EQ(text(custom.messageData()), "HTTP/1.0 299 Fine\r\n\r\n");
}

// Long names, those of answers and any other: found without case, replaced where they stand under
// the spelling first set, sent in the order set, the same in a copy of the message.
TEST(HTTPMessageTest, LongFieldNamesAreFoundReplacedAndSentAsFirstSet) {
    HTTPMessage response(200, std::nullopt, "HTTP/1.1");
    response.setHeaderField("Content-Disposition", "attachment");
    response.setHeaderField("X-Some-Long-Field-Name", "1");
    response.setHeaderField("x-content-type-options", "sniff");
    response.setHeaderField("CONTENT-DISPOSITION", "inline");
    response.setHeaderField("X-Content-Type-Options", "nosniff");
    EXPECT_EQ(response.headerField("content-disposition"), "inline");
    EXPECT_EQ(response.headerField("X-SOME-LONG-FIELD-NAME"), "1");
    const std::string expected = "HTTP/1.1 200 OK\r\nContent-Disposition: inline\r\n"
                                 "X-Some-Long-Field-Name: 1\r\nx-content-type-options: nosniff\r\n\r\n";
    EXPECT_EQ(text(response.messageData()), expected);
    const HTTPMessage copy = response;
    EXPECT_EQ(text(copy.messageData()), expected);
    EXPECT_EQ(copy.allHeaderFields().count("x-content-type-options"), 1u);
}

TEST(HTTPMessageTest, LineBreaksInFieldValuesCannotSplitTheHead) {
    HTTPMessage response(200, std::nullopt, "HTTP/1.1");
    response.setHeaderField("Content-Disposition", "attachment\r\nSet-Cookie: x=1\r\n\r\n<html>");
    const std::string serialised = text(response.messageData());
    EXPECT_EQ(serialised.find("\r\nSet-Cookie"), std::string::npos);
    EXPECT_EQ(serialised.find("\r\n\r\n"), serialised.size() - 4);
}

TEST(HTTPMessageTest, BuiltRequestSerialises) {
    HTTPMessage request("GET", "/index.html", "HTTP/1.1");
    request.setHeaderField("Host", "h");
    EXPECT_TRUE(request.isHeaderComplete());
    EXPECT_EQ(text(request.messageData()), "GET /index.html HTTP/1.1\r\nHost: h\r\n\r\n");
}

// Every byte at every place in lines and values of every length up to several vectors: a control
// byte other than the tab, or DEL, refuses the head wherever it stands; any other byte is taken as
// it is.
TEST(HTTPMessageTest, ControlBytesAreRefusedAnywhereInALine) {
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABC";
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const bool control = (c < 0x20 && ch != '\t') || c == 0x7f;
        for (std::size_t size = 1; size <= letters.size(); ++size) {
            for (std::size_t at = 0; at < size; ++at) {
                std::string value = letters.substr(0, size);
                value[at] = ch;
                // A blank at either end is trimmed off the value: kept inside a letter or two.
                const std::string field = "x" + value + "y";
                HTTPMessage request;
                const bool accepted = request.appendData("GET / HTTP/1.1\r\nA:" + field + "\r\n\r\n");
                // CR before the line's end and LF split the line: refused too, one way or another.
                EXPECT_EQ(accepted, !control && ch != '\r' && ch != '\n')
                    << c << " at " << at << " of " << size;
                if (accepted) {
                    EXPECT_EQ(request.headerField("A"), field) << c << " at " << at << " of " << size;
                }
            }
            HTTPMessage inTarget;
            const std::string target = "/" + letters.substr(0, size - 1) + ch;
            EXPECT_EQ(inTarget.appendData("GET " + target + " HTTP/1.1\r\n\r\n"),
                      !control && ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n')
                << c << " ending a target of " << size;
        }
    }
}

// Only CR, LF and NUL are blanked in a set value, wherever they stand, in values of every length up
// to several vectors; other low bytes stay.
TEST(HTTPMessageTest, SetValuesLoseLineBreaksAndNulsOnly) {
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABC";
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        for (std::size_t size = 1; size <= letters.size(); ++size) {
            for (std::size_t at = 0; at < size; ++at) {
                std::string set = letters.substr(0, size);
                set[at] = ch;
                std::string expected = set;
                if (ch == '\r' || ch == '\n' || ch == '\0')
                    expected[at] = ' ';
                HTTPMessage response(200, std::nullopt, "HTTP/1.1");
                response.setHeaderField("V", set);
                EXPECT_EQ(response.headerField("V"), expected) << c << " at " << at << " of " << size;
            }
        }
    }
    HTTPMessage response(200, std::nullopt, "HTTP/1.1");
    response.setHeaderField("V", std::string("\0a\rb\nc\t\x0b", 8) + std::string(20, '\n'));
    EXPECT_EQ(response.headerField("V"), " a b c\t\x0b" + std::string(20, ' '));
}

// Names answers carry and names of the same length that differ by a byte or by case: each is sent
// as first set, and found and replaced whatever its case.
TEST(HTTPMessageTest, FieldNamesAreSentAsFirstSpelled) {
    const char* names[] = {"Date",
                           "Datf",
                           "Upgrade",
                           "Connection",
                           "connection",
                           "Content-Type",
                           "Content-Typf",
                           "Accept-Ranges",
                           "Content-Range",
                           "Content-Rangf",
                           "Content-Length",
                           "CONTENT-LENGTH",
                           "WWW-Authenticate",
                           "Transfer-Encoding",
                           "Content-Disposition",
                           "X-Content-Type-Options",
                           "Content-Security-Policy",
                           "Content-Security-Polica"};
    for (const char* name : names) {
        HTTPMessage response(200, std::nullopt, "HTTP/1.1");
        response.setHeaderField(name, "1");
        std::string other = name;
        for (char& c : other)
            if (std::isalpha(static_cast<unsigned char>(c)))
                c = static_cast<char>(c ^ 0x20);
        response.setHeaderField(other, "2");
        EXPECT_EQ(text(response.messageData()), "HTTP/1.1 200 OK\r\n" + std::string(name) + ": 2\r\n\r\n")
            << name;
    }
}

// Names, values, reasons and request lines of every length from none to past two words serialise
// byte for byte.
TEST(HTTPMessageTest, PartsOfEveryLengthSerialiseExactly) {
    std::string letters;
    for (int i = 0; i < 40; ++i)
        letters += static_cast<char>('a' + i % 26);
    for (std::size_t size = 0; size <= letters.size(); ++size) {
        const std::string part = letters.substr(letters.size() - size);
        HTTPMessage response(200, part, "HTTP/1.1");
        response.setHeaderField("N" + part, part);
        response.setHeaderField("X", "y");
        EXPECT_EQ(text(response.messageData()),
                  "HTTP/1.1 200 " + part + "\r\nN" + part + ": " + part + "\r\nX: y\r\n\r\n")
            << size;
        HTTPMessage request("GET", "/" + part, "HTTP/1.0");
        EXPECT_EQ(text(request.messageData()), "GET /" + part + " HTTP/1.0\r\n\r\n") << size;
    }
}

// Names of every length, long ones too, are found without case among names of other lengths, in
// parsed requests and in answers, and names not there are not found.
TEST(HTTPMessageTest, NamesOfEveryLengthAreFound) {
    const auto nameOf = [](std::size_t size, char letter) { return std::string(size, letter); };
    const std::size_t sizes[] = {1, 2, 3, 63, 64, 65, 66, 67, 128, 200};
    for (const std::size_t size : sizes) {
        HTTPMessage request;
        ASSERT_TRUE(request.appendData("GET / HTTP/1.1\r\n" + nameOf(size, 'a') + ": 1\r\n" + nameOf(3, 'b') +
                                       ": 2\r\n\r\n"));
        HTTPMessage response(200, std::nullopt, "HTTP/1.1");
        response.setHeaderField(nameOf(size, 'a'), "1");
        response.setHeaderField(nameOf(3, 'b'), "2");
        for (const HTTPMessage* message : {&request, &response}) {
            EXPECT_EQ(message->headerField(nameOf(size, 'A')), "1") << size;
            EXPECT_EQ(message->headerField(nameOf(3, 'B')), "2") << size;
            EXPECT_EQ(message->headerField(nameOf(size, 'c')), std::nullopt) << size;
            EXPECT_EQ(message->headerField(nameOf(size + 64, 'a')), std::nullopt) << size;
            EXPECT_EQ(message->headerField(nameOf(67, 'b')), std::nullopt) << size;
            EXPECT_EQ(message->headerFieldCount(nameOf(size, 'a')), 1u) << size;
        }
        request.clearRequest();
        EXPECT_EQ(request.headerField(nameOf(size, 'a')), std::nullopt) << size;
        ASSERT_TRUE(request.appendData("GET / HTTP/1.1\r\n" + nameOf(size, 'x') + ": 3\r\n\r\n"));
        EXPECT_EQ(request.headerField(nameOf(size, 'X')), "3") << size;
    }
}

// One head reused for answer after answer, as a connection's is: each answer, whatever fields the
// one before had (more, fewer, others, the same in another order or with longer values), reads and
// serialises exactly as a fresh message with the same fields, and nothing of an earlier answer is
// found in it. The same whether names are given as text or as the program's one copy of them.
TEST(HTTPMessageTest, AResetHeadIsAFreshAnswer) {
    using Fields = std::vector<std::pair<std::string, std::string>>;
    const struct {
        int status;
        Fields fields;
    } answers[] = {
        {200, {{"Content-Length", "4096"}, {"Date", "Tue, 15 Dec 2026 05:42:20 GMT"}, {"X-Own", "a"}}},
        {200, {{"Content-Length", "10"}, {"Date", "Tue, 15 Dec 2026 05:42:21 GMT"}, {"X-Own", "b"}}},
        {404, {}},
        {206, {{"Content-Range", "bytes 0-9/4096"}, {"x-own", "a much longer value than before"}}},
        {200, {{"Date", "d"}, {"Content-Length", "0"}, {"DATE", "e"}, {"Other-Own", "b"}, {"A", "c\r\nd"}}},
        {200, {{"Content-Length", "1"}, {"Content-Length", "2"}, {"Date", "f"}, {"Accept-Ranges", "bytes"}}},
        {416, {{"Content-Length", "0"}}},
    };
    const auto byName = [](const std::string& name) -> std::string_view {
        for (const std::string_view known :
             {std::string_view(HTTPMessage::Name::contentLength), std::string_view(HTTPMessage::Name::date),
              std::string_view(HTTPMessage::Name::contentRange),
              std::string_view(HTTPMessage::Name::acceptRanges)})
            if (known == name)
                return known;
        return name;
    };
    for (const bool nameObjects : {false, true}) {
        HTTPMessage reused;
        for (const auto& answer : answers) {
            reused.resetResponse(answer.status);
            HTTPMessage fresh(answer.status, std::nullopt, "HTTP/1.1");
            for (const auto& [name, value] : answer.fields) {
                fresh.setHeaderField(name, value);
                const std::string_view given = nameObjects ? byName(name) : std::string_view(name);
                if (value.find('\r') != std::string::npos)
                    reused.setHeaderField(given, value);
                else
                    reused.setCleanHeaderField(given, value);
            }
            const std::string expected = text(fresh.messageData());
            EXPECT_EQ(text(reused.messageData()), expected) << nameObjects << " " << answer.status;
            EXPECT_EQ(reused.messageSize(), expected.size()) << nameObjects << " " << answer.status;
            EXPECT_EQ(reused.allHeaderFields(), fresh.allHeaderFields())
                << nameObjects << " " << answer.status;
            EXPECT_FALSE(reused.isRequest());
            for (const char* name :
                 {"Content-Length", "Date", "X-Own", "Content-Range", "Other-Own", "A", "Accept-Ranges"})
                EXPECT_EQ(reused.headerField(name), fresh.headerField(name))
                    << nameObjects << " " << answer.status << " " << name;
        }
        // Made a request again, it parses from nothing.
        reused.clearRequest();
        ASSERT_TRUE(reused.appendData("GET /x HTTP/1.1\r\nHost: h\r\n\r\n"));
        EXPECT_EQ(reused.allHeaderFields(), (std::map<std::string, std::string>{{"Host", "h"}}));
        EXPECT_EQ(text(reused.messageData()), "GET /x HTTP/1.1\r\nHost: h\r\n\r\n");
    }
    // An answer made with its own reason and version, reset to the same status, takes the standard
    // ones.
    HTTPMessage custom(200, std::string("Fine"), "HTTP/1.0");
    custom.resetResponse(200);
    EXPECT_EQ(text(custom.messageData()), "HTTP/1.1 200 OK\r\n\r\n");
}
