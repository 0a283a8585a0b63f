/*
 * Works out this process's display name as a peer from several pieces. It starts from the
 * machine's pretty host name or its host name. It adds the user's name when the machine has more
 * than one login user, and an instance number above 1. forThisProcess reads these facts once from
 * /etc/machine-info, gethostname, the user's passwd entry, /etc/passwd and /etc/login.defs, and
 * hands them to compose. It claims an instance number through lock files in a per-user folder. The
 * number is remembered in a file so that a restarted copy tries to get the same one back.
 */
#include "platform/device/PeerName.hpp"

#include "platform/foundation/FileStream.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <sstream>
#include <system_error>

namespace vx::platform::device {

namespace {

std::string readText(const std::filesystem::path& path) {
    foundation::InputFile in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "  a b \r" gives "a b"; text that is all blanks gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// One value of an env-style file: quotes and backslash escapes of the shell undone.
std::string unquoted(std::string_view value) {
    value = trimmed(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        value = value.substr(1, value.size() - 2);
        if (quote == '\'')
            return std::string(value);
    }
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash is dropped and the character after it is kept as is; a lone trailing
        // backslash is kept.
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        out += value[i];
    }
    return out;
}

// The field of a passwd line (0 login ... 6 shell).
std::string_view field(std::string_view line, int index) {
    // For "u:x:1000:1000:Ann:/home/u:/bin/sh" with index 2, two colons are skipped and "1000"
    // results; a line with too few fields gives an empty view.
    for (int i = 0; i < index; ++i) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return {};
        line.remove_prefix(colon + 1);
    }
    return line.substr(0, line.find(':'));
}

// The first line whose first word is UID_MIN and whose second reads as a number wins; without one,
// 1000 is used.
unsigned firstUserIdOnThisMachine() {
    std::istringstream defs(readText("/etc/login.defs"));
    std::string key;
    unsigned value = 0;
    for (std::string line; std::getline(defs, line);) {
        std::istringstream words(line);
        if (words >> key >> value && key == "UID_MIN")
            return value;
    }
    return 1000;
}

std::string thisUsersName() {
    std::array<char, 16384> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r stores the entry's strings inside `buffer`, so they are used only while it lives.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        // The full name is the first comma-separated part of the comment field.
        const std::string_view full = field(found->pw_gecos ? found->pw_gecos : "", 0);
        const std::string_view name = trimmed(full.substr(0, full.find(',')));
        if (!name.empty())
            return std::string(name);
        // No full name: the login name, and without a passwd entry the USER variable, else empty.
        if (found->pw_name && *found->pw_name)
            return found->pw_name;
    }
    const char* login = std::getenv("USER");
    return login ? login : "";
}

std::string thisHostName() {
    std::array<char, 256> name{};
    // One byte is held back, so the array stays null-terminated even when the name is cut short.
    if (::gethostname(name.data(), name.size() - 1) != 0 || !name[0])
        return "localhost";
    return name.data();
}

std::filesystem::path instanceFolder() {
    // Per user either way: the runtime folder belongs to the user, and the fallback folder's name
    // carries the uid.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::filesystem::path(runtime) / "vantorilex";
    return std::filesystem::temp_directory_path() / ("vantorilex-" + std::to_string(::getuid()));
}

} // namespace

std::string PeerName::compose(const Facts& facts) {
    // With no pretty name, host "box", several users, user "Ann" and instance 2, the name is "box
    // (Ann) 2"; instance 1 adds nothing.
    std::string name = facts.prettyHostName.empty() ? facts.hostName : facts.prettyHostName;
    if (name.empty())
        name = "localhost";
    if (facts.severalUsers && !facts.userName.empty())
        name += " (" + facts.userName + ")";
    if (facts.instance > 1)
        name += " " + std::to_string(facts.instance);
    return name;
}

std::string PeerName::prettyHostNameIn(std::string_view machineInfo) {
    std::string found;
    while (!machineInfo.empty()) {
        const auto end = machineInfo.find('\n');
        const std::string_view line = trimmed(machineInfo.substr(0, end));
        machineInfo = end == std::string_view::npos ? std::string_view() : machineInfo.substr(end + 1);
        constexpr std::string_view key = "PRETTY_HOSTNAME=";
        // A later PRETTY_HOSTNAME line overrides an earlier one.
        if (line.starts_with(key))
            found = unquoted(line.substr(key.size()));
    }
    return std::string(trimmed(found));
}

