/*
 * Tests the single pasteboard reached through generalPasteboard(): an empty string is held as
 * text, apart from no text at all, and each set replaces the last. Concurrent writers never leave
 * a mixed text, and an observer hears each change. Every test reaches the same instance, so each
 * one clears the board at its end.
 */
#include "platform/pasteboard/Pasteboard.hpp"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using vx::platform::pasteboard::Pasteboard;

TEST(Pasteboard, HoldsNoTextUntilSetAndReplacesOnSet) {
    Pasteboard& board = Pasteboard::generalPasteboard();
    board.clear();
    EXPECT_FALSE(board.string().has_value());
    board.setString("");
    ASSERT_TRUE(board.string().has_value());
    EXPECT_EQ(*board.string(), "");
    board.setString("a");
    board.setString("b");
    EXPECT_EQ(*board.string(), "b");
    // Each call returns the same object, so the other tests see what is set here.
    EXPECT_EQ(&board, &Pasteboard::generalPasteboard());
    board.clear();
}

TEST(Pasteboard, ConcurrentWritersLeaveOneWholeText) {
    Pasteboard& board = Pasteboard::generalPasteboard();
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i)
        writers.emplace_back([&board, i] {
            for (int n = 0; n < 1000; ++n)
                board.setString(std::string(64, static_cast<char>('a' + i)));
        });
    for (auto& t : writers)
        t.join();
    std::string text = *board.string();
    ASSERT_EQ(text.size(), 64u);
    // Each writer sets 64 copies of one letter, so any mixed text would mean two writes
    // interleaved.
    EXPECT_EQ(text, std::string(64, text[0]));
    board.clear();
}

TEST(Pasteboard, TheObserverHearsEachChangeWithTheNewText) {
    Pasteboard& board = Pasteboard::generalPasteboard();
    std::vector<std::optional<std::string>> heard;
    board.setObserver([&](const std::optional<std::string>& text) {
        // Outside the lock: reading the board from here must not deadlock.
        EXPECT_EQ(board.string(), text);
        heard.push_back(text);
    });
    board.setString("one");
    board.clear();
    board.setString("");
    // With the observer removed, the next set goes unheard and is absent from the expected list.
    board.setObserver(nullptr);
    board.setString("unheard");
    EXPECT_EQ(heard, (std::vector<std::optional<std::string>>{"one", std::nullopt, ""}));
    board.clear();
}
