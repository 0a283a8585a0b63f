/*
 * Tests how a folder's contents become a listing: FolderListing::itemNames and
 * FolderListing::build turn a ListingRequest (folder, topLevel, and optionally filter or
 * searchArray) into names, sections and a count. ListingLoader runs the same build on a worker and
 * hands the result to a callback through the main loop. The folder, file, doc, docs and loop
 * helpers come from the BrowserTest fixture. Tests check which entries are hidden, how links and
 * unreadable folders behave, and that only the newest live load is ever reported.
 */
#include "BrowserTestSupport.hpp"

#include "browser/FolderListing.hpp"
#include "browser/ListingLoader.hpp"
#include "common/CommonUtil.hpp"
#include "common/StagingFile.hpp"
#include "support/JobWait.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

using vx::browser::FolderListing;
using vx::browser::KindTables;
using vx::browser::ListingLoader;
using vx::browser::ListingRequest;
using vx::browser::ListingResult;
using Names = std::vector<std::string>;

namespace {

// Directory reads come back in no fixed order, so each name list is sorted before it is compared.
Names sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

class FolderListingTest : public vx::tests::BrowserTest {
protected:
    // Only folder and topLevel are set here; tests that need a filter or search results set those
    // fields on the returned copy.
    ListingRequest request(const std::string& folder, bool topLevel) const {
        ListingRequest r;
        r.folder = folder;
        r.topLevel = topLevel;
        return r;
    }
};

TEST_F(FolderListingTest, HidesPrivateAndPlatformNamesOnlyWhereTheyBelong) {
    folder("System/Tmp");
    file(".DS_Store");
    file(".hidden");
    folder("__MACOSX");
    file("sub/System/inner.txt");
    file("sub/.DS_Store");
    file("sub/a.txt");

    // At the top level .DS_Store, __MACOSX and System are dropped, yet .hidden stays, so a leading
    // dot alone does not hide an entry.
    EXPECT_EQ(sorted(FolderListing::itemNames(request(docs(), true))), (Names{".hidden", "sub"}));
    // Below the top level a folder named System is the user's own.
    EXPECT_EQ(sorted(FolderListing::itemNames(request(doc("sub"), false))), (Names{"System", "a.txt"}));
}

// A copy's unfinished part (a file, or a folder being copied) is the program's own: never listed,
// found by a search or walked into, wherever it lies. Names of the user's that merely look alike are,
// and so is an entry of the very same kind of name that this program did not make.
TEST_F(FolderListingTest, CopiesUnfinishedPartsAreNeverListedOrFound) {
    // sub must exist before the staged folder can be made inside it.
    folder("sub");
    const vx::StagedEntry stagedFile(doc("copy.bin"), vx::StagedEntry::Kind::File);
    const vx::StagedEntry stagedFolder(doc("sub/album"), vx::StagedEntry::Kind::Folder);
    // Without this check, a staged entry that was never created would make the hiding checks below
    // pass without testing anything.
    ASSERT_TRUE(stagedFile.made() && stagedFolder.made());
    // Places a file inside the staged folder under its generated name, so the search below would
    // return it if it walked into that folder.
    file("sub/" + std::filesystem::path(stagedFolder.path()).filename().string() + "/inner part.txt");
    const std::string theirs = ".4CEEFD4F-1B2C-4D3E-8F40-5A6B7C8D9E0F.part";
    file("sub/" + theirs + "/their part.txt");
    file("sub/.4ceefd4f-1b2c-4d3e-8f40-5a6b7c8d9e0f.part");
    file("sub/report.part");
    file(".report.part");

    // copy.bin's staged file is missing at the top level, while .report.part, a dot name ending in
    // .part, is still listed.
    EXPECT_EQ(sorted(FolderListing::itemNames(request(docs(), true))), (Names{".report.part", "sub"}));
    EXPECT_EQ(sorted(FolderListing::itemNames(request(doc("sub"), false))),
              (Names{theirs, ".4ceefd4f-1b2c-4d3e-8f40-5a6b7c8d9e0f.part", "report.part"}));
    std::vector<std::string> found;
    // The predicate accepts every name containing "part", so staged entries would match too if the
    // search reached them.
    vx::CommonUtil::filesMatchInFolder(
        docs(), found, true, [](const std::string& name) { return name.find("part") != std::string::npos; }, true);
    std::sort(found.begin(), found.end());
    // The contents of the user's look-alike folder are found, which shows the search does descend
    // into it.
    EXPECT_EQ(found,
              (Names{doc(".report.part"), doc("sub/" + theirs), doc("sub/" + theirs + "/their part.txt"),
                     doc("sub/.4ceefd4f-1b2c-4d3e-8f40-5a6b7c8d9e0f.part"), doc("sub/report.part")}));
}

TEST_F(FolderListingTest, FilterKeepsFoldersAndMatchesExtensionsIgnoringCase) {
    folder("pics.txt");
    file("a.JPG");
    file("b.png");
    file("c.txt");
    auto r = request(docs(), true);
    // The filter keys are lowercase, yet a.JPG matches. c.txt is dropped, while the folder
    // pics.txt is kept even though txt is not in the filter.
    r.filter = vx::FileKindTable{{"jpg", ""}, {"png", ""}};
    EXPECT_EQ(sorted(FolderListing::itemNames(r)), (Names{"a.JPG", "b.png", "pics.txt"}));
}

TEST_F(FolderListingTest, LinksAreItemsAndLoopsEnd) {
    folder("real");
    file("real/inside.txt");
    // loop points back at its own parent, and root-link points at the filesystem root; build must
    // finish despite both.
    std::filesystem::create_directory_symlink(doc("real"), doc("real/loop"));
    std::filesystem::create_directory_symlink("/", doc("root-link"));

    const auto result = FolderListing::build(request(docs(), true), KindTables::initTypes());
    // A count of 2 means each link counts as one item, and nothing is added from the folders they
    // point to.
    EXPECT_EQ(result.count, 2);
    Names all;
    for (const auto& section : result.listing.sections)
        all.insert(all.end(), section.begin(), section.end());
    EXPECT_EQ(sorted(vx::tests::namesOf(all)), (Names{"real", "root-link"}));
    EXPECT_EQ(sorted(FolderListing::itemNames(request(doc("real"), false))), (Names{"inside.txt", "loop"}));
}

TEST_F(FolderListingTest, UnreadableFolderGivesEmptyListingAndSearchResultsReplaceTheFolder) {
    // A folder that does not exist gives an empty result rather than an error.
    auto missing = FolderListing::build(request(doc("nowhere"), false), KindTables::initTypes());
    EXPECT_TRUE(missing.listing.sections.empty());
    EXPECT_EQ(missing.count, 0);

    file("x.txt");
    auto r = request(docs(), true);
    // Once searchArray is set, its paths become the only section and x.txt is left out. The path
    // need not exist: deep/found.txt is never created.
    r.searchArray = Names{doc("deep/found.txt")};
    const auto found = FolderListing::build(r, KindTables::initTypes());
    EXPECT_EQ(found.count, 1);
    ASSERT_EQ(found.listing.sections.size(), 1u);
    EXPECT_EQ(found.listing.sections[0], (Names{doc("deep/found.txt")}));
}

class ListingLoaderTest : public FolderListingTest {};

TEST_F(ListingLoaderTest, DeliversOnTheMainThreadWhatASynchronousBuildGives) {
    file("b.txt", "12");
    folder("a");
    ListingLoader loader;
    std::optional<ListingResult> got;
    bool onMain = false;
    // The callback records whether it ran on the main thread before storing the result.
    loader.load(request(docs(), true), [&](ListingResult result) {
        onMain = loop().isMainThread();
        got = std::move(result);
    });
    // The loader reports that it is loading as soon as load returns, before the loop has run.
    EXPECT_TRUE(loader.isLoading());
    ASSERT_TRUE(loop().runUntil([&] { return got.has_value(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(loader.isLoading());
    // The delivered listing must equal a direct synchronous build of the same request.
    const auto expected = FolderListing::build(request(docs(), true), KindTables::initTypes());
    EXPECT_EQ(got->listing, expected.listing);
    EXPECT_EQ(got->count, 2);
}

TEST_F(ListingLoaderTest, OnlyTheNewestLoadReportsAndCancelledLoadsReportNothing) {
    folder("old/x");
    folder("new/y");
    ListingLoader loader;
    std::vector<std::string> reports;
    // Many superseded loads in a row: whatever order the workers finish in, only the last reports.
    for (int i = 0; i < 8; ++i)
        loader.load(request(doc("old"), false), [&](ListingResult) { reports.push_back("old"); });
    loader.load(request(doc("new"), false), [&](ListingResult) { reports.push_back("new"); });
    // Waiting for the workers as well gives any superseded old result time to be posted, and poll
    // then drains it, so a stray "old" would show up.
    ASSERT_TRUE(loop().runUntil([&] { return !reports.empty() && !loader.hasRunningWorkers(); },
                                std::chrono::seconds(30)));
    loop().poll();
    EXPECT_EQ(reports, (Names{"new"}));

    reports.clear();
    loader.load(request(doc("old"), false), [&](ListingResult) { reports.push_back("cancelled"); });
    // cancel takes effect at once: isLoading is false before the worker has ended.
    loader.cancel();
    EXPECT_FALSE(loader.isLoading());
    ASSERT_TRUE(loop().runUntil([&] { return !loader.hasRunningWorkers(); }, std::chrono::seconds(30)));
    loop().poll();
    EXPECT_TRUE(reports.empty());
}

// A loader that goes while its folder read runs (the screen closed) leaves at once, without
// waiting for the read; the read's result, posted later, is dropped.
TEST_F(ListingLoaderTest, ALoaderGoneWhileItsReadRunsLeavesAtOnceAndHearsNothing) {
    folder("x");
    // The gate keeps the listing read blocked, so the loader can be destroyed while the read is
    // still running.
    vx::tests::JobGate gate("listing");
    bool reported = false;
    {
        ListingLoader loader;
        loader.load(request(docs(), true), [&](ListingResult) { reported = true; });
        ASSERT_TRUE(gate.held());
    }
    // The scope exit above must have returned while the read was still held.
    EXPECT_TRUE(gate.openedInTime()) << "the loader waited for its read";
    // Letting the held read finish makes it post its result after the loader is gone; that result
    // must never reach the callback.
    ASSERT_TRUE(gate.finishAll());
    EXPECT_FALSE(reported);
}

} // namespace
