#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform::addressbook {

// The keys of an address book's persons, kept for the duplicate check of imports, which runs on
// workers and on the main thread alike. The keys are made by the caller; this only keeps them.
class PersonKeyCache {
public:
    using Load = std::function<std::vector<std::string>()>;

    // Whether `key` is among the kept keys; with none kept (or an empty list), `load` makes them
    // first (outside the lock: it reads the book) and they are kept.
    bool contains(const std::string& key, const Load& load);
    void set(std::vector<std::string> keys);
    void clear();

private:
    std::mutex mutex_;
    std::optional<std::vector<std::string>> keys_;
};

} // namespace vx::platform::addressbook
