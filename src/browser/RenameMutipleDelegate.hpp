#pragma once

#include <optional>
#include <string>

namespace vx::platform::foundation {
struct Error;
}

namespace vx::browser {

// What the new-folder and batch-rename screen calls back on the listing that opened it.
class RenameMutipleDelegate {
public:
    virtual ~RenameMutipleDelegate() = default;
    // Makes the folder `name` in the shown folder, locked with `password` when one is given; false
    // when the name is taken or cannot be a folder name. `error` is never filled.
    virtual bool createFolder(const std::string& name, const std::optional<std::string>& password,
                              platform::foundation::Error* error) = 0;
};

// The face of the new-folder screen its opener sets up before presenting it.
class RenameMutipleScreen {
public:
    virtual ~RenameMutipleScreen() = default;
    virtual void setIsOnline(bool online) = 0;
    virtual void setIsCreate(bool create) = 0;
    virtual void setRenameDelegate(RenameMutipleDelegate* delegate) = 0;
};

} // namespace vx::browser
