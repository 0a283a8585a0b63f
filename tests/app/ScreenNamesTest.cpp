// Every screen name the code asks the registry for is registered by the application at start-up,
// so that no lookup quietly answers null.
#include "AppDelegate.hpp"

#include "platform/ui/ScreenRegistry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Asked for, but their screens are not written yet. Each entry must still be asked for and still be
// unregistered, so the list goes when the screen comes.
const std::set<std::string> kKnownMissing = {
    "FileShareController",        // the delegate's share-screen factory; the share screen is made directly
};

// Functions that pass a name parameter on to the registry: their callers' names are the lookups.
const std::vector<std::string> kForwarders = {"pushScreen", "makeTransferScreen"};

struct Source {
    fs::path path;
    std::string text;
};

std::vector<Source> sources() {
    std::vector<Source> all;
    for (const char* root : {"src", "app"})
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(VX_SOURCE_DIR) / root)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp"))
                continue;
            std::ifstream in(entry.path());
            std::ostringstream text;
            text << in.rdbuf();
            all.push_back({entry.path(), text.str()});
        }
    return all;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// "Class::kNibName" -> "FileManagerController", from every class that declares such a constant.
// Plain searches pick the few lines worth a regular expression: the scan covers the whole tree.
std::map<std::string, std::string> nibConstants(const std::vector<Source>& all) {
    static const std::regex classLine(R"(^(?:class|struct)\s+(\w+)\b[^;]*$)");
    static const std::regex constant(R"~((kNib\w*)\s*=\s*"([^"]*)")~");
    std::map<std::string, std::string> constants;
    for (const auto& source : all) {
        std::istringstream lines(source.text);
        std::string line, owner;
        std::smatch m;
        while (std::getline(lines, line)) {
            if ((startsWith(line, "class") || startsWith(line, "struct")) &&
                std::regex_search(line, m, classLine))
                owner = m[1];
            else if (!owner.empty() && line.find("kNib") != std::string::npos &&
                     std::regex_search(line, m, constant))
                constants[owner + "::" + m[1].str()] = m[2];
        }
    }
    return constants;
}

// The text between the parenthesis at `open` and its partner.
std::string argumentsAt(const std::string& text, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        depth += text[i] == '(' ? 1 : text[i] == ')' ? -1 : 0;
        if (depth == 0)
            return text.substr(open + 1, i - open - 1);
    }
    return {};
}

std::string fileStem(const fs::path& path) {
    return path.stem().string();
}

// Lines that start a definition, in order: where each ends (its newline) and the function it names.
// A definition line starts at the left margin with a letter, holds no ';', and names the function
// as the first word followed by '('; a line right after another definition line is never one.
std::vector<std::pair<std::size_t, std::string>> definitionLines(const std::string& text) {
    static const std::regex definition(R"([A-Za-z][^;]*?(\w+)\s*\([^;]*)");
    std::vector<std::pair<std::size_t, std::string>> found;
    bool previousWasDefinition = false;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break;
        const std::string_view line(text.data() + start, end - start);
        bool isDefinition = false;
        if (!previousWasDefinition && !line.empty() && std::isalpha(static_cast<unsigned char>(line[0])) &&
            line.find(';') == std::string_view::npos && line.find('(') != std::string_view::npos) {
            std::match_results<std::string_view::const_iterator> m;
            if (std::regex_match(line.begin(), line.end(), m, definition)) {
                found.emplace_back(end, m[1].str());
                isDefinition = true;
            }
        }
        previousWasDefinition = isDefinition;
        start = end + 1;
    }
    return found;
}

// The function whose definition holds `pos`: the last definition line that ends before it.
std::string enclosingFunction(const std::vector<std::pair<std::size_t, std::string>>& definitions,
                              std::size_t pos) {
    std::string name;
    for (const auto& [end, function] : definitions) {
        if (end >= pos)
            break;
        name = function;
    }
    return name;
}

struct Lookup {
    std::string where;
    std::vector<std::string> names;
};

