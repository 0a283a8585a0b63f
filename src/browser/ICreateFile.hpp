#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vx::browser {

// What the new-text-file screen asks of the browser that opened it.
class ICreateFile {
public:
    virtual ~ICreateFile() = default;
    // Writes `content` as UTF-8 under `name` in the shown folder; `addType` 0 makes a new file, 1
    // replaces the file `oldName`. `written` is told on the main thread, once: false when the name is
    // taken by another item or is no name, or the file could not be written.
    virtual void CreateFile(const std::string& name, const std::string& content, std::int32_t addType,
                            const std::optional<std::string>& oldName, std::function<void(bool)> written) = 0;
};

} // namespace vx::browser
