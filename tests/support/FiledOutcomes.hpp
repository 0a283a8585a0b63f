// How each item filed about a peer ended, as both the session tests and the search through the
// sessions read the histories.
#pragma once

#include "transfer/session/BluetoothUtil.hpp"

#include <map>
#include <string>

namespace vx::tests {

// Path -> "outcome name" ("arrived-as one 2.txt") of every item filed about `peer`; an item filed
// more than once has each, in order, joined by " | ".
inline std::map<std::string, std::string> filedOutcomes(const std::string& peer) {
    std::map<std::string, std::string> items;
    for (const auto& file : BluetoothUtil::getActionHistoryListByHost(peer))
        if (const auto history = BluetoothUtil::getActionHistoryByFullPath(file))
            for (const auto& item : history->at(std::string(BluetoothUtil::kHistoryList)).asArray()) {
                const auto* outcome = item.find(std::string(BluetoothUtil::kOutcome));
                const auto* name = item.find(std::string(BluetoothUtil::kOutcomeName));
                std::string& line = items[item.find("ItemName")->asString()];
                line += (line.empty() ? "" : " | ") + (outcome ? outcome->asString() : "<none>") +
                        (name ? " " + name->asString() : "");
            }
    return items;
}

} // namespace vx::tests
