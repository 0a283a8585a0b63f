/*
 * Gives tests a fixture that puts a file-manager screen inside a navigation controller in the
 * window from BrowserTest, then works it through its table, action sheets and alerts. After an
 * action, a test calls settle, which runs the main loop until the screen has no running workers,
 * so later reads of rows or of the disk see finished work. Results are read back in two forms: row
 * names taken from the screen's sections, and sorted names taken from the documents folder on
 * disk. zipOf builds archive fixtures on disk. TearDown settles and dismisses sheets before it
 * drops the screen and its navigation, and the pasteboard is cleared both at the start and at the
 * end of each test.
 */
#pragma once

#include "BrowserTestSupport.hpp"

#include "browser/AddFile.hpp"
#include "browser/FileManagerController.hpp"
#include "common/CommonUtil.hpp"
#include "framework/archive/ZipFile.hpp"
#include "framework/archive/ZipWriteStream.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/pasteboard/Pasteboard.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/TextField.hpp"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace vx::tests {

// A browser screen in a navigation controller, driven as the user would: taps on rows, sheets and
// alerts, with the loop run until its worker is done.
class BrowserScreenFixture : public BrowserTest {
protected:
    using Names = std::vector<std::string>;
    using Screen = browser::FileManagerController;

    void SetUp() override {
        BrowserTest::SetUp();
        ::setenv("LANG", "en_US.UTF-8", 1);
        // The general pasteboard is emptied so that nothing copied in an earlier test can be
        // pasted in this one, and the screens are registered before any test calls open.
        platform::pasteboard::Pasteboard::generalPasteboard().clear();
        Screen::registerScreens();
    }
    void TearDown() override {
        // Settling first lets the screen's workers finish while the screen is still held, before
        // sheets are dismissed and the screen and navigation are released.
        if (screen)
            settle(*screen);
        platform::ui::ActionSheet::dismissAll();
        screen.reset();
        nav.reset();
        platform::pasteboard::Pasteboard::generalPasteboard().clear();
        BrowserTest::TearDown();
    }

    // Each call replaces the previous screen and navigation controller with new ones. The
    // defaults, an empty parent and an empty name, list the top of the documents folder, as the
    // base-screen tests in this suite show.
    std::shared_ptr<Screen> open(const std::string& parent = {}, const std::string& name = {}) {
        auto made = std::make_shared<Screen>();
        made->setParentpath(parent);
        made->setFolderpath(name);
        nav = std::make_shared<platform::ui::NavigationController>(made);
        window->setRootViewController(nav);
        // Loading the view makes the screen list its folder, so the rows can be read right after
        // open returns.
        made->view();
        screen = made;
        return made;
    }

    static void settle(Screen& on) {
        // ASSERT inside a helper ends only the helper: after the 60-second timeout the failure is
        // recorded and the caller goes on. The poll that follows runs whatever the finished
        // workers posted to the loop.
        ASSERT_TRUE(loop().runUntil([&on] { return !on.hasRunningWorkers(); }, std::chrono::seconds(60)));
        loop().poll();
    }
    void settle() { settle(*screen); }
    // An edited file's text is read on a worker: the editor shows it a few turns later.
    static void textRead(const browser::AddFile& editor) {
        // If the editor is still reading after 30 seconds, a failure is recorded and the caller
        // continues.
        ASSERT_TRUE(loop().runUntil([&editor] { return !editor.isReading(); }, std::chrono::seconds(30)));
    }

    platform::ui::IndexPath rowOf(const std::string& path) const { return rowIn(*screen, path); }
    static platform::ui::IndexPath rowIn(const browser::FileManagerBaseController& listing,
                                         const std::string& path) {
        // Each section is searched for the exact full path, and its section and row indexes are
        // returned. A bare file name never matches. If the path is absent, a failure is recorded
        // and a default IndexPath is returned.
        const auto& sections = listing.sectionsArray();
        for (std::size_t s = 0; s < sections.size(); ++s)
            for (std::size_t r = 0; r < sections[s].size(); ++r)
                if (sections[s][r] == path)
                    return {static_cast<int>(s), static_cast<int>(r)};
        ADD_FAILURE() << "no row for " << path;
        return {};
    }
    // A tap on the row, through the table as a finger would.
    void tap(const std::string& path) { screen->defaultTable()->tapRow(rowOf(path)); }

