/*
 * Converts doubles to and from text through std::to_chars and std::from_chars, which never consult
 * the locale. ClassicNumbers switches only the calling thread to the C numeric locale, for code
 * that still uses the C functions.
 */
#include "platform/foundation/NumberText.hpp"

#include <charconv>

namespace vx::platform::foundation {

namespace {

std::string_view numberStart(std::string_view text) {
    // Skips the white space isspace takes in the C locale. A "+" is dropped only when something
    // other than "-" follows, since from_chars takes no "+" and "+-1" must stay invalid.
    while (!text.empty() && (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r')))
        text.remove_prefix(1);
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    return text;
}

} // namespace

std::string fixedText(double value, int decimals) {
    char text[400]; // room for the largest double in fixed notation
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string();
}

std::string generalText(double value, int precision) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string();
}

std::optional<double> parseNumber(std::string_view text) {
    text = numberStart(text);
    double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // Fails unless from_chars consumed every byte: "1.5x" and an empty text both give nullopt.
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

ClassicNumbers::ClassicNumbers() {
    // Made once per process and kept. uselocale answers the thread's previous locale, which the
    // destructor restores. If newlocale fails, nothing changes.
    static const locale_t classic = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    if (classic)
        previous_ = uselocale(classic);
}

ClassicNumbers::~ClassicNumbers() {
    if (previous_)
        uselocale(previous_);
}

double leadingNumber(std::string_view text) {
    text = numberStart(text);
    double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() ? value : 0;
}

} // namespace vx::platform::foundation
