/*
 * Tests the terminal logger and the system-log logger by calling logMessage on them directly.
 * Terminal output is read from the far end of a raw pseudo-terminal, and a pipe checks that a
 * non-terminal receives nothing. The system-log logger is subclassed so it records priority and
 * text instead of writing to the system log. FunctionFormatter lets each case choose formatted
 * text or nullopt, and formatter changes are followed by a hub flush before the next message.
 */
#include "webserver/logging/HSASLLogger.hpp"
#include "webserver/logging/HSLog.hpp"
#include "webserver/logging/HSTTYLogger.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

using namespace vx;

namespace {

// Level 3, HTTP context, warning flag unless another is given.
HSLogMessage loggedMessage(std::string text, int flag = HS_LOG_FLAG_WARN) {
    return HSLogMessage(std::move(text), 3, flag, HS_LOG_CONTEXT_HTTP, __FILE__, "test", __LINE__);
}

// Gives back what a function makes of the message text; nullopt drops it.
struct FunctionFormatter : HSLogFormatter {
    std::function<std::optional<std::string>(const HSLogMessage&)> make;
    explicit FunctionFormatter(std::function<std::optional<std::string>(const HSLogMessage&)> f)
        : make(std::move(f)) {}
    std::optional<std::string> formatLogMessage(const HSLogMessage& m) override { return make(m); }
};

// A pseudo-terminal whose far end the test reads.
class PseudoTerminal {
public:
    // Any failure leaves slave_ at -1, which tests check through terminal() before writing.
    PseudoTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        termios raw{};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw); // bytes pass unchanged (no "\n" to "\r\n")
        ::tcsetattr(slave_, TCSANOW, &raw);
    }
    ~PseudoTerminal() {
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
    }
    int terminal() const { return slave_; }
    // Reads one line (up to and including its line break) with a deadline.
    std::string readLine() {
        std::string line;
        while (line.empty() || line.back() != '\n') {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
            char c;
            if (::read(master_, &c, 1) != 1)
                break;
            line += c;
        }
        return line;
    }

private:
    int master_ = -1, slave_ = -1;
};

} // namespace

// A pipe is not a terminal, so the message is dropped; once the write end is closed, a read of 0
// bytes shows end of file with nothing written.
TEST(HSTTYLoggerTest, WritesOnlyToATerminal) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    auto logger = HSTTYLogger::createWritingTo(pipeEnds[1]);
    EXPECT_FALSE(logger->isaTTY());
    logger->logMessage(loggedMessage("dropped"));
    ::close(pipeEnds[1]);
    char c;
    EXPECT_EQ(::read(pipeEnds[0], &c, 1), 0) << "nothing written";
    ::close(pipeEnds[0]);
    // sharedInstance() hands back the same object on every call.
    EXPECT_EQ(HSTTYLogger::sharedInstance(), HSTTYLogger::sharedInstance());
    EXPECT_EQ(HSTTYLogger::sharedInstance()->loggerName(), "app.loghub.ttyLogger");
}

TEST(HSTTYLoggerTest, LinesAsFormattedOrDecoratedAndControlCharactersEscaped) {
    PseudoTerminal pty;
    ASSERT_GE(pty.terminal(), 0);
    auto logger = HSTTYLogger::createWritingTo(pty.terminal());
    ASSERT_TRUE(logger->isaTTY());
    // The decoration is date with dashes, time with milliseconds, the program's short name, then
    // pid and hex thread id in brackets, then a space.
    const std::string decorated = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3} " +
                                  std::string(program_invocation_short_name) + "\\[" +
                                  std::to_string(::getpid()) + ":[0-9a-f]{1,8}\\] ";
    using Make = std::function<std::optional<std::string>(const HSLogMessage&)>;
    struct Case {
        const char* name;
        Make formatter; // empty: none
        std::string text;
        std::string expected; // a regular expression over the whole line
    } cases[] = {
        {"no formatter: decorated", nullptr, "hello", decorated + "hello\n"},
        {"formatted text as it is", [](const HSLogMessage& m) { return "F:" + m.logMsg; }, "hello",
         "F:hello\n"},
        {"own text back: decorated", [](const HSLogMessage& m) { return m.logMsg; }, "own",
         decorated + "own\n"},
        {"line break not doubled", [](const HSLogMessage& m) { return m.logMsg + "!\n"; }, "end", "end!\n"},
        {"terminal escapes are shown, not obeyed", nullptr,
         "a\x1b[2Jb\rc\x07\xc2\x9b"
         "d\te",
         decorated + "a\\\\x1b\\[2Jb\\\\x0dc\\\\x07\\\\u009bd\te\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logger->setLogFormatter(c.formatter ? std::make_shared<FunctionFormatter>(c.formatter) : nullptr);
        HSLog::flushLog(); // the change passes through the hub's queue
        logger->logMessage(loggedMessage(c.text));
        const std::string line = pty.readLine();
        EXPECT_TRUE(std::regex_match(line, std::regex(c.expected))) << line;
    }

    // A formatter that returns nullopt suppresses the line; the next read returning "after" proves
    // nothing was written for it.
    logger->setLogFormatter(
        std::make_shared<FunctionFormatter>([](const HSLogMessage&) { return std::nullopt; }));
    HSLog::flushLog();
    logger->logMessage(loggedMessage("suppressed"));
    logger->setLogFormatter(nullptr);
    HSLog::flushLog();
    logger->logMessage(loggedMessage("after"));
    EXPECT_TRUE(std::regex_match(pty.readLine(), std::regex(decorated + "after\n"))) << "nothing before it";
}