    Names rowNames() const {
        // All sections are flattened in listing order into last path components, so section
        // boundaries are lost.
        Names names;
        for (const auto& section : screen->sectionsArray())
            for (const auto& path : section)
                names.push_back(CommonUtil::getFileName(path));
        return names;
    }
    // Names in a folder of the documents (all of it by default), the private folder left out.
    Names onDisk(const std::string& relative = {}) const {
        // Only one level is listed. The result is sorted so that it does not depend on directory
        // iteration order. An entry named System is skipped in whatever folder is asked for.
        Names names;
        for (const auto& entry :
             std::filesystem::directory_iterator(relative.empty() ? docs() : doc(relative)))
            if (entry.path().filename() != "System")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string read(const std::string& relative) const {
        // The whole file is read as raw bytes. A missing file gives an empty string, because the
        // failed stream yields no characters.
        std::ifstream in(doc(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The titles of the sheet on screen.
    static Names sheetTitles() {
        Names titles;
        const auto sheet = platform::ui::ActionSheet::frontSheet();
        // When no sheet is shown, the result is an empty list rather than a failure.
        for (int i = 0; sheet && i < sheet->numberOfButtons(); ++i)
            titles.push_back(sheet->buttonTitleAtIndex(i));
        return titles;
    }
    // The key is looked up in the string table, and the first button whose title matches it
    // exactly is tapped. If there is no sheet, or no button matches, a failure is recorded and
    // nothing is tapped.
    static void tapSheet(std::string_view key) {
        const auto sheet = platform::ui::ActionSheet::frontSheet();
        ASSERT_TRUE(sheet) << "no sheet for " << key;
        const std::string title = platform::foundation::localizedString(key);
        for (int i = 0; i < sheet->numberOfButtons(); ++i)
            if (sheet->buttonTitleAtIndex(i) == title) {
                sheet->tapButton(i);
                return;
            }
        ADD_FAILURE() << "no row " << key;
    }
    // The text goes into the front alert's first field and button 1 is tapped. In the password
    // alerts of these tests, button 0 is Cancel and button 1 is OK.
    static void answerPassword(const std::string& text) {
        const auto alert = platform::ui::AlertView::frontAlert();
        ASSERT_TRUE(alert);
        ASSERT_TRUE(alert->textFieldAtIndex(0));
        alert->textFieldAtIndex(0)->setText(text);
        alert->tapButton(1);
    }
    // The root screen of the modal navigation the browser shows, else null.
    template <class T> std::shared_ptr<T> modal() const {
        // When the presented controller is a navigation controller holding at least one screen,
        // its first screen is cast. Otherwise the presented controller itself is cast. A type
        // mismatch gives null in either case.
        const auto presented =
            std::dynamic_pointer_cast<platform::ui::NavigationController>(screen->modalViewController());
        if (!presented || presented->viewControllers().empty())
            return std::dynamic_pointer_cast<T>(screen->modalViewController());
        return std::dynamic_pointer_cast<T>(presented->viewControllers().front());
    }

    // A zip archive holding the entries (name -> content), optionally encrypted.
    void zipOf(const std::string& relative, const std::vector<std::pair<std::string, std::string>>& entries,
               const std::optional<std::string>& password = std::nullopt) const {
        // Each entry is written with the current time, the given password, and a CRC computed
        // beforehand from the same bytes. Every entry stream is finished before the archive is
        // closed.
        ZipFile zip(doc(relative), ZipFile::ZipFileModeCreate);
        for (const auto& [name, text] : entries) {
            const std::vector<std::uint8_t> bytes(text.begin(), text.end());
            auto stream =
                zip.writeFileInZipWithName(name, std::chrono::system_clock::now(), 6, password, crcOf(bytes));
            stream->writeData(bytes);
            stream->finishedWriting();
        }
        zip.close();
    }
    // Computes a standard zlib CRC-32 seeded with 0; empty input gives 0.
    static std::uint32_t crcOf(const std::vector<std::uint8_t>& bytes) {
        return static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    }

    // This is the screen last opened. It is null until open is called, and TearDown settles it
    // only when it is set.
    std::shared_ptr<Screen> screen;
    std::shared_ptr<platform::ui::NavigationController> nav;
};

} // namespace vx::tests
