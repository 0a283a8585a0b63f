/*
 * Builds the help contents table. A background job reads the help folder's localized index page,
 * decodes it as UTF-8 or GBK, and parses the lists in its body into sections of titles plus a map
 * from each title to its link. The job's reply installs these on the controller and reloads the
 * table. Selecting a row or its accessory button looks up that title's link, adds the language
 * suffix to the file name, confines it to the help folder and pushes a phone or tablet help page
 * with its file URL. Releasing cancels the job and detaches the table before the containers are
 * cleared.
 */
#include "shell/HelpCategoryController.hpp"

#include "common/EncodingUtil.hpp"
#include "common/FileUtil.hpp"
#include "common/PathSafety.hpp"
#include "common/StringUtil.hpp"
#include "framework/xml/LiteXML.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/FileStream.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "platform/ui/TableViewCell.hpp"
#include "shell/HelpWebViewController.hpp"
#include "shell/HelpWebViewController_ipad.hpp"

#include <filesystem>
#include <iterator>

namespace vx::shell {

using namespace platform::ui;
using platform::foundation::ApplicationHome;
using platform::foundation::StringTable;
namespace fs = std::filesystem;

namespace {

fs::path helpFolder() {
    return ApplicationHome::resources() / std::string(HelpCategoryController::kHelpFolder);
}

// Anything but an existing regular file, or one that fails to open, gives none; the whole file is
// read as binary so the decoder sees the raw bytes.
std::optional<std::string> readWhole(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    platform::foundation::InputFile in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// UTF-8, else GBK; none when neither reads the bytes.
std::optional<std::string> decodeIndex(const std::string& raw) {
    const EncodingUtil::Bytes bytes(raw.begin(), raw.end());
    if (auto text = EncodingUtil::decodeBytes(bytes, "UTF-8"))
        return text;
    return EncodingUtil::decodeBytes(bytes, EncodingUtil::convertStringToNSStringEncoding("GBK"));
}

// A missing anchor gives empty text, which the parser treats as no entry at all.
std::string linkText(const LiteXMLElement* anchor) {
    return anchor ? StringUtil::decodeUrl(LiteXML::textForElement(anchor)) : std::string();
}

// An anchor without href maps to an empty link.
std::string linkTarget(const LiteXMLElement* anchor) {
    return anchor ? LiteXML::valueOfAttributeNamed("href", anchor).value_or("") : std::string();
}

// Letters, digits, "-", ".", "_", "~" and "/" stay as they are, so the path's separators survive
// in the URL.
bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

// Every other byte becomes "%" and two upper-case hex digits, e.g. a space (0x20) becomes %20; a
// multi-byte UTF-8 name gets one escape per byte.
std::string fileURL(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (isUnreserved(c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

} // namespace

HelpCategoryController::HelpCategoryController(std::string nibName)
    : AppOtherUIViewController(std::move(nibName)) {}

HelpCategoryController::~HelpCategoryController() {
    releaseHelpCategoryController();
}

// Registers both help page screens along with this one, so registering the contents also makes its
// pages reachable.
void HelpCategoryController::registerScreens() {
    ScreenRegistry::shared().registerScreen(std::string(kNibName), [](const std::string& nibName) {
        return std::make_shared<HelpCategoryController>(nibName);
    });
    HelpWebViewController::registerScreens();
    HelpWebViewController_ipad::registerScreens();
}

void HelpCategoryController::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    // A table coming from the nib is kept; otherwise a clear one filling the root view is made.
    if (!tableView_) {
        const auto& root = view();
        tableView_ = std::make_shared<TableView>(root->bounds(), TableViewStyle::Plain);
        tableView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        tableView_->setBackgroundColor(Color::clear());
        root->addSubview(tableView_);
    }
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    // Loading starts only once the table has its data source, so the reply's reloadData reaches
    // it.
    configurationSections();
}

void HelpCategoryController::configurationSections() {
    sectionArray_.clear();
    sectionTitle_.clear();
    dictTitles_.clear();
    contentsLoaded_ = false;
    // A read still running is cancelled before the new job replaces it.
    reading_.cancel();
    // parseHelp is static and returns a Contents value, so the worker touches no member; only the
    // reply writes the containers.
    reading_ = platform::dispatch::startJob(weak_from_this(), "help index",
                                            [](platform::dispatch::JobContext<>&) { return parseHelp(); },
                                            {.reply = [this](Contents contents) {
                                                sectionArray_ = std::move(contents.sections);
                                                sectionTitle_ = std::move(contents.titles);
                                                dictTitles_ = std::move(contents.links);
                                                // Set even when the index was missing or unreadable,
                                                // so an empty table still counts as loaded.
                                                contentsLoaded_ = true;
                                                if (tableView_)
                                                    tableView_->reloadData();
                                            }});
}

std::string HelpCategoryController::getLocalTitle(const std::string& name) {
    // The table is loaded on every call; with no table or no "prefix" key the name comes back
    // unchanged ("index" stays "index"), and with prefix "-2" it becomes "index-2".
    const auto table = StringTable::load(ApplicationHome::resources() / "en.lproj" / "help.strings");
    return name + (table ? table->lookup("prefix").value_or("") : std::string());
}

HelpCategoryController::Contents HelpCategoryController::parseHelp() {
    Contents contents;
    // The index is "<name><suffix>.html" in the help folder, e.g. index.html when there is no
    // suffix.
    const auto raw = readWhole(helpFolder() / (getLocalTitle("index") + ".html"));
    if (!raw)
        return contents;
    const auto text = decodeIndex(*raw);
    if (!text)
        return contents;
    // Only the text between <body> and </body>, matched case-insensitively, is parsed; the li
    // entries are then looked for directly under the parsed root.
    const std::string body =
        StringUtil::trim(StringUtil::subString(*text, "<body>", "</body>", CaseInsensitiveSearch));
    const auto parser = LiteXML::litexmlWithXMLString(body);
    const LiteXMLElement* root = parser ? parser->rootXMLElement() : nullptr;
    if (!root)
        return contents;

    // Collects one top-level entry's titles; it is moved into sections and cleared after each
    // top-level li.
    std::vector<std::string> group;
    for (const LiteXMLElement* entry = LiteXML::childElementNamed("li", root); entry;
         entry = LiteXML::nextSiblingNamed("li", entry)) {
        // A top-level li holding a ul is a titled section: its span gives the header, and each
        // nested li whose anchor text is non-empty gives a row.
        if (const LiteXMLElement* list = LiteXML::childElementNamed("ul", entry)) {
            const LiteXMLElement* span = LiteXML::childElementNamed("span", entry);
            const std::string title = span ? StringUtil::decodeUrl(LiteXML::textForElement(span)) : "";
            for (const LiteXMLElement* item = LiteXML::childElementNamed("li", list); item;
                 item = LiteXML::nextSiblingNamed("li", item)) {
                const LiteXMLElement* anchor = LiteXML::childElementNamed("a", item);
                const std::string name = linkText(anchor);
                if (name.empty())
                    continue;
                // A duplicate title overwrites the earlier link, so every row with that title
                // opens the later page.
                contents.links[name] = linkTarget(anchor);
                group.push_back(name);
            }
            // A header is pushed only for a non-empty section, which keeps titles one-to-one with
            // sections.
            if (!group.empty())
                contents.titles.push_back(title);
        } else {
            // A top-level li without a ul becomes a one-row section with an empty header.
            const LiteXMLElement* anchor = LiteXML::childElementNamed("a", entry);
            const std::string name = linkText(anchor);
            if (!name.empty()) {
                contents.links[name] = linkTarget(anchor);
                group.push_back(name);
                contents.titles.push_back("");
            }
        }
        if (!group.empty()) {
            contents.sections.push_back(std::move(group));
            group.clear();
        }
    }
    return contents;
}

std::string HelpCategoryController::getItem(const IndexPath& indexPath) const {
    // An out-of-range section or row gives an empty title, which has no link because entries with
    // empty names are skipped.
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(sectionArray_.size()))
        return {};
    const auto& rows = sectionArray_[static_cast<std::size_t>(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(rows.size()))
        return {};
    return rows[static_cast<std::size_t>(indexPath.row)];
}

std::string HelpCategoryController::pageForLink(const std::string& link) {
    const std::string folder = FileUtil::getFileDirectory(link);
    const std::string name = FileUtil::getFileName(link);
    // Cut at the first dot, so "a.b.html" gives the stem "a"; a name with no dot stays whole
    // because find returns npos.
    const std::string stem = name.substr(0, name.find('.'));
    const std::string file = getLocalTitle(stem) + "." + FileUtil::getFileExtension(link);
    // E.g. with prefix "-2", "docs/intro.html" becomes "docs/intro-2.html", and a bare
    // "intro.html" becomes "intro-2.html".
    return folder.empty() ? file : folder + "/" + file;
}

std::optional<std::string> HelpCategoryController::pageURL(const std::string& page) {
    // The index is a resource file like any other: its links may only name pages of the help folder.
    const auto full = resolveInside(helpFolder(), page);
    // No URL is built for a page that resolves outside the help folder.
    if (!full)
        return std::nullopt;
    return fileURL(full->string());
}

int HelpCategoryController::numberOfSections(TableView&) {
    return static_cast<int>(sectionArray_.size());
}

int HelpCategoryController::numberOfRows(TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(sectionArray_.size()))
        return 0;
    return static_cast<int>(sectionArray_[static_cast<std::size_t>(section)].size());
}

std::optional<std::string> HelpCategoryController::titleForHeader(TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(sectionTitle_.size()))
        return std::nullopt;
    return sectionTitle_[static_cast<std::size_t>(section)];
}

std::shared_ptr<TableViewCell> HelpCategoryController::cellForRow(TableView& table,
                                                                  const IndexPath& indexPath) {
    static const std::string identifier = "Cell";
    auto cell = table.dequeueReusableCell(identifier, TableViewCellStyle::Default);
    cell->setAccessoryType(TableViewCellAccessoryType::DetailDisclosureButton);
    cell->textLabel()->setText(getItem(indexPath));
    // Only phones get the bold 14-point font; tablets keep the cell's default.
    if (!Application::sharedApplication().isPad())
        cell->textLabel()->setFont(Font::boldSystemFont(14));
    return cell;
}

void HelpCategoryController::didSelectRow(TableView&, const IndexPath& indexPath) {
    const std::string title = getItem(indexPath);
    // Rows are matched to links by their title text, not by position.
    const auto link = dictTitles_.find(title);
    if (link == dictTitles_.end())
        return;
    const auto url = pageURL(pageForLink(link->second));
    if (!url)
        return;
    std::shared_ptr<HelpWebViewController> page;
    // On a tablet the tablet subclass is made and held through the base pointer; both kinds get
    // the same URL and title.
    if (Application::sharedApplication().isPad())
        page = std::make_shared<HelpWebViewController_ipad>();
    else
        page = std::make_shared<HelpWebViewController>();
    page->setUrl(*url);
    page->setTitle(title);
    // Without a navigation controller the page is built but never shown.
    if (auto* navigation = navigationController())
        navigation->pushViewController(page, true);
}

void HelpCategoryController::accessoryButtonTapped(TableView& table, const IndexPath& indexPath) {
    // The accessory button does exactly what selecting the row does.
    didSelectRow(table, indexPath);
}

void HelpCategoryController::viewDidUnload() {
    AppOtherUIViewController::viewDidUnload();
    releaseHelpCategoryController();
}

void HelpCategoryController::releaseHelpCategoryController() {
    // Cancelled before the table and containers that its reply writes to are dropped.
    reading_.cancel();
    if (tableView_) {
        // Detached before the reference is dropped, so the table keeps no pointer back to this
        // controller.
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
    sectionTitle_.clear();
    tableView_.reset();
    sectionArray_.clear();
    dictTitles_.clear();
}

} // namespace vx::shell
