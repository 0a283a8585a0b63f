#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vx::platform::foundation {

// Replaces `path` whole with `bytes`: writes a temporary file in the same folder, flushes it to
// disk with the given mode, renames it over `path` and flushes the folder. Readers see either the
// old or the new contents, never a mix. False, with a reason in `error`, when any step fails (the
// temporary file is then removed and `path` is untouched). The folder must exist.
//
// `beforeRename`, when set, runs once the temporary file is on disk; answering false stops there and
// leaves the files as a crash at that point would (tests use it).
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string* error = nullptr, mode_t mode = 0600,
                         const std::function<bool()>& beforeRename = {});

} // namespace vx::platform::foundation
