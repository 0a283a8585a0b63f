#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform::foundation {
struct Error;
}

namespace vx::browser {

// How a batch rename handed to the browser ended.
enum class RenameOutcome { Done, NameTaken, Failed, Cancelled };

// What the new-folder and batch-rename screen calls back on the listing that opened it.
class RenameMutipleDelegate {
public:
    virtual ~RenameMutipleDelegate() = default;
    // Makes the folder `name` in the shown folder, locked with `password` when one is given; false
    // when the name is taken or cannot be a folder name. `error` is never filled.
    virtual bool createFolder(const std::string& name, const std::optional<std::string>& password,
                              platform::foundation::Error* error) = 0;
    // The name is taken in the shown folder.
    virtual bool isNameTaken(const std::string& /*name*/) const { return false; }
    // Renames every item (full path) to its new name (one segment) all or nothing, on the browser's
    // worker; `done` runs on the main thread. The listing that cannot rename answers Failed.
    virtual void renameItems(std::vector<std::pair<std::string, std::string>> /*renames*/,
                             std::function<void(RenameOutcome)> done) {
        if (done)
            done(RenameOutcome::Failed);
    }
    // The screen's Cancel while a rename runs.
    virtual void cancelRename() {}
};

// The face of the new-folder screen its opener sets up before presenting it.
class RenameMutipleScreen {
public:
    virtual ~RenameMutipleScreen() = default;
    virtual void setIsOnline(bool online) = 0;
    virtual void setIsCreate(bool create) = 0;
    virtual void setRenameDelegate(RenameMutipleDelegate* delegate) = 0;
    virtual void setFilesName(const std::vector<std::string>& /*paths*/) {}
};

} // namespace vx::browser
