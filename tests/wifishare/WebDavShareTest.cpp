/*
 * Starts a WebDavShare on loopback over a temporary home and sends HTTP GETs through the shared
 * test client. The documents folder holds an open file, a System folder, a password-protected
 * folder with nested files and a password-protected file. Only a.txt must come back with status
 * 200 and its text, while every other target answers 404. That includes a percent-encoded System
 * path and a parent-directory path. Stopping the server must clear isRunning.
 */
#include "ShareTestClient.hpp"

#include "common/FileManagerUtil.hpp"
#include "support/TempHome.hpp"
#include "wifishare/WebDavShare.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vx {
namespace {

namespace fs = std::filesystem;

// Parent folders are created first so nested targets such as Locked/deeper/more.txt can be
// written.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(WebDavShareTest, ServesDocumentsButNotTheSystemFolderOrLockedItems) {
    tests::TempHome home;
    write(home.documents() / "a.txt", "open");
    write(home.documents() / "System/secret.txt", "private");
    write(home.documents() / "Locked/inside.txt", "guarded");
    write(home.documents() / "Locked/deeper/more.txt", "guarded");
    write(home.documents() / "lockedfile.txt", "guarded");
    ASSERT_TRUE(FileManagerUtil::saveFilePassword((home.documents() / "Locked").string(), "pw"));
    ASSERT_TRUE(FileManagerUtil::saveFilePassword((home.documents() / "lockedfile.txt").string(), "pw"));

    // The actual listening port is read back through share.port() for each request.
    WebDavShare share(nullptr, 0, std::string("127.0.0.1"));
    ASSERT_TRUE(share.isRunning());

    const auto open = tests::shareRequest(share.port(), "GET", "/a.txt");
    EXPECT_EQ(open.status, 200);
    EXPECT_EQ(open.body, "open");
    for (const char* target : {"/System/secret.txt", "/Locked/inside.txt", "/Locked/deeper/more.txt",
                               "/lockedfile.txt", "/%53ystem/secret.txt", "/../Library/Preferences"})
        EXPECT_EQ(tests::shareRequest(share.port(), "GET", target).status, 404) << target;

    share.stopHttpServer();
    EXPECT_FALSE(share.isRunning());
}

} // namespace
} // namespace vx
