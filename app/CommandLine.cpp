/*
 * Turns the program's arguments into a CommandLineOptions value by looking each one up in one
 * static option table, whose rows pair a name, a value placeholder and a help line with a function
 * that checks and stores the value. parse walks the arguments left to right, takes each value from
 * after '=' or from the next argument, and stops at the first failure with a one-line reason.
 * usage prints the same table, so the accepted options and the help text come from one list.
 */
#include "CommandLine.hpp"

#include "platform/peer/PeerSession.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <vector>

namespace vx::app {
namespace {

// One row of the option table. An empty valueName marks a flag, which parse refuses to give a
// value; apply answers false after writing a reason into error.
struct OptionSpec {
    std::string_view name;
    std::string_view valueName; // empty for a flag
    std::string_view help;
    std::function<bool(CommandLineOptions&, std::string_view value, std::string* error)> apply;
};

bool setPath(std::optional<std::filesystem::path>& field, std::string_view value, std::string_view name,
             std::string* error, std::string_view what = "folder") {
    // An empty value, as in --home=, is refused here rather than becoming an empty path. The what
    // argument only changes the wording, for example "socket path" for --automation.
    if (value.empty()) {
        *error = "option " + std::string(name) + " needs a non-empty " + std::string(what);
        return false;
    }
    field = std::filesystem::path(value);
    return true;
}

bool setPort(std::uint16_t& field, std::string_view value, std::string_view name, std::string* error) {
    unsigned port = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    // The whole text must be a decimal number. "8080" gives 8080, but "80x" stops early, so end
    // falls short of the text. "+80" and "-1" fail inside from_chars. "0" and "70000" fail the
    // range check.
    if (ec != std::errc() || end != value.data() + value.size() || port == 0 || port > 65535) {
        *error = "option " + std::string(name) + " needs a port number from 1 to 65535, not '" +
                 std::string(value) + "'";
        return false;
    }
    field = static_cast<std::uint16_t>(port);
    return true;
}

bool setLogLevel(std::optional<platform::foundation::LogLevel>& field, std::string_view value,
                 std::string* error) {
    using platform::foundation::LogLevel;
    // Names are matched exactly and case-sensitively, so "Debug" or "warn" are refused.
    static constexpr std::pair<std::string_view, LogLevel> names[] = {{"error", LogLevel::Error},
                                                                      {"warning", LogLevel::Warning},
                                                                      {"info", LogLevel::Info},
                                                                      {"debug", LogLevel::Debug}};
    for (const auto& [name, level] : names)
        if (value == name) {
            field = level;
            return true;
        }
    *error = "option --log-level needs error, warning, info or debug, not '" + std::string(value) + "'";
    return false;
}

const std::vector<OptionSpec>& optionTable() {
    // Built once, on first use. The order of the rows is the order in which usage lists them.
    static const std::vector<OptionSpec> table = {
        {"--home", "DIR",
         "the application home (default $VANTORILEX_HOME, else $XDG_DATA_HOME/vantorilex, else "
         "~/.local/share/vantorilex)",
         [](CommandLineOptions& o, std::string_view v, std::string* e) {
             return setPath(o.home, v, "--home", e);
         }},
        {"--resources", "DIR", "the resources folder (web pages, string tables, help pages, images)",
         [](CommandLineOptions& o, std::string_view v, std::string* e) {
             return setPath(o.resources, v, "--resources", e);
         }},
        {"--port", "N", "port of the Wi-Fi share (default 41498)",
         [](CommandLineOptions& o, std::string_view v, std::string* e) {
             return setPort(o.sharePort, v, "--port", e);
         }},
        {"--peer", "HOST:PORT", "a device to offer for transfers besides those found nearby (repeatable)",
         [](CommandLineOptions& o, std::string_view v, std::string* e) {
             if (!platform::peer::PeerEndpoint::parse(v)) {
                 *e = "option --peer needs HOST:PORT or [IPV6]:PORT, not '" + std::string(v) + "'";
                 return false;
             }
             // Stored as the text given, once the parse above has accepted it. Each --peer adds
             // one entry, so repeats accumulate, while the other options keep their last value.
             o.peers.emplace_back(v);
             return true;
         }},
        {"--peer-port", "N", "port on which this device waits for transfers (default: any free port)",
         [](CommandLineOptions& o, std::string_view v, std::string* e) {
             return setPort(o.peerPort, v, "--peer-port", e);
         }},
        {"--log-level", "LEVEL",
         "the least severe log lines written: error, warning, info or debug (default warning)",
         [](CommandLineOptions& o, std::string_view v, std::string* e) {
             return setLogLevel(o.logLevel, v, e);
         }},
        {"--automation", "PATH",
         "serve the automation interface on a UNIX socket at PATH (JSON lines; see README)",
         [](CommandLineOptions& o, std::string_view v, std::string* e) {
             return setPath(o.automation, v, "--automation", e, "socket path");
         }},
        {"--headless", "", "show no window (the screens run in memory; pair with --automation)",
         [](CommandLineOptions& o, std::string_view, std::string*) { return o.headless = true; }},
        {"--help", "", "show this help and exit",
         [](CommandLineOptions& o, std::string_view, std::string*) { return o.help = true; }},
        {"--version", "", "show the version and exit",
         [](CommandLineOptions& o, std::string_view, std::string*) { return o.version = true; }},
    };
    return table;
}
} // namespace

std::optional<CommandLineOptions> CommandLine::parse(std::span<const std::string_view> args,
                                                     std::string* error) {
    std::string ignored;
    // The helpers write their reason through error unconditionally, so a null pointer is pointed
    // at a local string that is thrown away.
    if (!error)
        error = &ignored;
    CommandLineOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::string_view name = arg;
        std::optional<std::string_view> inlineValue;
        // Only arguments starting with -- are split, at their first '='. "--port=8080" gives the
        // name --port and the value 8080, and "--home=a=b" gives the value a=b. "-h=x" stays whole
        // and is reported as unknown.
        if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        if (name == "-h")
            name = "--help";
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& s : optionTable())
            if (s.name == name)
                spec = &s;
        // An argument that begins with - and matches no row is an unknown option. Any other
        // argument, such as a file name, is unexpected, since the table has no positional
        // arguments.
        if (!spec) {
            *error = arg.starts_with("-") ? "unknown option " + std::string(name)
                                          : "unexpected argument '" + std::string(arg) + "'";
            return std::nullopt;
        }
        std::string_view value;
        if (spec->valueName.empty()) {
            if (inlineValue) {
                *error = "option " + std::string(name) + " takes no value";
                return std::nullopt;
            }
        } else if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // The next argument is taken as the value whatever it looks like, so "--home --help"
            // sets home to --help. i is advanced so that argument is not parsed again.
            value = args[++i];
        } else {
            *error = "option " + std::string(name) + " needs a value (" + std::string(spec->valueName) + ")";
            return std::nullopt;
        }
        // Options are applied in the order they are met, so a later repeat of a single-valued
        // option overwrites an earlier one.
        if (!spec->apply(options, value, error))
            return std::nullopt;
    }
    return options;
}

std::optional<CommandLineOptions> CommandLine::parse(int argc, const char* const* argv, std::string* error) {
    std::vector<std::string_view> args;
    // argv[0] is skipped. The views point into argv but are used only during the call, because the
    // table's functions copy what they keep into strings or paths.
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return parse(args, error);
}

std::string CommandLine::usage() {
    const auto left = [](const OptionSpec& s) {
        return "  " + std::string(s.name) + (s.valueName.empty() ? "" : " " + std::string(s.valueName));
    };
    std::size_t width = 0;
    // Each left column is padded to the longest one plus two. With these rows the longest are "
    // --automation PATH" and "  --log-level LEVEL", at 19 characters, so every help text starts
    // after 21.
    for (const OptionSpec& s : optionTable())
        width = std::max(width, left(s).size() + 2);
    std::string text = "Usage: vantorilex [options]\n\nOptions:\n";
    for (const OptionSpec& s : optionTable()) {
        std::string column = left(s);
        column.resize(width, ' ');
        text += column + std::string(s.help) + "\n";
    }
    return text;
}

std::string CommandLine::versionText() {
    return std::string("vantorilex ") + VX_VERSION + "\n";
}

} // namespace vx::app