// A formatter is set so the lines carry no decoration and can be compared exactly.
TEST(HSTTYLoggerTest, ColoursOnlyWhenAsked) {
    PseudoTerminal pty;
    auto logger = HSTTYLogger::createWritingTo(pty.terminal());
    logger->setLogFormatter(
        std::make_shared<FunctionFormatter>([](const HSLogMessage& m) { return "x" + m.logMsg; }));
    HSLog::flushLog();
    logger->logMessage(loggedMessage("plain", HS_LOG_FLAG_ERROR));
    EXPECT_EQ(pty.readLine(), "xplain\n");
    logger->setColorsEnabled(true);
    HSLog::flushLog();
    logger->logMessage(loggedMessage("red", HS_LOG_FLAG_ERROR));
    // With colours on, an error line is wrapped in red and a reset, and the line break comes after
    // the reset.
    EXPECT_EQ(pty.readLine(), "\x1b[31mxred\x1b[0m\n");
    logger->logMessage(loggedMessage("info", HS_LOG_FLAG_INFO));
    // An info line stays uncoloured even with colours on.
    EXPECT_EQ(pty.readLine(), "xinfo\n");
}

namespace {

// Replaces the system-log write with recording, so nothing reaches the real system log.
class CapturingSystemLog : public HSASLLogger {
public:
    std::vector<std::pair<int, std::string>> lines;

protected:
    void writeToSystemLog(int priority, const std::string& text) override {
        lines.emplace_back(priority, text);
    }
};

} // namespace

// Each flag maps to one syslog priority: error to LOG_CRIT, warning to LOG_ERR, info to
// LOG_WARNING, and another flag, here 8, to LOG_NOTICE; without a formatter the text is passed
// unchanged.
TEST(HSASLLoggerTest, PriorityFollowsTheSeverityAndNilFormatsDrop) {
    struct Case {
        int flag, priority;
    } cases[] = {{HS_LOG_FLAG_ERROR, LOG_CRIT},
                 {HS_LOG_FLAG_WARN, LOG_ERR},
                 {HS_LOG_FLAG_INFO, LOG_WARNING},
                 {8, LOG_NOTICE}};
    CapturingSystemLog logger;
    for (const auto& c : cases)
        logger.logMessage(loggedMessage("m" + std::to_string(c.flag), c.flag));
    ASSERT_EQ(logger.lines.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(logger.lines[i].first, cases[i].priority);
        EXPECT_EQ(logger.lines[i].second, "m" + std::to_string(cases[i].flag));
    }
    logger.setLogFormatter(
        std::make_shared<FunctionFormatter>([](const HSLogMessage&) { return std::nullopt; }));
    // The formatter change passes through the hub's queue, so it is flushed before the dropped
    // message is sent.
    HSLog::flushLog();
    logger.logMessage(loggedMessage("dropped"));
    EXPECT_EQ(logger.lines.size(), std::size(cases));
    EXPECT_EQ(HSASLLogger::sharedInstance()->loggerName(), "app.loghub.aslLogger");
}
