#pragma once

#include "platform/foundation/Value.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vx {

// A history of transfers with other machines: <root>/History/<peer>/<yyyy-MM-dd>/<yyyy-MM-dd
// HH:mm:ss>.plist, each file the caller's header with the item array under `listKey`. The peer folder
// is named by the header's `nameKey`, reduced to one safe path segment. Paths handed in by callers are
// honoured only when they lie below History.
class PeerHistoryStore {
public:
    using Value = platform::foundation::Value;
    using Date = Value::Date;

    PeerHistoryStore(std::string (*systemDirectory)(), std::string_view nameKey, std::string_view listKey)
        : systemDirectory_(systemDirectory), nameKey_(nameKey), listKey_(listKey) {}

    // An item of a list as its members in key order, each a text, an integer or a truth value.
    using Member = std::pair<std::string_view, std::variant<std::string_view, std::int64_t, bool>>;
    // The members of the item at an index; valid until the next call.
    using Items = std::function<std::span<const Member>(std::size_t index)>;

    std::string historyDirectory() const;
    bool save(const Value::Dictionary& header, const Value::Array& lists, Date now) const;
    // The same with a list of `count` items given one at a time, each written as the dictionary of
    // its members without one being made: a transfer of thousands of items files them at once.
    bool save(const Value::Dictionary& header, std::size_t count, const Items& items, Date now) const;
    std::vector<std::string> peers() const;
    std::vector<std::string> filesOf(std::string_view peer) const;
    std::vector<std::string> files() const;
    std::optional<Value::Dictionary> read(const std::string& path) const;
    bool remove(const std::string& path) const;
    bool removeAll() const;
    // The peer's whole folder; false when there is none.
    bool removePeer(std::string_view peer) const;
    bool isHistoryPath(const std::string& path) const;

private:
    // The record's file for a header written at `now`, its folders made.
    std::string fileFor(const Value::Dictionary& header, Date now) const;

    std::string (*systemDirectory_)();
    std::string_view nameKey_;
    std::string_view listKey_;
};

} // namespace vx
