#pragma once

#include "browser/ICreateFile.hpp"
#include "browser/RenameMutipleDelegate.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vx::browser {

class FileManagerController;

// New and edited text files and renames in the browser: it opens the editor or the rename screen,
// answers them, and writes or renames as jobs.
class FileEdits : public ICreateFile, public RenameMutipleDelegate {
public:
    explicit FileEdits(FileManagerController& screen) : screen_(screen) {}

    // The editor for a new "Untitle.txt" (the next free name).
    void addFile();
    // The editor for the chosen text file; anything else is renamed instead.
    void editFile();
    // The chosen items' locks are asked for, then the rename screen opens for them.
    void renameFiles();

    void CreateFile(const std::string& name, const std::string& content, std::int32_t addType,
                    const std::optional<std::string>& oldName, std::function<void(bool)> written) override;

    bool createFolder(const std::string& name, const std::optional<std::string>& password,
                      platform::foundation::Error* error) override;
    bool isNameTaken(const std::string& name) const override;
    void renameItems(std::vector<std::pair<std::string, std::string>> renames,
                     std::function<void(RenameOutcome)> done) override;
    void cancelRename() override;

private:
    void openEditor(const std::string& path, std::int32_t addType);
    void openRenameScreen(const std::vector<std::string>& paths);

    FileManagerController& screen_;
};

} // namespace vx::browser
