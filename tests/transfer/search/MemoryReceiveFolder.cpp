/*
 * Keeps a receive folder entirely in a shared State: files in a map by relative path, folders as a
 * set of paths, and a logical clock that stamps each write. Append handles find their file by id
 * rather than by path, so a rename keeps them attached, and a removed file makes them drop bytes
 * while still counting them. Marks live either in each File's own map or, when marksWithFiles is
 * false, in a store keyed by path whose entries carry the owning file's id, so another file later
 * put at that path reads none of them. Creating, appending, marking, removing and moving call the
 * state's changed hook after each change, where a search can stop the program between any two
 * changes.
 */
#include "transfer/search/MemoryReceiveFolder.hpp"

#include "transfer/planted/PlantedFault.hpp"

#include <cerrno>

namespace vx {

namespace {

constexpr std::string_view kPartial = "partial";
constexpr std::string_view kReceived = "received";

// An empty result means the root and ends the loops that walk up parents: "a.bin" gives "",
// "x/y/z" gives "x/y".
std::string parentOf(const std::string& relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

void changedIn(const MemoryReceiveFolder::State& state) {
    if (state.changed)
        state.changed();
}

MemoryReceiveFolder::File* fileWithId(MemoryReceiveFolder::State& state, std::uint64_t id,
                                      std::string* relative = nullptr) {
    for (auto& [name, file] : state.files)
        if (file.id == id) {
            if (relative)
                *relative = name;
            return &file;
        }
    return nullptr;
}

} // namespace

void MemoryReceiveFolder::State::write(const std::string& name, const std::string& bytes) {
    // operator[] makes a File with id 0 for a new name, and only then is an id taken, so
    // overwriting an existing file keeps its id and its marks.
    auto& file = files[name];
    if (file.id == 0)
        file.id = nextId++;
    file.bytes = bytes;
    // Both stamps get the same new tick; the clock starts at 1, so the first write stamps 2.
    file.modified = file.changed = ++clock;
}

bool MemoryReceiveFolder::State::remove(const std::string& name) {
    return files.erase(name) > 0;
}

// The File moves with its id and marks, and any file at `to` is overwritten; marks kept in the
// store stay under the old path.
bool MemoryReceiveFolder::State::rename(const std::string& from, const std::string& to) {
    const auto found = files.find(from);
    if (found == files.end())
        return false;
    // Taken out before the erase, which destroys found->second.
    File moved = std::move(found->second);
    // Only `changed` moves on, so `modified` still matches a received mark written before the
    // rename.
    moved.changed = ++clock;
    files.erase(found);
    files[to] = std::move(moved);
    return true;
}

class MemoryReceiveFolder::Appending final : public ReceiveFolder::AppendFile {
public:
    Appending(std::shared_ptr<State> state, std::string relative, std::uint64_t id, std::uint64_t size)
        : AppendFile(std::move(relative), size), state_(std::move(state)), id_(id) {}
    std::uint64_t sizeOnDisk() const override {
        // Looked up by id so a renamed file is still found; once it is removed, the size this
        // handle counted is reported instead.
        const auto* file = fileWithId(*state_, id_);
        return file ? file->bytes.size() : size_;
    }
    bool append(std::span<const std::uint8_t> bytes) override {
        // A planted errno wins and is consumed once; otherwise an append larger than `room` fails
        // with ENOSPC and leaves `room` unchanged, e.g. room 100 and 150 bytes.
        if (state_->failNextAppend != 0 || bytes.size() > state_->room) {
            error_ = state_->failNextAppend != 0 ? std::exchange(state_->failNextAppend, 0) : ENOSPC;
            errno = error_;
            return false;
        }
        // All ones means no limit, so it is never decremented.
        if (state_->room != ~std::uint64_t{0})
            state_->room -= bytes.size();
        // With the file gone the bytes go nowhere, yet room is charged, size_ grows and the append
        // reports success.
        if (auto* file = fileWithId(*state_, id_)) {
            file->bytes.append(bytes.begin(), bytes.end());
            file->modified = file->changed = ++state_->clock;
        }
        size_ += bytes.size();
        changedIn(*state_);
        return true;
    }
    void unmark() const override {
        std::string relative;
        // Found by id, so the partial mark is removed at whatever path the file has now.
        if (fileWithId(*state_, id_, &relative)) {
            removeMark(*state_, relative, std::string(kPartial));
            changedIn(*state_);
        }
    }
    bool markReceived(const std::string& item, std::uint64_t total,
                      std::int64_t senderModified) const override {
        std::string relative;
        const auto* file = fileWithId(*state_, id_, &relative);
        if (!file)
            return false;
        // The failure is consumed once; the file's id is recorded in `unmarked`, and no received
        // mark is written.
        if (std::exchange(state_->failNextMark, false)) {
            ++state_->marksFailed;
            state_->unmarked.insert(id_);
            errno = ENOSPC;
            return false;
        }
        // The mark records the size and modification stamp as they are now, so a later read can
        // tell whether the file changed since.
        writeMark(
            *state_, relative, std::string(kReceived),
            receive::ReceivedMark{item, total, senderModified, file->bytes.size(), file->modified}.text());
        changedIn(*state_);
        return true;
    }

private:
    std::shared_ptr<State> state_;
    std::uint64_t id_;
};

std::optional<std::string> MemoryReceiveFolder::readMark(const State& state, const std::string& relative,
                                                         const std::string& attribute) {
    const auto file = state.files.find(relative);
    if (file == state.files.end())
        return std::nullopt;
    if (state.marksWithFiles) {
        const auto mark = file->second.marks.find(attribute);
        return mark == file->second.marks.end() ? std::nullopt : std::optional(mark->second);
    }
    const auto kept = state.store.find(relative);
    // An entry left by an earlier file at the same path is ignored: a file with id 3 moved away
    // and a new one with id 7 at the path reads nothing from the id-3 entry.
    if (kept == state.store.end() || kept->second.first != file->second.id)
        return std::nullopt;
    const auto mark = kept->second.second.find(attribute);
    return mark == kept->second.second.end() ? std::nullopt : std::optional(mark->second);
}

void MemoryReceiveFolder::writeMark(State& state, const std::string& relative, const std::string& attribute,
                                    const std::string& text) {
    const auto file = state.files.find(relative);
    if (file == state.files.end())
        return;
    if (state.marksWithFiles) {
        file->second.marks[attribute] = text;
        return;
    }
    // Under this planted fault, marks written to the store vanish.
    if (receive::planted(receive::PlantedFault::MarksLostWithoutStore))
        return;
    auto& kept = state.store[relative];
    // An entry that belonged to another file is reset, dropping its marks, before this one is
    // added.
    if (kept.first != file->second.id)
        kept = {file->second.id, {}};
    kept.second[attribute] = text;
}

void MemoryReceiveFolder::removeMark(State& state, const std::string& relative,
                                     const std::string& attribute) {
    if (state.marksWithFiles) {
        if (const auto file = state.files.find(relative); file != state.files.end())
            file->second.marks.erase(attribute);
        return;
    }
    // The id is not checked here; an entry left with no marks is erased.
    if (const auto kept = state.store.find(relative); kept != state.store.end()) {
        kept->second.second.erase(attribute);
        if (kept->second.second.empty())
            state.store.erase(kept);
    }
}

ReceiveFolder::Entry MemoryReceiveFolder::entry(const std::string& relative) const {
    if (const auto file = state_->files.find(relative); file != state_->files.end())
        return {Kind::File, file->second.bytes.size(), file->second.modified, file->second.id,
                file->second.changed};
    if (state_->folders.contains(relative))
        return {Kind::Folder, 0, 0};
    // A path under a file, such as "a.bin/x" while "a.bin" is a file, is Blocked; anything else
    // gets a default Entry.
    for (std::string parent = parentOf(relative); !parent.empty(); parent = parentOf(parent))
        if (state_->files.contains(parent))
            return {Kind::Blocked, 0, 0};
    return {};
}

std::vector<std::string> MemoryReceiveFolder::fileNames(const std::string& folder) const {
    std::vector<std::string> names;
    // Only direct children are listed, "" giving top-level files; folders are not.
    for (const auto& [name, file] : state_->files)
        if (parentOf(name) == folder)
            names.push_back(name);
    return names;
}

bool MemoryReceiveFolder::makeFolders(const std::string& relative) const {
    // Every prefix is checked before any is inserted, so with a file "a" the path "a/b/c" fails
    // and adds no folders; an empty path succeeds.
    for (std::string prefix = relative; !prefix.empty(); prefix = parentOf(prefix))
        if (state_->files.contains(prefix))
            return false;
    for (std::string prefix = relative; !prefix.empty(); prefix = parentOf(prefix))
        state_->folders.insert(prefix);
    return true;
}

std::unique_ptr<ReceiveFolder::AppendFile>
MemoryReceiveFolder::createAppend(const std::string& relative) const {
    // Both a taken path and a blocked parent report EEXIST.
    if (entry(relative).kind != Kind::Missing || !makeFolders(parentOf(relative))) {
        errno = EEXIST;
        return nullptr;
    }
    auto& file = state_->files[relative];
    file.id = state_->nextId++;
    file.modified = file.changed = ++state_->clock;
    // Drops store marks left at this path by an earlier file, so the new file starts unmarked.
    state_->store.erase(relative);
    changedIn(*state_);
    return std::make_unique<Appending>(state_, relative, file.id, 0);
}

std::unique_ptr<ReceiveFolder::AppendFile> MemoryReceiveFolder::createPartial(const std::string& relative,
                                                                              const PartialMark& mark) const {
    if (entry(relative).kind != Kind::Missing || !makeFolders(parentOf(relative))) {
        errno = EEXIST;
        return nullptr;
    }
    auto& file = state_->files[relative];
    file.id = state_->nextId++;
    file.modified = file.changed = ++state_->clock;
    const auto id = file.id;
    state_->store.erase(relative);
    // Made, then marked, as on disk: the program may stop between.
    changedIn(*state_);
    writeMark(*state_, relative, std::string(kPartial), mark.text());
    changedIn(*state_);
    return std::make_unique<Appending>(state_, relative, id, 0);
}

std::unique_ptr<ReceiveFolder::AppendFile> MemoryReceiveFolder::openPartial(const std::string& relative,
                                                                            const std::string& item) const {
    std::uint64_t size = 0;
    // The handle resumes from the file's current length; a missing or foreign mark gives nullptr
    // without setting errno.
    const auto mark = markOf(relative, &size);
    if (!mark || mark->item != item)
        return nullptr;
    // at() cannot throw here, since markOf returns a mark only when the file exists.
    return std::make_unique<Appending>(state_, relative, state_->files.at(relative).id, size);
}

std::optional<PartialMark> MemoryReceiveFolder::markOf(const std::string& relative,
                                                       std::uint64_t* size) const {
    const auto file = state_->files.find(relative);
    if (file == state_->files.end())
        return std::nullopt;
    if (size)
        *size = file->second.bytes.size();
    const auto text = readMark(*state_, relative, std::string(kPartial));
    return text ? PartialMark::parse(*text) : std::nullopt;
}

std::optional<receive::ReceivedMark> MemoryReceiveFolder::receivedMarkOf(const std::string& relative) const {
    const auto text = readMark(*state_, relative, std::string(kReceived));
    return text ? receive::ReceivedMark::parse(*text) : std::nullopt;
}

std::optional<std::string> MemoryReceiveFolder::contents(const std::string& relative,
                                                         std::uint64_t limit) const {
    const auto file = state_->files.find(relative);
    // The limit is inclusive: a file exactly `limit` bytes long is returned.
    if (file == state_->files.end() || file->second.bytes.size() > limit)
        return std::nullopt;
    return file->second.bytes;
}

bool MemoryReceiveFolder::removeFile(const std::string& relative) const {
    // Store marks for the path are dropped even when no file was there.
    state_->store.erase(relative);
    const bool removed = state_->files.erase(relative) > 0;
    if (removed)
        changedIn(*state_);
    return removed;
}

bool MemoryReceiveFolder::moveFile(const std::string& from, const std::string& to, bool replace) const {
    if (!state_->files.contains(from)) {
        errno = ENOENT;
        return false;
    }
    // A folder at the target fails with EISDIR even when replacing is allowed.
    if (state_->folders.contains(to) || (!replace && state_->files.contains(to))) {
        errno = state_->folders.contains(to) ? EISDIR : EEXIST;
        return false;
    }
    // Store marks travel with the file; otherwise any left at the target are dropped so the moved
    // file inherits none.
    if (const auto kept = state_->store.find(from); kept != state_->store.end()) {
        state_->store[to] = kept->second;
        state_->store.erase(from);
    } else {
        state_->store.erase(to);
    }
    state_->rename(from, to);
    changedIn(*state_);
    return true;
}

} // namespace vx
