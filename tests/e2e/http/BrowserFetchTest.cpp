#include "webserver/core/HTTPServer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// A real browser loads a page, its script and its style sheet from a server started here.
namespace {

namespace fs = std::filesystem;

constexpr const char* chromium = "/usr/bin/chromium";

// Reads the whole standard output of a shell command in 4096-byte chunks. fread returns 0 at end
// or on error, which ends the loop. If popen fails, the result is an empty string, and the test's
// find calls then fail.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    std::array<char, 4096> chunk;
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
        output.append(chunk.data(), n);
    ::pclose(pipe);
    return output;
}

class BrowserFetchTest : public ::testing::Test {
protected:
    // The process id in the name keeps concurrent runs of the test binary apart; the web root and
    // the browser profile both sit below it, so remove_all clears everything.
    fs::path base = fs::temp_directory_path() / ("vx-e2e-http-" + std::to_string(::getpid()));
    fs::path root = base / "www";
    std::shared_ptr<vx::HTTPServer> server;

    void SetUp() override {
        // GTEST_SKIP leaves SetUp early, so server stays null, and TearDown checks it before
        // stopping.
        if (::access(chromium, X_OK) != 0)
            GTEST_SKIP() << "no Chromium at " << chromium;
        fs::create_directories(root / "js");
        fs::create_directories(base / "profile");
        std::ofstream(root / "index.html")
            << "<!DOCTYPE html><html><head><title>Share</title><link rel=\"stylesheet\" href=\"style.css\">"
               "<script src=\"js/app.js\"></script></head>"
               "<body><p id=\"static\">Served by Vantorilex</p><p id=\"dynamic\"></p></body></html>";
        std::ofstream(root / "js" / "app.js")
            << "document.addEventListener('DOMContentLoaded', function () {"
               "  var color = getComputedStyle(document.getElementById('static')).color;"
               "  document.getElementById('dynamic').textContent = 'script ran, color ' + color;"
               "});";
        // The colour rgb(1, 2, 3) can only come from this sheet, so the script's report proves the
        // sheet was loaded.
        std::ofstream(root / "style.css") << "#static { color: rgb(1, 2, 3); }";
        server = vx::HTTPServer::create();
        server->setDocumentRoot(root.string());
        server->setInterface("127.0.0.1");
        ASSERT_TRUE(server->start());
    }

    void TearDown() override {
        if (server)
            server->stop();
        fs::remove_all(base);
    }
};

} // namespace

TEST_F(BrowserFetchTest, HeadlessChromiumRendersTheStaticPage) {
    const std::string url = "http://127.0.0.1:" + std::to_string(server->listeningPort()) + "/index.html";
    // stderr is discarded so that only the DOM is captured, and the private profile folder keeps
    // Chromium off the user's own profile.
    const std::string dom = run(
        std::string(chromium) +
        " --headless --no-sandbox --disable-gpu --disable-background-networking --disable-component-update"
        " --disable-sync --no-first-run --user-data-dir=" +
        (base / "profile").string() + " --dump-dom " + url + " 2>/dev/null");
    EXPECT_NE(dom.find("<p id=\"static\">Served by Vantorilex</p>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("script ran, color rgb(1, 2, 3)"), std::string::npos)
        << "the script and the style sheet came from the server too\n"
        << dom;
}
