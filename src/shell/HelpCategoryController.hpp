#pragma once

#include "platform/dispatch/JobRunner.hpp"
#include "platform/ui/TableView.hpp"
#include "shell/BaseUIViewController.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::shell {

// The manual's contents: the help index page's nested lists as a sectioned table of page titles; a
// tap opens the page in a help page screen. The index is read off the main thread; the table stays
// empty over the background until it has been.
class HelpCategoryController : public AppOtherUIViewController,
                               public platform::ui::TableViewDataSource,
                               public platform::ui::TableViewDelegate {
public:
    static constexpr std::string_view kNibName = "HelpCategoryController";
    static constexpr std::string_view kHelpFolder = "help";

    explicit HelpCategoryController(std::string nibName = std::string(kNibName));
    ~HelpCategoryController() override;

    static void registerScreens();

    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::vector<std::vector<std::string>>& sectionArray() const { return sectionArray_; }
    const std::vector<std::string>& sectionTitle() const { return sectionTitle_; }
    const std::map<std::string, std::string>& dictTitles() const { return dictTitles_; }
    // The index has been read (or found missing) and the table shows it.
    bool isContentsLoaded() const { return contentsLoaded_; }
    const platform::dispatch::Job& contentsReading() const { return reading_; }

    // What the index lists: page titles in sections, each section's title, each title's link.
    struct Contents {
        std::vector<std::vector<std::string>> sections;
        std::vector<std::string> titles;
        std::map<std::string, std::string> links;
    };

    void viewDidLoad() override;
    void viewDidUnload() override;

    // Empties the table and reads the index again.
    void configurationSections();
    // Reads and parses the index of the help folder (any thread); empty when it cannot be read.
    static Contents parseHelp();
    // The name followed by the language suffix of the "help" string table ("" by default).
    static std::string getLocalTitle(const std::string& name);
    std::string getItem(const platform::ui::IndexPath& indexPath) const;
    // The page a link of the index names, relative to the help folder: the link's folder, its name up
    // to the first ".", the language suffix, "." and its extension.
    static std::string pageForLink(const std::string& link);
    // The file URL of a page inside the help folder; none for a page that would lie outside it.
    static std::optional<std::string> pageURL(const std::string& page);

    int numberOfSections(platform::ui::TableView&) override;
    int numberOfRows(platform::ui::TableView&, int section) override;
    std::optional<std::string> titleForHeader(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell>
    cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void didSelectRow(platform::ui::TableView&, const platform::ui::IndexPath& indexPath) override;
    void accessoryButtonTapped(platform::ui::TableView& table,
                               const platform::ui::IndexPath& indexPath) override;

private:
    void releaseHelpCategoryController();

    std::shared_ptr<platform::ui::TableView> tableView_;
    std::vector<std::vector<std::string>> sectionArray_;
    std::vector<std::string> sectionTitle_;
    std::map<std::string, std::string> dictTitles_;
    bool contentsLoaded_ = false;
    platform::dispatch::Job reading_;
};

} // namespace vx::shell
