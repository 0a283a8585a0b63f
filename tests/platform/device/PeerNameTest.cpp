/*
 * Tests PeerName's text helpers apart from its file-backed ones. compose builds the shown name
 * from gathered facts, and prettyHostNameIn and severalUsersIn parse file contents passed in as
 * strings. claimInstance, rememberedInstance and rememberInstance work on real files inside a
 * fresh mkdtemp folder that each test deletes at its end.
 */
#include "platform/device/PeerName.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using vx::platform::device::PeerName;

TEST(PeerNameTest, TheNameIsThePrettyHostNameWithTheUserWhereSeveralAndANumberForALaterCopy) {
    struct Case {
        PeerName::Facts facts;
        std::string name;
    };
    // Facts are given in order; a copy number of 1 adds nothing while 2 and 3 are appended, the
    // user's name in parentheses appears only when the fourth field is true, and with both host
    // names empty the name falls back to localhost.
    const std::vector<Case> cases{
        {{"Ann’s Laptop", "vm", "Ann", false, 1}, "Ann’s Laptop"},
        {{"", "vm", "Ann", false, 1}, "vm"},
        {{"Workstation", "vm", "Ann Smith", true, 1}, "Workstation (Ann Smith)"},
        {{"Workstation", "vm", "Ann Smith", true, 2}, "Workstation (Ann Smith) 2"},
        {{"", "vm", "ann", false, 3}, "vm 3"},
        {{"", "", "", true, 1}, "localhost"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PeerName::compose(c.facts), c.name);
}

TEST(PeerNameTest, PrettyHostNameIsReadAsTheShellWouldReadIt) {
    struct Case {
        std::string file;
        std::string pretty;
    };
    // The cases cover double quotes, single quotes that keep inner double quotes, a
    // backslash-escaped space, a commented-out key, an empty value, an empty file, and a last line
    // with no newline.
    const std::vector<Case> cases{
        {"PRETTY_HOSTNAME=\"Ann's Laptop\"\nCHASSIS=laptop\n", "Ann's Laptop"},
        {"CHASSIS=desktop\nPRETTY_HOSTNAME='Büro \"Nord\"'", "Büro \"Nord\""},
        {"PRETTY_HOSTNAME=Plain\\ Name\n", "Plain Name"},
        {"# PRETTY_HOSTNAME=commented\nICON_NAME=computer\n", ""},
        {"PRETTY_HOSTNAME=\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PeerName::prettyHostNameIn(c.file), c.pretty) << c.file;
}

TEST(PeerNameTest, SeveralUsersMeansTwoAccountsOfPeopleThatCanLogIn) {
    const std::string system = "root:x:0:0:root:/root:/bin/bash\n"
                               "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
                               "nobody:x:65534:65534:nobody:/nonexistent:/bin/sh\n";
    const std::string ann = "ann:x:1000:1000:Ann Smith,,,:/home/ann:/bin/bash\n";
    const std::string bob = "bob:x:1001:1001::/home/bob:/usr/bin/zsh\n";
    const std::string service = "backup:x:1002:1002::/var/backups:/usr/sbin/nologin\n";
    // The second argument is the first user's ID; with 1000 only ann and bob together count as
    // several, while backup with its nologin shell, the accounts below 1000, and nobody despite
    // its high ID and /bin/sh do not.
    EXPECT_FALSE(PeerName::severalUsersIn(system, 1000));
    EXPECT_FALSE(PeerName::severalUsersIn(system + ann, 1000));
    EXPECT_FALSE(PeerName::severalUsersIn(system + ann + service, 1000)) << "a service account is no person";
    EXPECT_TRUE(PeerName::severalUsersIn(system + ann + bob, 1000));
    EXPECT_FALSE(PeerName::severalUsersIn(system + ann + bob, 1001)) << "ids below the first user's are the system's";
    // Malformed lines are skipped rather than failing the parse.
    EXPECT_FALSE(PeerName::severalUsersIn("broken line\n:::\n", 1000));
}

// Copies of one user's program take the lowest free number; a number is free again once its holder
// has gone (here: its lock file's descriptor is not held by anyone).
TEST(PeerNameTest, EachCopyClaimsTheLowestFreeNumber) {
    // mkdtemp replaces the XXXXXX in the buffer itself, so pattern holds the real folder path once
    // it succeeds.
    std::string pattern = (std::filesystem::temp_directory_path() / "vx-peer-name-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    EXPECT_EQ(PeerName::claimInstance(folder / "locks"), 1);
    EXPECT_EQ(PeerName::claimInstance(folder / "locks"), 2) << "the first lock is held";
    EXPECT_EQ(PeerName::claimInstance(folder / "locks"), 3);
    std::ofstream(folder / "file") << "a file";
    EXPECT_EQ(PeerName::claimInstance(folder / "locks", 7), 7) << "a free number asked for";
    // 1, 2 and 3 are held and 7 was just taken, so asking for the held 2 yields 4, the lowest free
    // number.
    EXPECT_EQ(PeerName::claimInstance(folder / "locks", 2), 4) << "a number held";
    EXPECT_EQ(PeerName::claimInstance(folder / "file" / "locks"), 1) << "a folder that cannot be made";
    std::filesystem::remove_all(folder);
}

// A device's home keeps its copy number; what is not a number there counts as none, and nothing is
// kept where the home's folder is missing.
TEST(PeerNameTest, TheHomeKeepsTheCopyNumber) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vx-peer-name-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    const auto file = folder / "PeerCopyNumber";
    EXPECT_EQ(PeerName::rememberedInstance(file), 0);
    PeerName::rememberInstance(file, 3);
    EXPECT_EQ(PeerName::rememberedInstance(file), 3);
    PeerName::rememberInstance(file, 12);
    EXPECT_EQ(PeerName::rememberedInstance(file), 12);
    // Only a plain number reads back: empty text, letters, a negative, two numbers and 123 all
    // give 0, while 3 and 12 round-trip above.
    for (const char* text : {"", "x", "-1", "123", "4 5"}) {
        std::ofstream(file, std::ios::trunc) << text;
        EXPECT_EQ(PeerName::rememberedInstance(file), 0) << text;
    }
    // rememberInstance creates no missing folders.
    PeerName::rememberInstance(folder / "missing" / "PeerCopyNumber", 2);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    std::filesystem::remove_all(folder);
}
