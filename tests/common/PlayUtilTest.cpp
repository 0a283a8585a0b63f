/*
 * Checks stepping through a listing of sections of rows. Next and previous wrap from the last row
 * of the last section to the first, and back. Sections without rows are passed over, and a listing
 * with no rows gives no position. It also checks random picks and the clock text for play times.
 */
#include "common/PlayUtil.hpp"

#include <gtest/gtest.h>

namespace vx {
namespace {

using Sections = std::vector<std::vector<std::string>>;

TEST(PlayUtil, StepsWrapAcrossSections) {
    const Sections sections{{"a", "b", "c"}, {"d", "e"}};
    // An IndexPath is written {row, section}, so from {0, 0} the previous position wraps to {1,
    // 1}, the last row of the last section.
    struct Case {
        IndexPath from;
        IndexPath prev;
        IndexPath next;
    } cases[] = {
        {{0, 0}, {1, 1}, {1, 0}}, {{1, 1}, {0, 1}, {0, 0}}, {{2, 0}, {1, 0}, {0, 1}},
        {{0, 1}, {2, 0}, {1, 1}}, {{0, 5}, {1, 1}, {1, 1}}, // a section beyond the listing: its last row
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlayUtil::getPrevIndexPath(c.from, sections), c.prev)
            << c.from.row << "," << c.from.section;
        EXPECT_EQ(PlayUtil::getNextIndexPath(c.from, sections), c.next)
            << c.from.row << "," << c.from.section;
    }
    // A section index past the end has 0 rows.
    EXPECT_EQ(PlayUtil::getSectionRows(1, sections), 2u);
    EXPECT_EQ(PlayUtil::getSectionRows(9, sections), 0u);
}

TEST(PlayUtil, SectionsWithoutRowsArePassedOver) {
    const Sections sections{{"a"}, {}, {"b", "c"}, {}};
    EXPECT_EQ(PlayUtil::getNextIndexPath({0, 0}, sections), (IndexPath{0, 2}));
    // {1, 2} is the last row of the last section that has rows, so next wraps to {0, 0}.
    EXPECT_EQ(PlayUtil::getNextIndexPath({1, 2}, sections), (IndexPath{0, 0}));
    EXPECT_EQ(PlayUtil::getPrevIndexPath({0, 2}, sections), (IndexPath{0, 0}));
    EXPECT_EQ(PlayUtil::getPrevIndexPath({0, 0}, sections), (IndexPath{1, 2}));
    const Sections empty{{}, {}};
    // With no rows anywhere, stepping gives nothing instead of looping over empty sections.
    EXPECT_FALSE(PlayUtil::getNextIndexPath({0, 0}, empty));
    EXPECT_FALSE(PlayUtil::getPrevIndexPath({0, 1}, empty));
    EXPECT_FALSE(PlayUtil::getNextIndexPath({0, 0}, Sections{}));
    EXPECT_FALSE(PlayUtil::getPrevIndexPath({0, 0}, Sections{}));
}

TEST(PlayUtil, RandomPositionNamesARow) {
    EXPECT_FALSE(PlayUtil::generateRandomIndexPath(Sections{}));
    const Sections sections{{"a", "b", "c"}, {"d"}};
    for (int i = 0; i < 50; ++i) {
        const auto at = PlayUtil::generateRandomIndexPath(sections);
        ASSERT_TRUE(at);
        ASSERT_LT(at->section, sections.size());
        // Every pick names an existing row, never an empty slot.
        EXPECT_LT(at->row, sections[at->section].size());
    }
}

TEST(PlayUtil, ClockTexts) {
    struct Case {
        double seconds;
        std::string text;
    } cases[] = {{65.9, "1:05"}, {3599, "59:59"},  {3600, "1:00:00"},    {3725, "1:02:05"},
                 {0, "0:00"},    {-59.5, "0:-59"}, {360000, "100:00:00"}};
    for (const auto& c : cases) {
        // Both formatters must give the same text for every case.
        EXPECT_EQ(PlayUtil::createFormatTime(c.seconds), c.text) << c.seconds;
        EXPECT_EQ(PlayUtil::formatPlayTime(c.seconds), c.text) << c.seconds;
    }
}

} // namespace
} // namespace vx
