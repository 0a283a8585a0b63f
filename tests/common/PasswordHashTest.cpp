/*
 * Checks the stored password value in its two forms: a salted record made by makeRecord and
 * starting with "pbkdf2-sha256$", and a legacy plain value kept as text. verify accepts only the
 * exact password for either form. isRecord decides which form applies, so a damaged record is
 * treated as a plain value and compared as text instead of being parsed.
 */
#include "common/PasswordHash.hpp"

#include <gtest/gtest.h>

using vx::PasswordHash;

TEST(PasswordHash, RecordVerifiesOnlyItsPassword) {
    std::string record = PasswordHash::makeRecord("s3cret");
    ASSERT_TRUE(PasswordHash::isRecord(record));
    // The record must not contain the password in clear text.
    EXPECT_EQ(record.find("s3cret"), std::string::npos);
    EXPECT_TRUE(PasswordHash::verify(record, "s3cret"));
    // A changed last character, an empty string and a trailing space must each fail.
    EXPECT_FALSE(PasswordHash::verify(record, "s3cres"));
    EXPECT_FALSE(PasswordHash::verify(record, ""));
    EXPECT_FALSE(PasswordHash::verify(record, "s3cret "));
    // Salted: the same password gives a different record each time.
    EXPECT_NE(record, PasswordHash::makeRecord("s3cret"));
    // Non-ASCII passwords are bytes like any other.
    EXPECT_TRUE(PasswordHash::verify(PasswordHash::makeRecord("密码ü"), "密码ü"));
}

TEST(PasswordHash, LegacyPlainValuesStillVerify) {
    EXPECT_FALSE(PasswordHash::isRecord("1234"));
    EXPECT_TRUE(PasswordHash::verify("1234", "1234"));
    EXPECT_FALSE(PasswordHash::verify("1234", "123"));
    EXPECT_FALSE(PasswordHash::verify("1234", "12345"));
    // An empty stored value never verifies, not even against an empty password.
    EXPECT_FALSE(PasswordHash::verify("", ""));
}

TEST(PasswordHash, DamagedRecordsAreNotRecords) {
    std::string record = PasswordHash::makeRecord("pw");
    std::string shortHash = record.substr(0, record.size() - 2);
    std::string badHex = record;
    badHex.back() = 'z';
    // The search for '$' starts at 14, just past the 14-character prefix, so it finds the '$'
    // after the round count; the rest of the record is kept and only the count is swapped.
    std::string zeroRounds = "pbkdf2-sha256$0$" + record.substr(record.find('$', 14) + 1);
    // A count this large must be refused as a record rather than run.
    std::string hugeRounds = "pbkdf2-sha256$999999999$" + record.substr(record.find('$', 14) + 1);
    for (const std::string& bad : {shortHash, badHex, zeroRounds, hugeRounds, std::string("pbkdf2-sha256$"),
                                   std::string("pbkdf2-sha256$10$$")}) {
        EXPECT_FALSE(PasswordHash::isRecord(bad)) << bad;
        // A damaged record is compared as a plain value, so only its exact text would match.
        EXPECT_FALSE(PasswordHash::verify(bad, "pw")) << bad;
    }
}
