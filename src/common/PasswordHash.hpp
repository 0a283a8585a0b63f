#pragma once

#include <string>
#include <string_view>

namespace vx {

// Salted PBKDF2-HMAC-SHA256 records for passwords kept in the user defaults, so that a copied settings
// file does not give the passwords away. A record is one text:
//   "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"
// Any other non-empty text is a legacy plain value: it still verifies (in constant time) and the
// caller re-hashes it after the first correct answer.
class PasswordHash {
public:
    static constexpr int kIterations = 200000;

    // A new record with a fresh random salt; "" when the system cannot give random bytes.
    static std::string makeRecord(std::string_view password);

    // Whether `password` matches `stored` (a record or a legacy plain value). An empty stored value
    // never matches.
    static bool verify(std::string_view stored, std::string_view password);

    // Whether `value` has the record form (as opposed to a legacy plain value).
    static bool isRecord(std::string_view value);
};

} // namespace vx
