/*
 * Tests the file logger and the default log-file manager against a real folder under the system
 * temp directory, named per process and per test so runs and tests never share files. The fixture
 * builds one manager on a Logs subfolder and one manual clock. makeLogger wires both into a new
 * logger and flushes the hub so its settings have landed. log() writes on the logger's own queue
 * and returns only once the write is done, so each check that follows can read the files at once.
 * The tests then inspect names, permissions, archived marks and contents through the manager's
 * sorted file infos and direct reads.
 */
#include "webserver/logging/HSFileLogger.hpp"
#include "ManualLogClock.hpp"
#include "webserver/logging/HSLog.hpp"
#include "webserver/logging/HSLogFileManagerDefault.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>

using namespace vx;
namespace fs = std::filesystem;

namespace {

// Every message built here has level 3, the warning flag and the HTTP context; its file and line
// are this helper's, not the caller's.
HSLogMessage message(std::string text) {
    return HSLogMessage(std::move(text), 3, HS_LOG_FLAG_WARN, HS_LOG_CONTEXT_HTTP, __FILE__, "test",
                        __LINE__);
}

// Reads in binary mode so the bytes are compared exactly as written, line breaks included.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class HSFileLoggerTest : public ::testing::Test {
protected:
    // The pid keeps concurrent runs of the suite apart; the test name keeps the tests of one run
    // apart.
    fs::path base =
        fs::temp_directory_path() / ("vx-filelogger-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path logs = base / "Logs";
    std::shared_ptr<test::ManualLogClock> clock = std::make_shared<test::ManualLogClock>();
    // The manager is made in this initialiser, before SetUp deletes base, so the Logs folder has
    // to be made again later; the first test shows it appears once a message is written.
    std::shared_ptr<HSLogFileManagerDefault> manager = HSLogFileManagerDefault::create(logs.string());

    void SetUp() override {
        fs::remove_all(base);
        fs::create_directories(base);
    }
    // Loggers are removed and the hub flushed before the folder goes, so no queued write lands in
    // a deleted path.
    void TearDown() override {
        HSLog::removeAllLoggers();
        HSLog::flushLog();
        fs::remove_all(base);
    }

    // The default of 1048576 bytes (1 MiB) is far above what any test writes, so only tests that
    // pass a smaller size see rolling by size.
    std::shared_ptr<HSFileLogger> makeLogger(std::uint64_t maximumFileSize = 1048576) {
        auto logger = HSFileLogger::create(manager, clock);
        logger->setMaximumFileSize(maximumFileSize);
        HSLog::flushLog(); // settings pass through the hub's queue
        return logger;
    }
    // Writes as the hub does, on the logger's own queue.
    static void log(HSFileLogger& logger, const std::string& text) {
        // sync blocks until logMessage has finished on that queue.
        logger.loggerQueue()->sync([&] { logger.logMessage(message(text)); });
    }
    // Sorted so the order does not depend on the directory listing.
    std::vector<std::string> namesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace

// Accepted names are "log-" plus exactly six upper-case hex digits, with or without an extension;
// lower case, five digits, a non-hex letter, a capital L, a prefix before "log" or nothing after
// the dash are all rejected. Twenty generated short ids are each checked to fit that pattern.
TEST(HSLogFileManagerNames, OnlyTheOwnPatternCountsAsALogFile) {
    struct Case {
        const char* name;
        bool isLogFile;
    } cases[] = {{"log-0A1B2C.txt", true},  {"log-FFFFFF", true},     {"log-ABCDEF.old", true},
                 {"log-abcdef.txt", false}, {"log-ABCDE.txt", false}, {"log-ABCDEG.txt", false},
                 {"Log-ABCDEF.txt", false}, {"xlog-ABCDEF", false},   {"log-", false}};
    for (const auto& c : cases)
        EXPECT_EQ(HSLogFileManagerDefault::isLogFile(c.name), c.isLogFile) << c.name;
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(HSLogFileManagerDefault::isLogFile("log-" + HSLogFileManagerDefault::generateShortUUID() +
                                                       ".txt"));
}

// Goes through the whole hub path: two synchronous messages, then a flush, must yield one file
// with owner-only permissions inside an owner-only folder.
TEST_F(HSFileLoggerTest, FirstMessageThroughTheHubMakesAPrivateFolderAndOneLine) {
    auto logger = makeLogger();
    HSLog::addLogger(logger);
    HSLog::log(false, 3, HS_LOG_FLAG_ERROR, HS_LOG_CONTEXT_HTTP, __FILE__, __func__, __LINE__, "first %d", 1);
    HSLog::log(false, 3, HS_LOG_FLAG_ERROR, HS_LOG_CONTEXT_HTTP, __FILE__, __func__, __LINE__, "second\n");
    HSLog::flushLog();

    struct stat folder {};
    ASSERT_EQ(::stat(logs.c_str(), &folder), 0);
    // Only the permission bits are compared; the type bits are masked off.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    const auto names = namesIn(logs);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex("log-[0-9A-F]{6}\\.txt"))) << names[0];
    struct stat file {};
    ASSERT_EQ(::stat((logs / names[0]).c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    // A stamp is year/month/day, then hours:minutes:seconds:milliseconds, then two spaces before
    // the text.
    const std::string stamp = "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}  ";
    // "first %d" arrives formatted as "first 1", and "second\n", which already ends in a line
    // break, gets no second one.
    EXPECT_TRUE(
        std::regex_match(contents(logs / names[0]), std::regex(stamp + "first 1\n" + stamp + "second\n")))
        << contents(logs / names[0]);
}

// Sets up files the manager must leave alone: names outside its pattern, plus a symlink and a
// folder whose names do fit it.
TEST_F(HSFileLoggerTest, RollsBySizeKeepsTheNewestFilesAndLeavesForeignOnesAlone) {
    fs::create_directories(logs);
    const std::vector<std::string> foreign{"notes.txt", "log-12345G.txt", "log-abcdef.txt", "log-ABC"};
    for (const auto& name : foreign)
        std::ofstream(logs / name) << "keep me";
    std::ofstream(base / "outside.txt") << "outside";
    fs::create_symlink(base / "outside.txt", logs / "log-AAAAAA.txt"); // a log name, but a link
    fs::create_directory(logs / "log-BBBBBB.txt");                     // a log name, but a folder

    manager->setMaximumNumberOfLogFiles(2);
    // Each stamped line is well under 100 bytes, so a file rolls after a few lines and 40 messages
    // cause many rolls.
    auto logger = makeLogger(100);
    for (int i = 0; i < 40; ++i)
        log(*logger, "message " + std::to_string(i) + " ...........");

    const auto sorted = manager->sortedLogFileInfos();
    // Index 0 is the newest file, the one in use; the higher indexes are older archived ones.
    ASSERT_EQ(sorted.size(), 3u) << "the file in use and two archived ones";
    EXPECT_FALSE(sorted[0]->isArchived());
    EXPECT_TRUE(sorted[1]->isArchived());
    EXPECT_TRUE(sorted[2]->isArchived());
    // A file is archived only once it has reached the 100-byte limit, so every archived file left
    // is at least that size.
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_GE(sorted[i]->fileSize(), 100u);
    // Consecutive lines: the last message is in the current file or the newest archived one.
    const std::string all =
        contents(sorted[2]->filePath()) + contents(sorted[1]->filePath()) + contents(sorted[0]->filePath());
    // Concatenating oldest to newest gives one run of consecutive lines, so 37 must come before 38
    // and 39 must be present.
    EXPECT_NE(all.find("message 39 "), std::string::npos);
    EXPECT_LT(all.find("message 37 "), all.find("message 38 "));

    for (const auto& name : foreign)
        EXPECT_EQ(contents(logs / name), "keep me") << name;
    EXPECT_TRUE(fs::is_symlink(logs / "log-AAAAAA.txt"));
    EXPECT_EQ(contents(base / "outside.txt"), "outside") << "never written through the link";
    EXPECT_TRUE(fs::is_directory(logs / "log-BBBBBB.txt"));

    // With a limit of zero every archived file is removed, but the current file is kept and stays
    // open for writing.
    manager->setMaximumNumberOfLogFiles(0);
    HSLog::flushLog(); // pruning runs on the hub's queue
    const auto left = manager->sortedLogFileInfos();
    ASSERT_EQ(left.size(), 1u) << "every archived file goes, the one in use never";
    EXPECT_EQ(left[0]->filePath(), sorted[0]->filePath());
    log(*logger, "still writing");
    EXPECT_NE(contents(left[0]->filePath()).find("still writing"), std::string::npos);
}

// A 201-byte file already over the 100-byte limit must be archived untouched rather than appended
// to, and a new file started beside it.
TEST_F(HSFileLoggerTest, ANewestFileOverTheLimitIsArchivedNotAppendedTo) {
    fs::create_directories(logs);
    const fs::path old = logs / "log-000001.txt";
    std::ofstream(old) << std::string(200, 'x') << "\n";
    auto logger = makeLogger(100);
    log(*logger, "new");
    EXPECT_EQ(contents(old), std::string(200, 'x') + "\n");
    // A fresh info read from disk shows the archived mark is kept on the file itself.
    EXPECT_TRUE(HSLogFileInfo(old.string()).isArchived());
    const auto sorted = manager->sortedLogFileInfos();
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_NE(contents(sorted[0]->filePath()).find("new\n"), std::string::npos);

    // A small one not yet archived is taken up again.
    auto second = makeLogger(100);
    log(*second, "again");
    EXPECT_EQ(manager->sortedLogFileInfos().size(), 2u);
    EXPECT_NE(contents(sorted[0]->filePath()).find("again\n"), std::string::npos);
}

// With a rolling frequency of 100 seconds the timer rolls at 101 seconds but not at 99; a second
// roll is forced through rollLogFile, and a fresh logger finds the newest file too old.
TEST_F(HSFileLoggerTest, RollsByAgeOnTheTimerAndOnRequest) {
    auto logger = makeLogger();
    logger->setRollingFrequency(100);
    HSLog::flushLog();
    log(*logger, "one");
    ASSERT_EQ(manager->sortedLogFileInfos().size(), 1u);
    // advance() runs every timer that falls due on its queue before it returns, so the checks
    // after it need no waiting.
    clock->advance(std::chrono::seconds(99));
    EXPECT_FALSE(manager->sortedLogFileInfos()[0]->isArchived()) << "not yet";
    clock->advance(std::chrono::seconds(2));
    auto infos = manager->sortedLogFileInfos();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_TRUE(infos[0]->isArchived()) << "rolled by the timer";

    log(*logger, "two");
    ASSERT_EQ(manager->sortedLogFileInfos().size(), 2u);
    // rollLogFile goes through the hub's queue, hence the flush before the next write.
    logger->rollLogFile();
    HSLog::flushLog();
    log(*logger, "three");
    infos = manager->sortedLogFileInfos();
    ASSERT_EQ(infos.size(), 3u);
    // infos[1] is the file that held "two"; the forced roll archived it and "three" went to a new
    // file.
    EXPECT_EQ(contents(infos[1]->filePath()).find("two") != std::string::npos, true);
    EXPECT_TRUE(infos[1]->isArchived());

    // A new logger finds a newest file past its age and starts another (the first logger's own
    // timer is pushed far out, so only the start-up check can roll it).
    logger->setRollingFrequency(1e6);
    HSLog::flushLog();
    clock->advance(std::chrono::seconds(150));
    EXPECT_FALSE(manager->sortedLogFileInfos()[0]->isArchived());
    auto later = makeLogger();
    later->setRollingFrequency(100);
    HSLog::flushLog();
    log(*later, "four");
    EXPECT_EQ(manager->sortedLogFileInfos().size(), 4u);
}

// Checks the info object alone: name, size, creation date, the archived mark kept on disk, and
// renames inside the same folder.
TEST_F(HSFileLoggerTest, FileInfoMarksArchivedAndRenamesInItsFolder) {
    fs::create_directories(logs);
    const fs::path path = logs / "log-ABCDEF.txt";
    std::ofstream(path) << "12345";
    HSLogFileInfo info(path.string());
    EXPECT_EQ(info.fileName(), "log-ABCDEF.txt");
    EXPECT_EQ(info.fileSize(), 5u);
    ASSERT_TRUE(info.creationDate());
    EXPECT_FALSE(info.isArchived());
    info.setIsArchived(true);
    EXPECT_TRUE(HSLogFileInfo(path.string()).isArchived());
    info.setIsArchived(false);
    // Clearing the mark twice must leave no error and no mark.
    info.setIsArchived(false); // removing what is absent is no error
    EXPECT_FALSE(info.isArchived());

    info.renameFile("log-ABCDEF.txt"); // unchanged: nothing
    EXPECT_TRUE(fs::exists(path));
    info.renameFile("log-000000.txt");
    EXPECT_EQ(info.filePath(), (logs / "log-000000.txt").string());
    EXPECT_FALSE(fs::exists(path));
    // After the rename the path and the size both refer to the new file.
    EXPECT_EQ(info.fileSize(), 5u) << "facts read again for the new path";
    // Two infos built from the same path compare equal, here even though nothing exists at that
    // path any more.
    EXPECT_TRUE(HSLogFileInfo(path.string()) == HSLogFileInfo(path.string()));
}
