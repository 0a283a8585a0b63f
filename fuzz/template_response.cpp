/*
 * Writes the input, minus its first byte, to a per-process temporary file and streams it twice
 * through the dynamic-file response: once with 1 MiB reads and once with reads of 1 to 16 bytes
 * chosen by the first byte. The run aborts if the two outputs differ. The response uses %% as its
 * placeholder marker, and its values include the marker itself, part of it, an empty text and a
 * long text. A Waiter connection counts the availability and abort events so that the read loop
 * can block until the response has more.
 */
#include "webserver/responses/HTTPDynamicFileResponse.hpp"

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

// Templates are the application's own files, but a template streamed in pieces must come out the
// same whatever the piece size: a placeholder split across reads is still replaced, and a value
// is never read again as template text.
namespace {

namespace fs = std::filesystem;

struct Waiter : vx::HTTPResponseConnection {
    std::mutex mutex;
    std::condition_variable changed;
    int events = 0;
    bool aborted = false;
    void responseHasAvailableData(vx::HTTPResponse*) override {
        std::lock_guard lock(mutex);
        ++events;
        changed.notify_all();
    }
    void responseDidAbort(vx::HTTPResponse*) override {
        std::lock_guard lock(mutex);
        ++events;
        aborted = true;
        changed.notify_all();
    }
};

std::optional<std::string> stream(const std::string& path, std::uint32_t piece) {
    auto waiter = std::make_shared<Waiter>();
    auto response = vx::HTTPDynamicFileResponse::create(
        path, waiter, "%%", {{"a", "%%a%%"}, {"b", "x%"}, {"c", ""}, {"long", std::string(300, 'L')}});
    if (!response)
        return std::nullopt;
    std::string out;
    while (!response->isDone()) {
        // The event count is taken before the read, so an event that lands between an empty read
        // and the wait still ends the wait.
        int seen;
        {
            std::lock_guard lock(waiter->mutex);
            seen = waiter->events;
        }
        if (auto data = response->readDataOfLength(piece)) {
            out.append(data->begin(), data->end());
            continue;
        }
        std::unique_lock lock(waiter->mutex);
        waiter->changed.wait(lock, [&] { return waiter->events > seen; });
        // An aborted response yields no output, so two aborted runs compare equal.
        if (waiter->aborted)
            return std::nullopt;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    static const fs::path path =
        fs::temp_directory_path() / ("vx-fuzz-template-" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    const auto whole = stream(path.string(), 1 << 20);
    const auto pieces = stream(path.string(), 1 + data[0] % 16);
    if (whole != pieces)
        std::abort();
    return 0;
}
