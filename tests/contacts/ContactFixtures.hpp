/*
 * Shared fixtures for the contact tests. ScopedEnv swaps an environment variable and restores it
 * when the scope ends, and utc builds an instant from calendar fields. PersonBuilder fills one
 * fresh person record through chained setters that mark the test failed when a value is refused.
 * ContactsTest sets TZ and LANG before it creates its TempHome: members are built in declaration
 * order and destroyed in reverse, so the home exists only while both variables are in effect.
 */
#pragma once
// People built value by value for the contact tests, and a private home with its own time zone.

#include "contacts/ABContact.hpp"
#include "platform/graphics/Image.hpp"

#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vx::tests {

using Value = platform::foundation::Value;
namespace abp = platform::addressbook::property;
namespace abl = platform::addressbook::label;

// Sets an environment variable for one scope (TZ is re-read by the C library and by new formatters).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string because later setenv calls may change what
        // getenv's pointer shows.
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value, 1);
        ::tzset();
    }
    // Restores the saved value, or unsets a variable that was absent. tzset then makes C time
    // functions see the restored zone.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
        ::tzset();
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the fixtures pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// UTC instant of a calendar day and time.
inline Value::Date utc(int y, unsigned m, unsigned d, int hour = 0, int minute = 0) {
    using namespace std::chrono;
    // For example, utc(1990, 5, 12) is midnight of 12 May 1990 in UTC, whatever TZ holds.
    return sys_days{year{y} / month{m} / day{d}} + hours{hour} + minutes{minute};
}

class PersonBuilder {
public:
    PersonBuilder() : record_(platform::addressbook::Record::createPerson()) {}
    PersonBuilder& text(platform::addressbook::PropertyID p, std::string v) {
        // EXPECT rather than ASSERT, so the chain can go on returning *this while a refused value
        // still fails the test.
        EXPECT_TRUE(record_->setValue(p, Value(std::move(v))));
        return *this;
    }
    PersonBuilder& date(platform::addressbook::PropertyID p, Value::Date v) {
        EXPECT_TRUE(record_->setValue(p, Value(v)));
        return *this;
    }
    PersonBuilder& multi(platform::addressbook::PropertyID p, Value v, std::optional<std::string> label) {
        // Reuses the record's existing multi-value, so repeated phone() calls append. Otherwise it
        // starts an empty one of the property's type.
        auto m = record_->multiValue(p).value_or(
            platform::addressbook::MultiValue(platform::addressbook::propertyTypeOf(p)));
        m.add(std::move(v), std::move(label));
        EXPECT_TRUE(record_->setMultiValue(p, m));
        return *this;
    }
    PersonBuilder& phone(std::string v, std::optional<std::string> label) {
        return multi(abp::Phone, Value(std::move(v)), std::move(label));
    }
    PersonBuilder& email(std::string v, std::optional<std::string> label) {
        return multi(abp::Email, Value(std::move(v)), std::move(label));
    }
    PersonBuilder& url(std::string v, std::optional<std::string> label) {
        return multi(abp::URL, Value(std::move(v)), std::move(label));
    }
    PersonBuilder& address(Value::Dictionary v, std::optional<std::string> label) {
        return multi(abp::Address, Value(std::move(v)), std::move(label));
    }
    PersonBuilder& im(std::string service, std::string user, std::optional<std::string> label) {
        // Instant-message entries are dictionaries holding "service" and "username".
        return multi(abp::InstantMessage,
                     Value(Value::Dictionary{{"service", Value(std::move(service))},
                                             {"username", Value(std::move(user))}}),
                     std::move(label));
    }
    PersonBuilder& anniversary(Value::Date v, std::optional<std::string> label) {
        return multi(abp::Date, Value(v), std::move(label));
    }
    PersonBuilder& picture(int width, int height) {
        // 3 bytes per pixel: picture(2, 2) makes 12 bytes, which are PNG-encoded before storing.
        std::vector<std::uint8_t> pixels(std::size_t(width) * height * 3, 0x40);
        EXPECT_TRUE(record_->setImageData(
            platform::graphics::Image::fromPixels(width, height, pixels, false)->encodePNG()));
        return *this;
    }
    // Hands out the same shared record, so later builder calls still change what the caller holds.
    platform::addressbook::RecordRef build() const { return record_; }
    operator platform::addressbook::RecordRef() const { return record_; }

private:
    platform::addressbook::RecordRef record_;
};

inline PersonBuilder annLee() {
    return PersonBuilder().text(abp::FirstName, "Ann").text(abp::LastName, "Lee");
}

// A private application home in a fixed time zone (two hours ahead of UTC, no daylight saving).
class ContactsTest : public ::testing::Test {
protected:
    ScopedEnv tz{"TZ", "Etc/GMT-2"};
    ScopedEnv lang{"LANG", "en_US.UTF-8"};
    // Declared after the two ScopedEnv members, so it is built while TZ and LANG are set and
    // destroyed before they are restored.
    TempHome home;
};

} // namespace vx::tests
