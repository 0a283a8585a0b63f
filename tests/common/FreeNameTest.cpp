#include "common/FreeName.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vx {
namespace {

// One rule for every place an item lands: the name itself, then "name 2.ext", ...; folders and
// names whose only dot leads are numbered at their end; a numbered name never passes 255 bytes.
TEST(FreeName, NumbersTheStemAndFitsTheFileSystem) {
    const std::string longStem(250, 'x');
    // 248 ASCII bytes and a two-byte "é": cut before it, never through it.
    const std::string accented = std::string(248, 'y') + "\xC3\xA9";
    // A 255-byte name whose extension fills it: the number leaves room only by cutting the extension.
    const std::string longExtension(253, 'e');
    const std::string euroExtension = std::string(250, 'e') + "\xE2\x82\xAC";
    struct Case {
        std::string name;
        bool folder;
        std::set<std::string> taken;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"report.txt", false, {}, "report.txt"},
        {"report.txt", false, {"report.txt", "report 2.txt"}, "report 3.txt"},
        {"archive.tar.gz", false, {"archive.tar.gz"}, "archive.tar 2.gz"},
        {".bashrc", false, {".bashrc"}, ".bashrc 2"},
        {"trailing.", false, {"trailing."}, "trailing. 2"},
        {"photos.2024", true, {"photos.2024"}, "photos.2024 2"},
        {longStem + ".txt", false, {longStem + ".txt"}, std::string(249, 'x') + " 2.txt"},
        {accented + ".bin", false, {accented + ".bin"}, std::string(248, 'y') + " 2.bin"},
        {"a." + longExtension, false, {"a." + longExtension}, "a 2." + std::string(251, 'e')},
        {"\xC3\xA9." + longExtension.substr(1),
         false,
         {"\xC3\xA9." + longExtension.substr(1)},
         "\xC3\xA9 2." + std::string(250, 'e')},
        {"a." + euroExtension, false, {"a." + euroExtension}, "a 2." + std::string(250, 'e')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto taken = [&c](const std::string& name) { return c.taken.contains(name); };
        const std::string free = c.folder ? freeFolderName(c.name, taken) : freeFileName(c.name, taken);
        EXPECT_EQ(free, c.expected);
        EXPECT_LE(free.size(), 255u);
    }
}

// A name made from another (an archive named after a folder of 255 bytes) fits before it is numbered.
TEST(FreeName, ANameMadeTooLongIsCutBeforeItIsNumbered) {
    const std::string folder(255, 'f');
    std::set<std::string> taken;
    const auto isTaken = [&taken](const std::string& name) { return taken.contains(name); };
    EXPECT_EQ(freeName(folder, "zip", isTaken), std::string(251, 'f') + ".zip");
    taken.insert(std::string(251, 'f') + ".zip");
    EXPECT_EQ(freeName(folder, "zip", isTaken), std::string(249, 'f') + " 2.zip");
}

} // namespace
} // namespace vx
