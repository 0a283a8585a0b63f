#pragma once

#include "browser/jobs/JobProgress.hpp"

#include <functional>
#include <string>
#include <vector>

namespace vx::platform::foundation {
class WorkerThread;
}

namespace vx::browser {

// The items of a folder and its subfolders whose names contain a text, ignoring case and accents:
// each top-level item in name order, followed by what matches inside it. A link is listed, never
// entered; nothing beneath a lock is revealed; a cancel ends the walk with what was found.
class NameSearch {
public:
    using Matcher = std::function<bool(const std::string& name)>;

    // `hidden` is a top-level name never searched (the private working folder), or "".
    NameSearch(std::string folder, std::string text, std::string hidden)
        : folder_(std::move(folder)), text_(std::move(text)), hidden_(std::move(hidden)) {}

    std::vector<std::string> run(platform::foundation::WorkerThread& worker, JobProgress& progress) const;

    // Containment ignoring case and diacritics ("é" and "E" compare as "e").
    static Matcher matcher(const std::string& text);

private:
    std::string folder_;
    std::string text_;
    std::string hidden_;
};

} // namespace vx::browser
