#include "common/FileOpertion.hpp"
#include "shell/LoginPasswordUtil.hpp"
#include "support/TempHome.hpp"
#include "wifishare/WiFiShare.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

// The share's page in a real browser against a share started here on loopback; the browser side
// is a Playwright script (share_browser.js) that checks what a person sees and what lands on disk.
namespace vx {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChromium = "/usr/bin/chromium";

class ShareBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kChromium, X_OK) != 0)
            GTEST_SKIP() << "no Chromium at " << kChromium;
        ASSERT_TRUE(fs::exists(fs::path(VX_SOURCE_DIR) / "node_modules/playwright-core"))
            << "playwright-core is missing: run scripts/setup";
        const fs::path docs = home.documents();
        fs::create_directories(docs / "docs");
        std::ofstream(docs / "hello.txt") << "hello";
        std::ofstream(docs / "docs" / "inner.txt") << "inner";
        // Enough to zip for a while, so that the page shows progress.
        std::mt19937 random(7);
        // 24 << 20 bytes is 24 MiB; the fixed seed above gives the same bytes on each run.
        std::string bulk(24 << 20, '\0');
        for (auto& c : bulk)
            c = static_cast<char>(random());
        std::ofstream(docs / "docs" / "bulk.bin", std::ios::binary) << bulk;
        FileOpertion::getTempDirectory(); // makes the working folder, which must stay hidden
        // A folder outside the documents, for the script's own files.
        scratch = home.root() / "scratch";
        fs::create_directories(scratch);
    }

    int runScenario(const std::string& scenario) {
        // The share lives only for this call, so each scenario starts on a fresh server and port.
        WiFiShare share(nullptr, 0, std::string("127.0.0.1"), false);
        EXPECT_TRUE(share.isRunning());
        const std::string base = "http://127.0.0.1:" + std::to_string(share.port());
        // Paths are single-quoted for the shell, and 2>&1 folds the script's errors into the
        // captured output.
        const std::string command = "node '" VX_SOURCE_DIR "/tests/e2e/share/share_browser.js' " + scenario +
                                    " " + base + " '" + home.documents().string() + "' '" + scratch.string() +
                                    "' 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return -1;
        std::array<char, 4096> chunk;
        std::string output;
        // Reads until end of file, which comes when the script exits.
        while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
            output.append(chunk.data(), n);
        const int status = ::pclose(pipe);
        // Echoed so the script's output appears in the test log whether the scenario passes or
        // not.
        std::cout << output;
        // A script ended by a signal counts as -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    tests::TempHome home;
    fs::path scratch;
};

TEST_F(ShareBrowserTest, ManagesFilesInTheBrowser) {
    EXPECT_EQ(runScenario("manage"), 0);
}

TEST_F(ShareBrowserTest, MistakesAreSaidInWordsAndDialogsResolveOnce) {
    EXPECT_EQ(runScenario("errors"), 0);
}

TEST_F(ShareBrowserTest, FoldersComeFirstInNaturalOrderAndHeadersSort) {
    EXPECT_EQ(runScenario("order"), 0);
}

TEST_F(ShareBrowserTest, DroppedFoldersGoUpWithTheirSubFolders) {
    EXPECT_EQ(runScenario("folders"), 0);
}

TEST_F(ShareBrowserTest, EveryTextHasContrastInEveryState) {
    // An empty folder, so the contrast scenario also meets one.
    std::filesystem::create_directories(home.documents() / "empty");
    EXPECT_EQ(runScenario("contrast"), 0);
}

TEST_F(ShareBrowserTest, UploadsThroughThePageArriveByteForByte) {
    EXPECT_EQ(runScenario("bytes"), 0);
}

TEST_F(ShareBrowserTest, PasswordProtectedRootAsksForItsPassword) {
    // The saved password holds non-ASCII UTF-8 bytes.
    LoginPasswordUtil::saveWifiPassword("s3cret \xC3\xA9");
    EXPECT_EQ(runScenario("password"), 0);
}

} // namespace
} // namespace vx
