/*
 * Renames a batch of items within their folders in two phases recorded in a journal. Every source
 * first moves to a unique parking name in its folder, then each parked item moves to its target,
 * so items can exchange names. The journal is rewritten before each phase. On failure or cancel
 * the moves are undone in reverse and the journal is removed, and recover() undoes an interrupted
 * run found at start-up. Locks and cached pictures move only after the disk is settled.
 */
#include "browser/jobs/BatchRename.hpp"

#include "common/FileManagerUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/PathPrimitives.hpp"
#include "common/PathSafety.hpp"
#include "common/StringUtil.hpp"
#include "platform/foundation/AtomicFile.hpp"
#include "platform/foundation/FileStream.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <set>

namespace vx::browser {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJournalName = "rename.journal";
constexpr std::string_view kParkedPrefix = ".vx-renaming-";

// Never replaces what stands at the target.
std::string parentOf(const std::string& path) {
    return fs::path(path).parent_path().string();
}

// A user's item: inside the documents folder, outside its private "System" folder.
bool isUserItem(const std::string& path) {
    const std::string documents = FileOpertion::applicationDocumentsDirectory();
    // An unknown documents folder makes nothing a user item, so recovery then moves nothing.
    if (documents.empty() || !liesInside(documents, path))
        return false;
    const std::string system = documents + "/System";
    return path != system && !path.starts_with(system + "/");
}

} // namespace

BatchRename::BatchRename(std::string journalFolder) : folder_(std::move(journalFolder)) {}

std::string BatchRename::journalPath() const {
    return (fs::path(folder_) / kJournalName).string();
}

std::string BatchRename::defaultJournalFolder() {
    // Outside the documents folder: nothing a peer or the share stores can pose as a journal.
    return FileOpertion::getSupportSystemDirectory();
}

void BatchRename::recoverAtStartUp() {
    BatchRename(defaultJournalFolder()).recover();
}

bool BatchRename::writeJournal(int phase, const std::vector<Entry>& entries) const {
    // Layout: the phase, then each entry's from, parked and to paths, with every field followed by
    // a NUL.
    std::string text = std::to_string(phase);
    text.push_back('\0');
    for (const auto& entry : entries)
        for (const auto* part : {&entry.from, &entry.parked, &entry.to}) {
            text += *part;
            text.push_back('\0');
        }
    std::error_code ec;
    fs::create_directories(folder_, ec);
    // Written atomically with owner-only permissions (0600); a failure to create the folder shows
    // up here as a failed write.
    return platform::foundation::writeFileAtomically(journalPath(), text, nullptr, 0600);
}

void BatchRename::rollBack(int phase, const std::vector<Entry>& entries, std::size_t settled) {
    // Items that already took their new name go back to their parking place first, so that every
    // old name is free again before the parked items return to them.
    if (phase >= 2)
        for (std::size_t i = settled; i-- > 0;)
            if (!somethingAt(entries[i].parked) && somethingAt(entries[i].to))
                moveNoReplace(entries[i].to, entries[i].parked);
    // Only entries still at their parking name move back, last parked first.
    for (std::size_t i = entries.size(); i-- > 0;)
        if (somethingAt(entries[i].parked))
            moveNoReplace(entries[i].parked, entries[i].from);
}

