#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vx::browser {

// Renames several items in one go, all or nothing. Every item is first parked under a temporary name
// in its own folder, then each takes its new name, so items may exchange names (a.txt <-> b.txt).
// A journal outside the documents records the run: a failure rolls back at once, and a run cut short
// by a crash is rolled back by recover() at the next start, which moves only parking names back to
// the user's items they came from.
class BatchRename {
public:
    struct Item {
        std::string from; // full path
        std::string to;   // full path in the same folder
    };
    enum class Outcome { Done, Refused, Failed, Cancelled };
    using Cancelled = std::function<bool()>;
    // Told after each item takes its new name, with the count so far.
    using Progress = std::function<void(std::size_t)>;

    // The journal lives in `journalFolder` (made when missing).
    explicit BatchRename(std::string journalFolder);

    // Refused (nothing touched) when a source is missing, a target name is used twice, a target
    // lies in another folder than its source, or a target is taken by an item outside the list.
    // Failed and Cancelled leave every item under its old name. Lock passwords and cached pictures
    // follow the items only when the whole run succeeded.
    Outcome run(const std::vector<Item>& items, const Cancelled& cancelled = {},
                const Progress& progress = {});
    // Rolls back a run the journal shows as unfinished; nothing when there is no journal.
    void recover();
    std::string journalPath() const;

    // The start-up check on the application's own journal.
    static void recoverAtStartUp();
    static std::string defaultJournalFolder();

private:
    struct Entry {
        std::string from;
        std::string parked;
        std::string to;
    };
    bool writeJournal(int phase, const std::vector<Entry>& entries) const;
    static void rollBack(int phase, const std::vector<Entry>& entries, std::size_t settled);

    std::string folder_;
};

} // namespace vx::browser
