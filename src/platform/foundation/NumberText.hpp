#pragma once

#include <locale.h>
#include <optional>
#include <string>
#include <string_view>

namespace vx::platform::foundation {

// Numbers as text for files, scripts, URLs and protocols: always with a "." whatever the user's
// locale. GTK takes that locale at start, and printf and strtod follow it ("1,500000" in German).

// As "%.*f" writes it in the C locale.
std::string fixedText(double value, int decimals);
// As "%.*g" writes it in the C locale.
std::string generalText(double value, int precision);
// The whole text as a number, leading white space and a "+" allowed; nothing when any of it is not.
std::optional<double> parseNumber(std::string_view text);
// The number at the start of the text, as strtod reads it in the C locale ("4.2.1" is 4.2); 0 when
// there is none.
double leadingNumber(std::string_view text);

// For libraries that read or write numbers through the C functions: for its lifetime, the calling
// thread uses the C locale (the rest of the process keeps the user's).
class ClassicNumbers {
public:
    ClassicNumbers();
    ~ClassicNumbers();
    ClassicNumbers(const ClassicNumbers&) = delete;
    ClassicNumbers& operator=(const ClassicNumbers&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

} // namespace vx::platform::foundation
