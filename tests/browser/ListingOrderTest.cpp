/*
 * Checks how ListingOrder splits a list of document paths into titled sections for the name, type,
 * size and date orders, in both directions. Each test makes real items through the BrowserTest
 * helpers (file, folder, doc) wherever the order reads the disk. It then compares the section
 * titles in collation and the names in each section. Order kinds 1 and 3 give no collation.
 */
#include "BrowserTestSupport.hpp"

#include "browser/ListingOrder.hpp"
#include "platform/foundation/StringTable.hpp"

#include <sys/stat.h>

using vx::browser::KindTables;
using vx::browser::Listing;
using vx::browser::ListingOrder;
using vx::platform::foundation::localizedString;
using Sections = std::vector<std::vector<std::string>>;
using Titles = std::vector<std::string>;

namespace {

// Fixture adding a path builder and the kind tables that the type order files items by.
class ListingOrderTest : public vx::tests::BrowserTest {
protected:
    // Turns bare names into full document paths with doc(), keeping their order, so expectations
    // can be written with names only.
    std::vector<std::string> paths(const std::vector<std::string>& names) const {
        std::vector<std::string> out;
        for (const auto& name : names)
            out.push_back(doc(name));
        return out;
    }
    // Built once per test from initTypes and passed to every order call that needs kinds.
    KindTables kinds = KindTables::initTypes();
};

TEST_F(ListingOrderTest, NameOrderFilesByInitialLetterInBothDirections) {
    struct Case {
        bool ascending;
        Titles titles;
        Sections sections;
    };
    // Descending reverses both the section order and the names inside each section. So 'Apple'
    // before 'apple' becomes 'apple' before 'Apple', and '1.txt' under '#' moves to the front.
    const std::vector<Case> cases = {
        {true, {"A", "Z", "#"}, {{"Apple", "apple"}, {"Zoo", "\xe4\xb8\xad.txt"}, {"1.txt"}}},
        {false, {"#", "Z", "A"}, {{"1.txt"}, {"\xe4\xb8\xad.txt", "Zoo"}, {"apple", "Apple"}}},
    };
    for (const auto& c : cases) {
        // U+4E2D reads "zhong": it files under Z, after Zoo by its bytes.
        const auto listing = ListingOrder::loadNameOrderSection(
            paths({"Zoo", "apple", "\xe4\xb8\xad.txt", "Apple", "1.txt"}), c.ascending);
        // Asserted first so the dereference on the next line is never reached without titles;
        // streaming the direction labels which case failed.
        ASSERT_TRUE(listing.collation) << c.ascending;
        EXPECT_EQ(*listing.collation, c.titles) << c.ascending;
        EXPECT_EQ(vx::tests::namesOf(listing.sections), c.sections) << c.ascending;
    }
}

TEST_F(ListingOrderTest, EmptyListsGiveNoSectionsInEveryOrder) {
    // Kinds 0 to 3 with no paths give no sections, and titles that are either empty or, for kinds
    // 1 and 3, absent.
    for (int type = 0; type <= 3; ++type) {
        const auto listing = ListingOrder::order(type, {}, true, kinds);
        EXPECT_TRUE(listing.sections.empty()) << type;
        if (listing.collation)
            EXPECT_TRUE(listing.collation->empty()) << type;
        else
            EXPECT_TRUE(type == 1 || type == 3) << type;
    }
    // Kinds 1 and 3 give no titles even when there are items, so their absence above does not come
    // only from the empty input.
    EXPECT_TRUE(ListingOrder::order(1, paths({"x"}), true, kinds).collation == std::nullopt);
    EXPECT_TRUE(ListingOrder::order(3, paths({"x"}), true, kinds).collation == std::nullopt);
    // Unknown kinds fall back to the name order.
    EXPECT_EQ(ListingOrder::order(7, paths({"b", "a"}), true, kinds),
              ListingOrder::loadNameOrderSection(paths({"a", "b"}), true));
}

TEST_F(ListingOrderTest, TypeOrderFilesByKindAndSortsByExtensionThenName) {
    // The folder is named like a picture, so the test shows it is filed by being a folder, not by
    // its extension.
    folder("photos.jpg");
    for (const auto* name : {"b.PDF", "a.pdf", "z.doc", "song.mp3", "pic.png", "tool.bin", "notes"})
        file(name);
    const auto all =
        paths({"tool.bin", "pic.png", "song.mp3", "b.PDF", "photos.jpg", "z.doc", "a.pdf", "notes"});

    const auto up = ListingOrder::loadTypeSection(all, true, kinds);
    ASSERT_TRUE(up.collation);
    // Only kinds that have items get a title, in this fixed order, with '#' for items that match
    // no kind, such as 'notes' and 'tool.bin'.
    EXPECT_EQ(*up.collation, (Titles{localizedString("Dir"), localizedString("Docs"),
                                     localizedString("Media"), localizedString("Img"), "#"}));
    // Inside a section, items sort by extension with case ignored, then by name: 'doc' comes
    // before 'pdf', and 'a.pdf' before 'b.PDF'. 'notes', with no extension, comes before 'bin'.
    EXPECT_EQ(
        vx::tests::namesOf(up.sections),
        (Sections{
            {"photos.jpg"}, {"z.doc", "a.pdf", "b.PDF"}, {"song.mp3"}, {"pic.png"}, {"notes", "tool.bin"}}));

    // Descending keeps the section order and titles and reverses only the items inside each
    // section.
    const auto down = ListingOrder::loadTypeSection(all, false, kinds);
    EXPECT_EQ(*down.collation, *up.collation);
    EXPECT_EQ(
        vx::tests::namesOf(down.sections),
        (Sections{
            {"photos.jpg"}, {"b.PDF", "a.pdf", "z.doc"}, {"song.mp3"}, {"pic.png"}, {"tool.bin", "notes"}}));

    // Without folders or media their sections and titles go.
    const auto some = ListingOrder::loadTypeSection(paths({"a.pdf", "pic.png"}), true, kinds);
    EXPECT_EQ(*some.collation, (Titles{localizedString("Docs"), localizedString("Img")}));
}

TEST_F(ListingOrderTest, LinkedFolderIsNotFiledAsFolder) {
    const auto target = folder("real");
    std::filesystem::create_directory_symlink(target, doc("link"));
    // Returns 0 for the folder, the index of the folders' title above, and 4 for the link, the
    // index of '#': a link to a folder is not filed as a folder.
    EXPECT_EQ(ListingOrder::typeSection(doc("real"), kinds), 0);
    EXPECT_EQ(ListingOrder::typeSection(doc("link"), kinds), 4);
}

TEST_F(ListingOrderTest, SizeOrderIsTotalAndKeepsNameOrderForEqualSizes) {
    // Sizes are 300 and 20 bytes; three files tie at 20 to test the tie-break.
    file("big", std::string(300, 'x'));
    file("mid", std::string(20, 'x'));
    file("b-same", std::string(20, 'x'));
    file("a-same", std::string(20, 'x'));
    // Nothing at "gone": it counts as empty.
    const auto all = paths({"mid", "gone", "big", "b-same", "a-same"});
    // Ascending puts the missing item first as size 0, then the 20-byte ties by name, then the
    // 300-byte file.
    EXPECT_EQ(vx::tests::namesOf(ListingOrder::loadFileSizeSection(all, true).sections),
              (Sections{{"gone", "a-same", "b-same", "mid", "big"}}));
    // Descending reverses the sizes but not the ties: a-same, b-same and mid stay in name order.
    EXPECT_EQ(vx::tests::namesOf(ListingOrder::loadFileSizeSection(all, false).sections),
              (Sections{{"big", "a-same", "b-same", "mid", "gone"}}));
    // The input order does not matter.
    const auto reversed = paths({"a-same", "b-same", "big", "gone", "mid"});
    // Whole listings are compared, so sections and titles alike must match.
    EXPECT_EQ(ListingOrder::loadFileSizeSection(reversed, false),
              ListingOrder::loadFileSizeSection(all, false));
}

TEST_F(ListingOrderTest, DateOrderCountsUnreadableItemsAsOldestAndStaysStable) {
    const auto present = file("present");
    // Items without dates tie, and ties keep name order in both directions.
    const auto all = paths({"gone-b", "present", "gone-a"});
    // Ascending puts the undated items first, as the oldest.
    EXPECT_EQ(vx::tests::namesOf(ListingOrder::loadDateSection(all, true).sections),
              (Sections{{"gone-a", "gone-b", "present"}}));
    EXPECT_EQ(vx::tests::namesOf(ListingOrder::loadDateSection(all, false).sections),
              (Sections{{"present", "gone-a", "gone-b"}}));
}

// 'A.txt' and 'a.txt' are equal when case is ignored. The byte order then puts 'A' (0x41) before
// 'a' (0x61), the same in both directions.
TEST_F(ListingOrderTest, TypeOrderTiesIgnoringCaseFallBackToTheBytes) {
    file("A.txt");
    file("a.txt");
    for (bool ascending : {true, false}) {
        const auto listing = ListingOrder::loadTypeSection(paths({"a.txt", "A.txt"}), ascending, kinds);
        EXPECT_EQ(vx::tests::namesOf(listing.sections), (Sections{{"A.txt", "a.txt"}})) << ascending;
    }
}

} // namespace
