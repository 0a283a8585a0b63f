#pragma once

// What processes hold open, read from /proc: which of a program's sockets and files a process it
// started (or one of theirs) also holds.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vx::tests {

// Each open descriptor of the process and what it refers to ("socket:[123]", "/path", "pipe:[9]").
inline std::map<int, std::string> descriptorsOf(pid_t pid) {
    std::map<int, std::string> held;
    std::error_code ec;
    const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code gone;
        const auto target = std::filesystem::read_symlink(entry.path(), gone);
        if (!gone)
            held[std::stoi(entry.path().filename().string())] = target.string();
    }
    return held;
}

// A file of a process's /proc folder; empty once the process is gone (which it may be between being
// listed and being read: a read error then, which the standard streams throw).
inline std::string procFileOf(pid_t pid, const char* name) {
    std::string text;
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return got < 0 ? std::string() : text;
}

inline pid_t parentOf(pid_t pid) {
    const std::string stat = procFileOf(pid, "stat");
    // After the name in parentheses (which may hold anything): the state, then the parent.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    char state = 0;
    int parent = 0;
    return std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

inline std::string commandOf(pid_t pid) {
    std::string name = procFileOf(pid, "comm");
    if (const auto end = name.find('\n'); end != std::string::npos)
        name.erase(end);
    return name;
}

// Every process below `root`, children of children included.
inline std::vector<pid_t> descendantsOf(pid_t root) {
    std::map<pid_t, pid_t> parents;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos)
            parents[std::stoi(name)] = parentOf(std::stoi(name));
    }
    std::vector<pid_t> found{root};
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == found[i])
                found.push_back(pid);
    found.erase(found.begin());
    return found;
}

// The sockets of `program`, and its files below `homes` (its documents and its own state), that a
// process below it holds too, a line each ("comm (pid) fd N: target"). A child's standard input,
// output and error are handed to it on purpose. The page engine's library keeps files of its own
// in the program's process (its sandbox's notes, its control group's memory figures) and hands
// them to its own processes; nothing of the program's or its user's is in them.
inline std::vector<std::string> inheritedFrom(pid_t program, const std::vector<std::filesystem::path>& homes) {
    const auto ours = [&](const std::string& target) {
        if (target.rfind("socket:", 0) == 0)
            return true;
        for (const auto& home : homes)
            if (target.rfind(std::filesystem::weakly_canonical(home).string() + "/", 0) == 0)
                return true;
        return false;
    };
    std::set<std::string> own;
    for (const auto& [fd, target] : descriptorsOf(program))
        if (ours(target))
            own.insert(target);
    std::vector<std::string> leaks;
    for (pid_t child : descendantsOf(program))
        for (const auto& [fd, target] : descriptorsOf(child))
            if (fd > 2 && own.count(target))
                leaks.push_back(commandOf(child) + " (" + std::to_string(child) + ") fd " + std::to_string(fd) +
                                ": " + target);
    return leaks;
}

} // namespace vx::tests
