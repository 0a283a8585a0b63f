#pragma once

#include "HTTPTestClient.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vx::test {

// One request as sent and the one answer it must get, to the byte.
struct ExpectedAnswer {
    using Fields = std::vector<std::pair<std::string, std::string>>;

    std::string request;
    bool head = false;
    int status = 200;
    std::string reason = "OK";
    // Every field but Date (which must come once), in any order.
    Fields fields;
    std::string body;

    // The request's line, for messages.
    std::string what() const { return request.substr(0, std::min<std::size_t>(request.find("\r\n"), 160)); }
};

// Whether `got` is exactly the answer `want` describes; each difference is reported as a failure.
inline bool isExpectedAnswer(const std::optional<HTTPTestClient::Response>& got, const ExpectedAnswer& want,
                             const std::string& context) {
    const std::string what = context + ", " + want.what();
    if (!got) {
        ADD_FAILURE() << what << ": no answer";
        return false;
    }
    const std::string statusLine = "HTTP/1.1 " + std::to_string(want.status) + " " + want.reason;
    ExpectedAnswer::Fields fields, wanted = want.fields;
    int dates = 0;
    for (const auto& field : got->fieldLines)
        if (field.first == "Date")
            ++dates;
        else
            fields.push_back(field);
    std::sort(fields.begin(), fields.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(got->statusLine, statusLine) << what;
    EXPECT_EQ(dates, 1) << what;
    EXPECT_EQ(fields, wanted) << what;
    const bool sameBody = got->body == want.body;
    if (!sameBody) {
        const auto at = std::mismatch(got->body.begin(), got->body.end(), want.body.begin(), want.body.end());
        ADD_FAILURE() << what << ": " << got->body.size() << " body bytes instead of " << want.body.size()
                      << ", first difference at byte " << (at.first - got->body.begin()) << "; it begins "
                      << testing::PrintToString(got->body.substr(0, 120));
    }
    return got->statusLine == statusLine && dates == 1 && fields == wanted && sameBody;
}

} // namespace vx::test
