#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vx::browser {

// What the new-text-file screen asks of the browser that opened it.
class ICreateFile {
public:
    virtual ~ICreateFile() = default;
    // Writes `content` as UTF-8 under `name` in the shown folder; `addType` 0 makes a new file, 1
    // replaces the file `oldName`. False when the name is taken by another item or is no name.
    virtual bool CreateFile(const std::string& name, const std::string& content, std::int32_t addType,
                            const std::optional<std::string>& oldName) = 0;
};

} // namespace vx::browser
