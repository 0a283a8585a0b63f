/*
 * Redirects standard error to a temporary file named after the process id, registers an
 * application logger with the HSLog hub, and checks which server messages reach that file at each
 * platform log level. SetUp empties the hub and swaps the descriptor, and TearDown restores both
 * the descriptor and the saved level. written flushes the hub and returns only the text added
 * since its previous call.
 */
#include "webserver/logging/HSApplicationLogger.hpp"

#include "webserver/logging/HSLog.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace vx {
namespace {

namespace fs = std::filesystem;
using platform::foundation::LogLevel;

// The application log writes to standard error: point it at a file for the test's length.
class HSApplicationLoggerTest : public ::testing::Test {
protected:
    fs::path file = fs::temp_directory_path() / ("vx-applog-" + std::to_string(::getpid()));
    int savedStderr = -1;
    LogLevel savedLevel = platform::foundation::logLevel();
    std::shared_ptr<HSApplicationLogger> logger = HSApplicationLogger::create();

    void SetUp() override {
        HSLog::removeAllLoggers();
        HSLog::flushLog();
        // Buffered output is flushed before the swap so that earlier text reaches the real
        // standard error, not the file.
        std::fflush(stderr);
        savedStderr = ::dup(STDERR_FILENO);
        // O_TRUNC starts the file empty and O_APPEND keeps each write at its end, which the offset
        // kept by written depends on.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
        HSLog::addLogger(logger);
    }
    void TearDown() override {
        HSLog::removeAllLoggers();
        HSLog::flushLog();
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(savedStderr);
        platform::foundation::setLogLevel(savedLevel);
        fs::remove(file);
    }

    // What reached the log since the last call.
    std::string written() {
        HSLog::flushLog();
        std::ifstream in(file);
        // Skipping the bytes already returned lets each case see only its own lines.
        in.seekg(static_cast<std::streamoff>(consumed));
        std::stringstream text;
        text << in.rdbuf();
        consumed += text.str().size();
        return text.str();
    }

private:
    // Running count of bytes already returned by written.
    std::size_t consumed = 0;
};

TEST_F(HSApplicationLoggerTest, ServerMessagesAtOrAboveTheLevelReachTheApplicationLog) {
    struct Sent {
        int flag;
        const char* text;
        const char* line;
    };
    const Sent sent[] = {
        {HS_LOG_FLAG_ERROR, "socket failed", "vantorilex: error: socket failed\n"},
        {HS_LOG_FLAG_WARN, "bad request", "vantorilex: warning: bad request\n"},
        {HS_LOG_FLAG_INFO, "started on port 8080", "vantorilex: info: started on port 8080\n"},
    };
    const struct {
        LogLevel level;
        std::string expected;
    } cases[] = {
        {LogLevel::Error, sent[0].line},
        {LogLevel::Warning, std::string(sent[0].line) + sent[1].line},
        {LogLevel::Info, std::string(sent[0].line) + sent[1].line + sent[2].line},
        {LogLevel::Debug, std::string(sent[0].line) + sent[1].line + sent[2].line},
    };
    constexpr int everything = HS_LOG_FLAG_ERROR | HS_LOG_FLAG_WARN | HS_LOG_FLAG_INFO;
    for (const auto& c : cases) {
        platform::foundation::setLogLevel(c.level);
        for (const auto& s : sent)
            HSLog::logText(s.flag != HS_LOG_FLAG_ERROR, everything, s.flag, HS_LOG_CONTEXT_HTTP, __FILE__,
                           __func__, __LINE__, s.text);
        EXPECT_EQ(written(), c.expected) << static_cast<int>(c.level);
    }
}

} // namespace
} // namespace vx