bool PeerName::severalUsersIn(std::string_view passwd, unsigned firstUserId) {
    int people = 0;
    while (!passwd.empty()) {
        const auto end = passwd.find('\n');
        const std::string_view line = passwd.substr(0, end);
        passwd = end == std::string_view::npos ? std::string_view() : passwd.substr(end + 1);
        // Lines whose uid field is empty or not all digits, blank lines among them, are skipped.
        const std::string id(field(line, 2));
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const unsigned long uid = std::stoul(id);
        const std::string_view shell = field(line, 6);
        // Shells ending in "nologin", "/false" or "/sync", or no shell at all, do not count as
        // login shells.
        const bool loginShell =
            !shell.empty() && !shell.ends_with("nologin") && !shell.ends_with("/false") && !shell.ends_with("/sync");
        // Counts accounts with a uid from firstUserId up to below 65534 and a login shell; the
        // second one ends the scan with true.
        if (uid >= firstUserId && uid < 65534 && loginShell && ++people > 1)
            return true;
    }
    return false;
}

int PeerName::claimInstance(const std::filesystem::path& folder, int preferred) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // 1 when the folder cannot be used, the number when its lock is held from now on, else 0.
    const auto claim = [&folder](int number) {
        const auto lock = folder / ("instance-" + std::to_string(number) + ".lock");
        // O_CREAT makes the lock file on first use; its content is never read or written.
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return 1;
        // Held until the process ends: the descriptor is never closed, and the kernel gives the
        // lock back however the process ends.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return number;
        ::close(fd);
        return 0;
    };
    // Numbers 1 to 99 are tried.
    constexpr int kCopies = 100;
    // The remembered number is tried first. Otherwise the lowest free one wins: with 1 and 2
    // locked and nothing remembered, 3.
    if (preferred > 0 && preferred < kCopies)
        if (const int number = claim(preferred))
            return number;
    // A lock file that cannot be opened yields 1 at once, without trying further numbers.
    for (int number = 1; number < kCopies; ++number)
        if (const int claimed = claim(number))
            return claimed;
    // All 99 locks held by other copies: falls back to 1.
    return 1;
}

int PeerName::rememberedInstance(const std::filesystem::path& file) {
    // Only one or two digits count, after trailing line ends are cut. "7\n" gives 7, while "123"
    // or "x" gives 0, meaning nothing remembered.
    std::string text = readText(file);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoi(text);
}

void PeerName::rememberInstance(const std::filesystem::path& file, int number) {
    std::error_code ec;
    // Nothing is written when no file is given or its folder does not exist.
    if (file.empty() || !std::filesystem::is_directory(file.parent_path(), ec))
        return;
    // Written aside and renamed into place: a copy starting at the same time reads all or nothing.
    auto aside = file;
    aside += ".new";
    {
        foundation::OutputFile out(aside, std::ios::binary | std::ios::trunc);
        out << number << "\n";
        if (!out)
            return;
    }
    // A failed write or rename leaves the number unremembered; no error is reported.
    std::filesystem::rename(aside, file, ec);
}

const std::string& PeerName::forThisProcess(const std::filesystem::path& remembered) {
    // The lambda runs on the first call only, so `remembered` passed to later calls has no effect.
    static const std::string name = [&remembered] {
        Facts facts;
        facts.prettyHostName = prettyHostNameIn(readText("/etc/machine-info"));
        facts.hostName = thisHostName();
        facts.userName = thisUsersName();
        facts.severalUsers = severalUsersIn(readText("/etc/passwd"), firstUserIdOnThisMachine());
        const int kept = remembered.empty() ? 0 : rememberedInstance(remembered);
        facts.instance = claimInstance(instanceFolder(), kept);
        // The file is rewritten only when the number changed. For example, if 2 was remembered but
        // another copy holds it while 1 is free, 1 is claimed and stored.
        if (facts.instance != kept)
            rememberInstance(remembered, facts.instance);
        return compose(facts);
    }();
    return name;
}

} // namespace vx::platform::device
