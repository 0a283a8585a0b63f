#pragma once

#include "ads/ADN_JSON.hpp"
#include "platform/foundation/Value.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace vx::tests {

// A command's standard output, or nullopt when it failed.
inline std::optional<std::string> commandOutput(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        text.append(buffer.data(), n);
    return ::pclose(pipe) == 0 ? std::optional(text) : std::nullopt;
}

// A client of the application's automation interface for the desktop tests: JSON lines over its
// UNIX socket, answers awaited for up to two minutes.
class AutomationClient {
public:
    using Value = platform::foundation::Value;

    explicit AutomationClient(const std::filesystem::path& socket) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval limit{120, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~AutomationClient() { ::close(fd_); }
    AutomationClient(const AutomationClient&) = delete;
    AutomationClient& operator=(const AutomationClient&) = delete;
    bool connected() const { return connected_; }

    // The reply to one request; an empty dictionary when none came.
    Value call(const std::string& request) {
        const std::string line = request + "\n";
        if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return Value(Value::Dictionary{});
        std::string reply;
        char c = 0;
        while (::read(fd_, &c, 1) == 1 && c != '\n')
            reply.push_back(c);
        if (auto parsed = ADN_JSON().objectWithString(reply))
            return std::move(*parsed);
        return Value(Value::Dictionary{});
    }
    bool ok(const std::string& request) {
        const Value reply = call(request);
        const Value* answer = reply.find("ok");
        return answer && answer->asBool();
    }
    // Waits (in the application) until a view with the label is shown, or is gone.
    bool waitFor(const std::string& label, bool shown) {
        return ok(R"({"id":1,"op":"wait","until":{"label":")" + label + R"(","exists":)" +
                  (shown ? "true" : "false") + R"(},"timeout_ms":120000})");
    }
    bool waitForLabel(const std::string& label) { return waitFor(label, true); }
    // Waits until the screen in front is the one of that interface-file name.
    bool waitForScreen(const std::string& name) {
        return ok(R"({"id":1,"op":"wait","until":{"screen":")" + name + R"("},"timeout_ms":120000})");
    }
    // The frame (window points) of the front-most shown view whose snapshot field (label, class,
    // role) has the value.
    std::optional<std::array<double, 4>> frameWhere(const std::string& field, const std::string& value) {
        const Value snapshot = call(R"({"id":1,"op":"snapshot"})");
        const Value* result = snapshot.find("result");
        const Value* root = result ? result->find("root") : nullptr;
        std::optional<std::array<double, 4>> found;
        if (root)
            find(*root, field, value, found);
        return found;
    }
    // The centre of the front-most shown view with the label, in window points.
    std::optional<std::pair<int, int>> centreOf(const std::string& label) {
        return centreWhere("label", label);
    }
    std::optional<std::pair<int, int>> centreWhere(const std::string& field, const std::string& value) {
        const auto frame = frameWhere(field, value);
        if (!frame)
            return std::nullopt;
        return std::make_pair(static_cast<int>((*frame)[0] + (*frame)[2] / 2),
                              static_cast<int>((*frame)[1] + (*frame)[3] / 2));
    }

private:
    static void find(const Value& node, const std::string& field, const std::string& value,
                     std::optional<std::array<double, 4>>& found) {
        if (const Value* hidden = node.find("hidden"); hidden && hidden->asBool())
            return;
        const Value* name = node.find(field);
        const Value* frame = node.find("frame");
        if (name && name->isString() && name->asString() == value && frame && frame->isArray() &&
            frame->asArray().size() == 4) {
            const auto& f = frame->asArray();
            found = {f[0].asReal(), f[1].asReal(), f[2].asReal(), f[3].asReal()};
        }
        if (const Value* children = node.find("children"); children && children->isArray())
            for (const Value& child : children->asArray())
                find(child, field, value, found);
    }

    int fd_ = -1;
    bool connected_ = false;
};

} // namespace vx::tests
