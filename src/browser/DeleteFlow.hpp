#pragma once

namespace vx::browser {

class FileManagerController;

// Deleting the chosen items: the sheet that asks, the locks asked for, the job, and what the screen
// shows after it.
class DeleteFlow {
public:
    explicit DeleteFlow(FileManagerController& screen) : screen_(screen) {}

    // The red Delete names what it removes; it asks for every lock among the items, then deletes.
    void showSheet();
    // Asks for the locks, then deletes: the sheet's Delete, or a row's swiped Delete.
    void confirmed();
    // Deletes the chosen items as a job.
    void deleteNow();

private:
    FileManagerController& screen_;
};

} // namespace vx::browser