BatchRename::Outcome BatchRename::run(const std::vector<Item>& items, const Cancelled& cancelled,
                                      const Progress& progress) {
    std::set<std::string> sources;
    std::set<std::string> targets;
    std::vector<Entry> entries;
    for (const auto& item : items) {
        // An item kept under its own name is dropped, so a batch of only such items ends Done with
        // no journal written.
        if (item.from == item.to)
            continue;
        if (!somethingAt(item.from) || parentOf(item.from) != parentOf(item.to) ||
            !targets.insert(item.to).second || !sources.insert(item.from).second)
            return Outcome::Refused;
        entries.push_back({item.from, {}, item.to});
    }
    // A target may exist only if it is itself a source that moves away. a.txt → b.txt with b.txt →
    // a.txt passes, while renaming onto an untouched existing item is refused.
    for (const auto& entry : entries)
        if (somethingAt(entry.to) && !sources.contains(entry.to))
            return Outcome::Refused;
    if (entries.empty())
        return Outcome::Done;
    for (auto& entry : entries)
        entry.parked =
            (fs::path(parentOf(entry.from)) / (std::string(kParkedPrefix) + StringUtil::stringWithUUID()))
                .string();
    // A null cancel check never stops the run.
    const auto stop = [&] { return cancelled && cancelled(); };

    if (!writeJournal(1, entries))
        return Outcome::Failed;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (stop() || !moveNoReplace(entries[i].from, entries[i].parked)) {
            // Asked again so that a failed move is reported as Cancelled only when cancel was also
            // requested.
            const bool wasCancelled = stop();
            rollBack(1, entries, 0);
            fs::remove(journalPath());
            return wasCancelled ? Outcome::Cancelled : Outcome::Failed;
        }
    }
    if (!writeJournal(2, entries)) {
        rollBack(1, entries, 0);
        fs::remove(journalPath());
        return Outcome::Failed;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (stop() || !moveNoReplace(entries[i].parked, entries[i].to)) {
            const bool wasCancelled = stop();
            // Entries before i already hold their target names and are passed as settled.
            rollBack(2, entries, i);
            fs::remove(journalPath());
            return wasCancelled ? Outcome::Cancelled : Outcome::Failed;
        }
        if (progress)
            progress(i + 1);
    }
    // The disk is settled; the locks and cached pictures follow through the parking names, so that
    // two items exchanging names exchange their locks too.
    for (const auto& entry : entries) {
        FileManagerUtil::removeThumbAndScreenImage(entry.from);
        FileManagerUtil::cutFileAndPassword(entry.from, entry.parked);
    }
    for (const auto& entry : entries)
        FileManagerUtil::cutFileAndPassword(entry.parked, entry.to);
    std::error_code ec;
    fs::remove(journalPath(), ec);
    return Outcome::Done;
}

void BatchRename::recover() {
    std::error_code linkCheck;
    // A symbolic link, or any other non-regular file, at the journal path means there is no
    // journal to recover.
    if (!fs::is_regular_file(fs::symlink_status(journalPath(), linkCheck)))
        return;
    platform::foundation::InputFile in(journalPath(), std::ios::binary);
    if (!in)
        return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', start)) {
        fields.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    std::error_code ec;
    // A journal whose field count is not 1 plus a multiple of 3 is discarded without moving
    // anything; bytes after the last NUL never form a field.
    if (fields.empty() || (fields.size() - 1) % 3 != 0) {
        fs::remove(journalPath(), ec);
        return;
    }
    // Any phase text other than "2" is treated as phase 1, which only returns parked items.
    const int phase = fields.front() == "2" ? 2 : 1;
    std::vector<Entry> entries;
    for (std::size_t i = 1; i + 2 < fields.size(); i += 3)
        entries.push_back({fields[i], fields[i + 1], fields[i + 2]});
    // Only parking names this class makes are ever moved back: a tampered journal cannot move
    // arbitrary files.
    std::erase_if(entries, [](const Entry& entry) {
        return !fs::path(entry.parked).filename().string().starts_with(kParkedPrefix) ||
               parentOf(entry.parked) != parentOf(entry.from) || parentOf(entry.to) != parentOf(entry.from) ||
               !isUserItem(entry.from) || !isUserItem(entry.parked) || !isUserItem(entry.to);
    });
    // Every entry counts as settled, so an entry whose parking name is empty but whose target
    // exists is moved back through its parking name.
    rollBack(phase, entries, entries.size());
    fs::remove(journalPath(), ec);
}

} // namespace vx::browser
