/*
 * Checks that the zip extractors refuse entry names and entry types that would write outside the
 * destination folder or create links and special files, while still extracting the harmless
 * entries. makeHostileZip builds one archive of traversal, absolute, drive-letter and backslash
 * names, symlink and FIFO entries, and one good file. Each extractor must report failure overall,
 * yet leave good/ok.txt and nothing else outside its destination. A table test checks
 * EntryName::safeComponents on its own.
 */
#include "ArchiveTestSupport.hpp"

#include "framework/archive/EntryName.hpp"
#include "framework/archive/ZipHelper.hpp"
#include "framework/archive/ZipUnpacker.hpp"

#include <gmock/gmock.h>

namespace vx::test {
namespace {

class PathSafetyTest : public ArchiveTest {
protected:
    // Everything under the scratch folder except the destination and the inputs.
    std::vector<std::string> strayFiles(const fs::path& destination) {
        // Only the folder entry named outside is skipped, so anything written inside outside/
        // still counts as stray.
        std::vector<std::string> stray;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
             ++it) {
            const auto p = it->path();
            if (p == destination) {
                // Stops descent into the destination so its legitimate content is never listed.
                it.disable_recursion_pending();
                continue;
            }
            if (p.extension() == ".zip" || p.extension() == ".py" || p.filename() == "outside")
                continue;
            stray.push_back(p.string());
        }
        return stray;
    }

    void makeHostileZip() {
        // In the C++ literal "\\\\" becomes "\\" in the Python source, which Python reads as one
        // backslash, so that entry is named a\..\..\x. external_attr carries a Unix mode in its
        // high 16 bits (0o120777 a symlink, 0o010644 a FIFO), and create_system=3 marks the entry
        // as made on Unix so those bits apply; a symlink entry's data is its target.
        ASSERT_EQ(python("import zipfile\n"
                         "z=zipfile.ZipFile('evil.zip','w')\n"
                         "for n in ['../x','/abs','C:/x','c:x','a\\\\..\\\\..\\\\x','ok/../../x','./../x',\n"
                         "          'd/../../../x','..','link/escape.txt']:\n"
                         "    z.writestr(zipfile.ZipInfo(n),'bad')\n"
                         "for n,t in [('sym','/etc/passwd'),('dirsym','..')]:\n"
                         "    i=zipfile.ZipInfo(n); i.create_system=3; i.external_attr=(0o120777<<16)\n"
                         "    z.writestr(i,t)\n"
                         "i=zipfile.ZipInfo('fifo'); i.create_system=3; i.external_attr=(0o010644<<16)\n"
                         "z.writestr(i,'')\n"
                         "z.writestr('good/ok.txt','fine')\n"
                         "z.close()\n"),
                  0);
    }
};

TEST_F(PathSafetyTest, UnsafeNamesAreRefusedByTable) {
    struct Case {
        std::string name;
        bool safe;
    };
    // Dots inside a component, as in "a..b/c..", are expected to pass; "", "./" and a name with an
    // embedded NUL are expected to fail.
    const std::vector<Case> cases = {
        {"../x", false},  {"/abs", false},         {"C:/x", false},
        {"c:x", false},   {"a\\..\\..\\x", false}, {"a/../b", false},
        {"..", false},    {"\\server\\x", false},  {"a/b.txt", true},
        {"./a//b", true}, {"dir/", true},          {"a..b/c..", true},
        {"", false},      {"./", false},           {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EntryName::safeComponents(c.name).has_value(), c.safe) << c.name;
}

TEST_F(PathSafetyTest, ZipUnpackerWritesNothingOutsideAndNoLinks) {
    makeHostileZip();
    // A link planted in the destination beforehand must not be followed either.
    const auto out = root / "dest";
    fs::create_directories(root / "outside");
    fs::create_directories(out);
    // With out/link pointing at outside, the entry link/escape.txt would land in outside if the
    // unpacker followed it.
    fs::create_directory_symlink(root / "outside", out / "link");

    // The overall result is false because of the refused entries, yet the good entry must still be
    // written.
    EXPECT_FALSE(ZipUnpacker::unzipFileAtPath((root / "evil.zip").string(), out.string()));
    EXPECT_EQ(readFile(out / "good/ok.txt"), "fine");
    EXPECT_TRUE(strayFiles(out).empty()) << ::testing::PrintToString(strayFiles(out));
    EXPECT_TRUE(fs::is_empty(root / "outside"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "sym")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "dirsym")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "fifo")));
    // Guards against the "/abs" entry being written at the filesystem root.
    EXPECT_FALSE(fs::exists("/abs"));
}

TEST_F(PathSafetyTest, ZipHelperWritesNothingOutsideAndNoLinks) {
    makeHostileZip();
    const auto out = root / "dest";
    EXPECT_FALSE(UZipUtil::UnZipFile((root / "evil.zip").string(), out.string()));
    EXPECT_EQ(readFile(out / "good/ok.txt"), "fine");
    EXPECT_TRUE(strayFiles(out).empty()) << ::testing::PrintToString(strayFiles(out));
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "sym")));
}

TEST_F(PathSafetyTest, ExistingLinkAtAFileTargetIsReplacedNotFollowed) {
    ASSERT_EQ(python("import zipfile\n"
                     "with zipfile.ZipFile('f.zip','w') as z: z.writestr('victim.txt','new')\n"),
              0);
    writeFile(root / "outside/secret.txt", "keep");
    fs::create_directories(root / "dest");
    // dest/victim.txt starts as a link to the outside file; extraction must replace the link
    // itself and leave the file it points to untouched.
    fs::create_symlink(root / "outside/secret.txt", root / "dest/victim.txt");
    EXPECT_TRUE(ZipUnpacker::unzipFileAtPath((root / "f.zip").string(), (root / "dest").string()));
    EXPECT_EQ(readFile(root / "outside/secret.txt"), "keep");
    EXPECT_FALSE(fs::is_symlink(root / "dest/victim.txt"));
    EXPECT_EQ(readFile(root / "dest/victim.txt"), "new");
}

} // namespace
} // namespace vx::test