// Literal names and nib-name constants in `expression`; a bare kNib constant is the file's own class's.
std::vector<std::string> namesIn(const std::string& expression, const Source& source,
                                 const std::map<std::string, std::string>& constants) {
    static const std::regex token(R"~("([^"]*)"|(?:(\w+)::)?(kNib\w*))~");
    std::vector<std::string> names;
    for (std::sregex_iterator it(expression.begin(), expression.end(), token), end; it != end; ++it) {
        const auto& m = *it;
        if (m[1].matched) {
            names.push_back(m[1]);
            continue;
        }
        const std::string owner = m[2].matched ? m[2].str() : fileStem(source.path);
        if (auto found = constants.find(owner + "::" + m[3].str()); found != constants.end())
            names.push_back(found->second);
    }
    return names;
}

std::vector<Lookup> lookups(const std::vector<Source>& all,
                            const std::map<std::string, std::string>& constants,
                            std::vector<std::string>& unresolved) {
    std::vector<std::string> callNames = {R"(ScreenRegistry::shared\(\)\s*\.\s*make(?:ForDevice)?\s*\()"};
    for (const auto& forwarder : kForwarders)
        callNames.push_back("\\b" + forwarder + "\\s*\\(");
    std::vector<std::pair<std::string, std::regex>> calls;
    for (std::size_t i = 0; i < callNames.size(); ++i)
        calls.emplace_back(i == 0 ? "ScreenRegistry::shared()" : kForwarders[i - 1], std::regex(callNames[i]));
    const std::regex identifier(R"(^\s*(\w+)\s*$)");
    std::vector<Lookup> found;
    for (const auto& source : all) {
        const std::string& text = source.text;
        // Where each call's parenthesis opens, from a plain search for its name and a regular
        // expression tried only there.
        std::vector<std::size_t> opens;
        for (const auto& [word, call] : calls)
            for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
                std::smatch m;
                const auto from = text.begin() + static_cast<std::ptrdiff_t>(at);
                if (std::regex_search(from, text.end(), m, call,
                                      std::regex_constants::match_continuous |
                                          (at > 0 ? std::regex_constants::match_prev_avail
                                                  : std::regex_constants::match_default)))
                    opens.push_back(at + static_cast<std::size_t>(m.length()) - 1);
            }
        std::sort(opens.begin(), opens.end());
        if (opens.empty())
            continue;
        const auto definitions = definitionLines(text);
        for (const std::size_t open : opens) {
            const std::string arguments = argumentsAt(text, open);
            const std::string first = arguments.substr(0, arguments.find(','));
            const std::size_t lineNo =
                static_cast<std::size_t>(std::count(text.begin(), text.begin() + open, '\n')) + 1;
            const std::string where = source.path.filename().string() + ":" + std::to_string(lineNo);
            auto names = namesIn(first, source, constants);
            std::smatch m;
            if (names.empty() && std::regex_match(first, m, identifier)) {
                // A local holding the name: what it was set to, earlier in the same function.
                const std::regex assigned("\\b" + m[1].str() + R"(\s*=\s*([^;]*);)");
                const std::string before = text.substr(0, open);
                for (std::sregex_iterator a(before.begin(), before.end(), assigned), aEnd; a != aEnd; ++a)
                    names = namesIn((*a)[1], source, constants);
            }
            // A declaration, a forwarder's definition or its use of its own parameter names nothing.
            const bool declaration = std::regex_search(first, std::regex(R"(std::string|string_view)"));
            const std::string function = enclosingFunction(definitions, open);
            const bool forwarded =
                std::find(kForwarders.begin(), kForwarders.end(), function) != kForwarders.end();
            if (names.empty() && !declaration && !forwarded)
                unresolved.push_back(where + " in " + function + ": " + first);
            if (!names.empty())
                found.push_back({where, names});
        }
    }
    return found;
}

} // namespace

TEST(ScreenNames, EveryNameTheCodeAsksForIsRegisteredAtStartUp) {
    const vx::AppDelegate delegate(vx::AppShareSettings{0, std::string("127.0.0.1"), false});
    const auto& registry = vx::platform::ui::ScreenRegistry::shared();
    const auto all = sources();
    std::vector<std::string> unresolved;
    const auto asked = lookups(all, nibConstants(all), unresolved);
    ASSERT_FALSE(asked.empty());

    std::set<std::string> askedNames;
    for (const auto& lookup : asked)
        for (const auto& name : lookup.names) {
            askedNames.insert(name);
            if (!kKnownMissing.count(name)) {
                EXPECT_TRUE(registry.contains(name)) << lookup.where << " asks for \"" << name << "\"";
            }
        }
    for (const auto& name : kKnownMissing) {
        EXPECT_TRUE(askedNames.count(name)) << name << " is no longer asked for: drop it from the list";
        EXPECT_FALSE(registry.contains(name)) << name << " is registered now: drop it from the list";
    }
    // A lookup whose name this scan cannot see (neither a literal, a nib constant nor a local set
    // from them) must be made readable or its function listed as a forwarder.
    EXPECT_TRUE(unresolved.empty()) << ::testing::PrintToString(unresolved);
}
