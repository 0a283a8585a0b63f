/*
 * Checks that ApplicationHome::use builds its folders under a chosen root with owner-only
 * permissions and reports paths under that root, and that it refuses a root where a regular file
 * stands in place of a folder. Each test works in a root named after the process id, which it
 * clears before and after.
 */
#include "platform/foundation/ApplicationHome.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using vx::platform::foundation::ApplicationHome;

TEST(ApplicationHome, CreatesPrivateLayout) {
    fs::path root = fs::temp_directory_path() / ("vx-home-" + std::to_string(::getpid()));
    // Clearing first stops a leftover from an earlier run with the same process id from passing
    // the checks.
    fs::remove_all(root);
    ASSERT_TRUE(ApplicationHome::use(root));
    for (const char* sub :
         {"Documents", "Library/Preferences", "Library/Application Support", "Library/Caches", "tmp"}) {
        struct stat st {};
        // lstat does not follow links, so a symbolic link in place of a folder fails the S_ISDIR
        // check.
        ASSERT_EQ(::lstat((root / sub).c_str(), &st), 0) << sub;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << sub;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << sub;
    }
    EXPECT_EQ(ApplicationHome::documents(), root / "Documents");
    // Only the paths are compared here; AddressBook and Media are not among the folders checked
    // above.
    EXPECT_EQ(ApplicationHome::addressBook(), root / "AddressBook");
    EXPECT_EQ(ApplicationHome::media(), root / "Media");
    fs::remove_all(root);
}

TEST(ApplicationHome, RefusesFileInPlaceOfFolder) {
    fs::path root = fs::temp_directory_path() / ("vx-home-bad-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    {
        std::FILE* f = std::fopen((root / "Documents").c_str(), "w");
        std::fclose(f);
    }
    std::string error;
    EXPECT_FALSE(ApplicationHome::use(root, &error));
    EXPECT_NE(error.find("not a folder"), std::string::npos);
    fs::remove_all(root);
}
