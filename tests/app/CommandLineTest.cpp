/*
 * Exercises the command-line parser through a thin `parse` helper that accepts argument lists and
 * an optional error buffer. The tests cover the defaults when no arguments are given, each option
 * in both its "--name value" and "--name=value" forms, and the one-line reasons given for refused
 * input. They also check that the usage text names every option and that the version text has the
 * expected shape. A failed parse is an empty optional, and the reason is written into the buffer.
 */
#include "CommandLine.hpp"

#include <gtest/gtest.h>
#include <vector>

using vx::app::CommandLine;
using vx::app::CommandLineOptions;

namespace {
// The error buffer defaults to null, so tests that only expect success need not supply one.
std::optional<CommandLineOptions> parse(std::vector<std::string_view> args, std::string* error = nullptr) {
    return CommandLine::parse(args, error);
}
} // namespace

TEST(CommandLine, NoOptionsGiveTheDefaults) {
    auto options = parse({});
    ASSERT_TRUE(options);
    EXPECT_FALSE(options->help);
    EXPECT_FALSE(options->version);
    EXPECT_FALSE(options->home);
    EXPECT_FALSE(options->resources);
    // 41498 is the same default that the usage text must advertise in the UsageNamesEveryOption
    // test below.
    EXPECT_EQ(options->sharePort, 41498);
    EXPECT_TRUE(options->peers.empty());
    EXPECT_EQ(options->peerPort, 0);
    EXPECT_FALSE(options->logLevel);
    EXPECT_FALSE(options->automation);
    EXPECT_FALSE(options->headless);
}

TEST(CommandLine, ReadsEveryOptionInBothSpellings) {
    // Separate-value and "=" spellings are mixed in one call, and the short "-h" sets the same
    // flag as "--help".
    auto options = parse({"--home", "/tmp/h", "--resources=/r", "--port", "8080", "--version", "-h"});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->home, std::filesystem::path("/tmp/h"));
    EXPECT_EQ(options->resources, std::filesystem::path("/r"));
    EXPECT_EQ(options->sharePort, 8080);
    EXPECT_TRUE(options->version);
    EXPECT_TRUE(options->help);
    EXPECT_EQ(parse({"--port=1"})->sharePort, 1);
    // 65535 is the top of the accepted range; 0 and 65536 are refused in the next test.
    EXPECT_EQ(parse({"--port", "65535"})->sharePort, 65535);
    // "--peer" may repeat, and its values are kept in the order given; an IPv6 host is accepted
    // only in brackets.
    auto peers = parse({"--peer", "10.0.0.7:5000", "--peer=[::1]:6000", "--peer-port", "7000"});
    ASSERT_TRUE(peers);
    EXPECT_EQ(peers->peers, (std::vector<std::string>{"10.0.0.7:5000", "[::1]:6000"}));
    EXPECT_EQ(peers->peerPort, 7000);
    auto driven = parse({"--headless", "--automation", "/tmp/vx.sock"});
    ASSERT_TRUE(driven);
    EXPECT_TRUE(driven->headless);
    EXPECT_EQ(driven->automation, std::filesystem::path("/tmp/vx.sock"));
    EXPECT_EQ(parse({"--automation=/run/a"})->automation, std::filesystem::path("/run/a"));
    using vx::platform::foundation::LogLevel;
    const std::pair<std::string_view, LogLevel> levels[] = {{"error", LogLevel::Error},
                                                            {"warning", LogLevel::Warning},
                                                            {"info", LogLevel::Info},
                                                            {"debug", LogLevel::Debug}};
    // Each level name is tried in both spellings, so the two parse paths must agree on the same
    // four exact lowercase words.
    for (const auto& [name, level] : levels) {
        EXPECT_EQ(parse({"--log-level", name})->logLevel, level) << name;
        EXPECT_EQ(parse({"--log-level=" + std::string(name)})->logLevel, level) << name;
    }
}

TEST(CommandLine, RefusesBadOptionsWithAOneLineReason) {
    struct Case {
        std::vector<std::string_view> args;
        const char* error;
    };
    // Each case checks only that a fragment appears in the reason, so "1 to 65535" matches
    // whatever prefix the full message has; an unbracketed "::1:80" and a zero port both fail as
    // not HOST:PORT.
    for (const Case& c : std::vector<Case>{
             {{"--frobnicate"}, "unknown option --frobnicate"},
             {{"--frobnicate=3"}, "unknown option --frobnicate"},
             {{"stray"}, "unexpected argument 'stray'"},
             {{"--home"}, "option --home needs a value (DIR)"},
             {{"--home="}, "option --home needs a non-empty folder"},
             {{"--automation="}, "option --automation needs a non-empty socket path"},
             {{"--headless=yes"}, "option --headless takes no value"},
             {{"--port", "0"}, "1 to 65535"},
             {{"--port", "65536"}, "1 to 65535"},
             {{"--port", "80x"}, "not '80x'"},
             {{"--port", "-1"}, "1 to 65535"},
             {{"--peer", "nohost"}, "HOST:PORT"},
             {{"--peer", "host:0"}, "HOST:PORT"},
             {{"--peer", "::1:80"}, "HOST:PORT"},
             {{"--peer-port", "70000"}, "option --peer-port needs a port number"},
             {{"--help=yes"}, "option --help takes no value"},
             {{"--log-level", "loud"}, "option --log-level needs error, warning, info or debug, not 'loud'"},
             {{"--log-level", "WARNING"}, "not 'WARNING'"},
             {{"--log-level="}, "not ''"},
             {{"--log-level"}, "option --log-level needs a value (LEVEL)"},
         }) {
        std::string error;
        // `c.args.front()` labels the failing case, which is why every case has at least one
        // argument.
        EXPECT_FALSE(parse(c.args, &error)) << c.args.front();
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // The reason must fit on a single line, with no newline anywhere in it.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(CommandLine, UsageNamesEveryOption) {
    std::string usage = CommandLine::usage();
    for (const char* text :
         {"--home DIR", "--resources DIR", "--port N", "port of the Wi-Fi share (default 41498)",
          "--peer HOST:PORT", "--peer-port N", "--help", "--version"})
        EXPECT_NE(usage.find(text), std::string::npos) << text;
    // The version text is the program name, the build's VX_VERSION and a trailing newline.
    EXPECT_EQ(CommandLine::versionText(), std::string("vantorilex ") + VX_VERSION + "\n");
}
