// Every order of a receive's events, run through the real sessions of both sides over a folder in memory.
#include "support/SearchDepth.hpp"
#include "transfer/search/ReceiveWorld.hpp"

#include <gtest/gtest.h>

namespace {

using namespace receivesearch;

class ReceiveSearch : public SearchHome {};

// From each folder the receiver may start with: in every order of packets, answers (each choice, alone
// or for all), a cancel on either side, a full disk or an I/O error, the program stopped between any
// two changes it makes to the folder and started again, a received mark that cannot be written, the
// user writing, removing or renaming files, the marks kept beside a folder damaged or left behind by
// the folder moved away and back, and the sender's file changed, over three transfers: no file of the
// user's is replaced but by a choice that says so, each item ends once and alike on both sides,
// "arrived" and "already here" only with all its bytes at the name said, one that took the place of
// the user's file says "replaced" and one the user skipped "skipped", Resume never brings again an item
// here whole under any name it got (and still known for it) nor the bytes its copy holds, and no copy
// is left that a later resume would not take up.
TEST_F(ReceiveSearch, NoOrderOfEventsThroughTheSessionLosesOrDoublesTheUsersBytes) {
    for (const auto& start : generalStarts()) {
        SCOPED_TRACE(start.name);
        Search search;
        search.src = src_;
        search.start = start;
        search.depth = static_cast<std::size_t>(generalSearchDepth());
        search.budget = search.depth > 30 ? 2 : 1;
        search.explore(search.replay({}));
        std::string path;
        for (const auto& step : search.failedPath)
            path += step + "; ";
        EXPECT_EQ(search.failure, "") << "after: " << path;
        EXPECT_GT(search.ends, 0u);
    }
}

} // namespace
