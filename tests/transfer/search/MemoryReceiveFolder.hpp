#pragma once

#include "transfer/session/ReceiveFolder.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace vx {

// A receive folder held in memory: what a search over every order of events runs the session on,
// the folder's state copied at each branch. Files keep their marks with them, or, as a file system
// that keeps none, beside them by path (a file renamed or rewritten by someone else loses them).
class MemoryReceiveFolder final : public ReceiveFolder {
public:
    struct File {
        std::string bytes;
        std::int64_t modified = 0;
        // Which file it is: a file the user writes anew is another.
        std::uint64_t id = 0;
        // When it was last written or put at its path.
        std::int64_t changed = 0;
        std::map<std::string, std::string> marks;
        bool operator==(const File&) const = default;
    };
    struct State {
        std::map<std::string, File> files;
        std::set<std::string> folders;
        bool marksWithFiles = true;
        // Marks kept beside, by path: the file's id and its marks.
        using Store = std::map<std::string, std::pair<std::uint64_t, std::map<std::string, std::string>>>;
        Store store;
        // Kept beside the folder at the other path it was moved to (or from, while it is there).
        Store storeElsewhere;
        bool away = false;
        std::int64_t clock = 1;
        std::uint64_t nextId = 1;
        // The next append fails with this errno (0: none), or the disk holds no more than `room`
        // bytes of appends.
        int failNextAppend = 0;
        std::uint64_t room = ~std::uint64_t{0};
        // The next received mark cannot be written (no room for it), and how many could not.
        bool failNextMark = false;
        int marksFailed = 0;
        // The files whose received mark could not be written.
        std::set<std::uint64_t> unmarked;
        // Called after each change the folder makes (a search stops the program there by throwing).
        std::function<void()> changed;

        // The user's own doings.
        void write(const std::string& name, const std::string& bytes);
        bool remove(const std::string& name);
        bool rename(const std::string& from, const std::string& to);
    };

    explicit MemoryReceiveFolder(std::shared_ptr<State> state, std::string path = "/memory")
        : state_(std::move(state)), path_(std::move(path)) {}

    const std::string& path() const override { return path_; }
    bool keepsMarksWithFiles() const override { return state_->marksWithFiles; }
    Entry entry(const std::string& relative) const override;
    // After every change so far.
    std::int64_t now() const override { return state_->clock + 1; }
    std::vector<std::string> fileNames(const std::string& folder) const override;
    bool makeFolders(const std::string& relative) const override;
    std::unique_ptr<AppendFile> createAppend(const std::string& relative) const override;
    std::unique_ptr<AppendFile> createPartial(const std::string& relative,
                                              const PartialMark& mark) const override;
    std::unique_ptr<AppendFile> openPartial(const std::string& relative,
                                            const std::string& item) const override;
    std::optional<PartialMark> markOf(const std::string& relative, std::uint64_t* size) const override;
    std::optional<receive::ReceivedMark> receivedMarkOf(const std::string& relative) const override;
    std::optional<std::string> contents(const std::string& relative, std::uint64_t limit) const override;
    bool removeFile(const std::string& relative) const override;
    bool moveFile(const std::string& from, const std::string& to, bool replace) const override;

    // The marks of a file, with it or beside it.
    static std::optional<std::string> readMark(const State& state, const std::string& relative,
                                               const std::string& attribute);
    static void writeMark(State& state, const std::string& relative, const std::string& attribute,
                          const std::string& text);
    static void removeMark(State& state, const std::string& relative, const std::string& attribute);

private:
    class Appending;
    std::shared_ptr<State> state_;
    std::string path_;
};

} // namespace vx
