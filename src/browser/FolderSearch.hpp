#pragma once

#include "browser/JobSlot.hpp"

#include <string>
#include <vector>

namespace vx::browser {

class FileManagerController;

// The name search of the shown folder and its subfolders: it owns its job (a newer search replaces a
// running one) and the text it searched for, and puts the results into the listing. While it runs,
// the screen's order, right button and rows wait.
class FolderSearch {
public:
    explicit FolderSearch(FileManagerController& screen) : screen_(screen) {}

    // Searches for `text`; an empty text brings the whole folder back.
    void start(const std::string& text);
    void cancel() { job_.cancel(); }
    // false enters the running-search state, true leaves it.
    void restoreSearchState(bool finished);
    const std::string& text() const { return text_; }
    // Its job (perhaps a cancelled one) has not answered yet.
    bool busy() const { return job_.busy(); }
    bool isRunning() const { return job_.isRunning(); }
    // The search again for a shown result, else the listing again.
    void searchOrReload();
    // Items made and removed: a shown result keeps those that match, else the listing is read again.
    void addOrReload(const std::vector<std::string>& added, const std::vector<std::string>& removed);

private:
    void apply(std::vector<std::string> matches, bool isResult);

    FileManagerController& screen_;
    std::string text_;
    JobSlot job_;
};

} // namespace vx::browser
