#include "ads/ADN_JSON.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vx {
namespace {

using platform::foundation::Error;
using platform::foundation::Value;

// The reader itself is the foundation's (tested there); what the ad code adds is its own error
// domain, on every error of a chain, and settings that reach the reader it wraps.
TEST(ADN_JSON, ReportsInTheAdCodesDomainAndPassesItsSettingsOn) {
    ADN_JSON json;
    Error error;
    EXPECT_FALSE(json.objectWithString("[[1,]]", &error));
    EXPECT_EQ(error.domain, "ADN_JSONErrorDomain");
    EXPECT_EQ(error.code, ADN_JSON::EPARSE);
    const auto inner = ADN_JSON::underlyingError(error);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->domain, "ADN_JSONErrorDomain");
    EXPECT_EQ(inner->code, ADN_JSON::ETRAILCOMMA);

    EXPECT_FALSE(json.stringWithFragment(Value(std::nan("")), &error));
    EXPECT_EQ(error.domain, "ADN_JSONErrorDomain");
    EXPECT_EQ(error.code, ADN_JSON::EUNSUPPORTED);

    json.setMaxDepth(1);
    EXPECT_EQ(json.maxDepth(), 1u);
    EXPECT_TRUE(json.objectWithString("[1]"));
    EXPECT_FALSE(json.objectWithString("[[1]]", &error));
    EXPECT_EQ(error.domain, "ADN_JSONErrorDomain");

    json.setHumanReadable(true);
    EXPECT_EQ(json.stringWithObject(Value(Value::Array{Value(1)})), "[\n  1\n]");
}

} // namespace
} // namespace vx
