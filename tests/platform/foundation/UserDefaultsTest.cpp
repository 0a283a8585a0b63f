/*
 * Tests UserDefaults, the settings store kept as an XML plist in the preferences of the current
 * ApplicationHome. Each test gets a fresh TempHome and uses the one shared standardUserDefaults
 * instance. resetStandardUserDefaults rereads from disk, synchronize brings the file up to date
 * and reports success, and a write hook can hold or stop a write at named steps. Covered are typed
 * values, locale-free numbers, answers for missing or mismatched keys, registered defaults,
 * replacement with mode 0600, corrupt files, the change count, background writes and concurrent
 * use.
 */
#include "platform/foundation/UserDefaults.hpp"

#include "platform/foundation/ApplicationHome.hpp"
#include "support/CommaLocale.hpp"
#include "support/TempHome.hpp"

#include "platform/foundation/MainLoop.hpp"

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using vx::platform::foundation::ApplicationHome;
using vx::platform::foundation::MainLoop;
using vx::platform::foundation::UserDefaults;
using vx::platform::foundation::Value;

namespace {
// Reads the whole file as text; a missing file gives an empty string because the stream simply
// fails.
std::string readDefaultsText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Collects files named like the settings file followed by ".corrupt-" in the same directory,
// whatever follows.
std::vector<fs::path> corruptCopies(const fs::path& prefs) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(prefs.parent_path()))
        if (entry.path().filename().string().starts_with(prefs.filename().string() + ".corrupt-"))
            found.push_back(entry.path());
    return found;
}

struct UserDefaultsTest : ::testing::Test {
    // Clears the write hook, because a hook capturing a test's locals would otherwise stay on the
    // shared store after the test ends.
    ~UserDefaultsTest() override { defaults.setWriteHook({}); }
    vx::tests::TempHome home;
    // The shared instance survives rereads, since the tests keep using this reference after
    // resetStandardUserDefaults.
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
};

// The hidden temporary files a write leaves beside the settings file.
std::vector<fs::path> temporaryFiles(const fs::path& prefs) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(prefs.parent_path()))
        if (entry.path().filename().string().starts_with("." + prefs.filename().string() + "."))
            found.push_back(entry.path());
    return found;
}
} // namespace

TEST_F(UserDefaultsTest, DefaultFileLivesInThePreferencesOfTheHome) {
    // An empty path returns the store to the default file of the current home.
    UserDefaults::useFile({});
    EXPECT_EQ(defaults.filePath(), ApplicationHome::preferences() / "com.qorvel.vantorilex.plist");
    EXPECT_EQ(defaults.filePath(), home.preferencesFile());
}

TEST_F(UserDefaultsTest, TypedValuesReachTheFileAndSurviveAReread) {
    // Uses every setter type, including a non-ASCII string, a negative integer and binary data, so
    // each must round-trip through the XML file.
    defaults.setString("caf\u00e9", "name");
    defaults.setInteger(-7, "count");
    defaults.setBool(true, "flag");
    defaults.setDouble(0.25, "ratio");
    defaults.setObject(Value::Dictionary{{"k", "v"}}, "dict");
    defaults.setObject(Value::Array{1, 2}, "list");
    defaults.setObject(Value::Data{1, 2, 3}, "blob");

    // Once synchronized, another reader of the file sees the values.
    ASSERT_TRUE(defaults.synchronize());
    auto onDisk = Value::fromXmlPlist(readDefaultsText(home.preferencesFile()));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->find("count")->asInteger(), -7);

    // Rereading from disk after synchronize shows the values came back from the file, not from
    // memory.
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(defaults.stringForKey("name"), "caf\u00e9");
    EXPECT_EQ(defaults.integerForKey("count"), -7);
    EXPECT_TRUE(defaults.boolForKey("flag"));
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("ratio"), 0.25);
    EXPECT_EQ(defaults.dictionaryForKey("dict")->at("k").asString(), "v");
    EXPECT_EQ(defaults.arrayForKey("list")->size(), 2u);
    EXPECT_EQ(*defaults.dataForKey("blob"), (Value::Data{1, 2, 3}));

    // No synchronize comes between this removal and the reread, so the reread must already see the
    // removal.
    defaults.removeObjectForKey("name");
    UserDefaults::resetStandardUserDefaults();
    EXPECT_FALSE(defaults.objectForKey("name"));
    EXPECT_FALSE(defaults.stringForKey("name"));
}

// A German user's process writes decimal commas; the file reads the same in every locale.
TEST_F(UserDefaultsTest, NumbersReadTheSameInEveryLocale) {
    {
        // The comma locale lives only in this block, so the later rereads run under the usual
        // locale and the file is read both ways.
        vx::tests::CommaLocale comma;
        if (!comma.active())
            GTEST_SKIP() << vx::tests::CommaLocale::Missing;
        defaults.setDouble(0.25, "ratio");
        defaults.setString("1.5", "text");
        ASSERT_TRUE(defaults.synchronize());
        // The file must hold 0.25 with a point, not the locale's comma.
        EXPECT_NE(readDefaultsText(home.preferencesFile()).find("<real>0.25"), std::string::npos);
        // Conversions between types use the C locale too: the real 0.25 read as a string gives
        // "0.25", and the text "1.5" read as a double gives 1.5.
        EXPECT_EQ(defaults.stringForKey("ratio"), "0.25");
        EXPECT_DOUBLE_EQ(defaults.doubleForKey("text"), 1.5);
        UserDefaults::resetStandardUserDefaults();
        EXPECT_DOUBLE_EQ(defaults.doubleForKey("ratio"), 0.25);
    }
    UserDefaults::resetStandardUserDefaults();
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("ratio"), 0.25);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("text"), 1.5);
}

TEST_F(UserDefaultsTest, MissingAndMismatchedKeysAnswerDefaults) {
    defaults.setString("12", "numeric text");
    defaults.setString("YES", "yes text");
    defaults.setString("hello", "plain text");
    defaults.setInteger(3, "number");
    struct Case {
        const char* key;
        std::int64_t integer;
        bool flag;
        std::optional<std::string> text;
    };
    // integerForKey parses numeric text and gives 0 for other text. boolForKey is true for "12",
    // "YES" and 3, and false for "hello". stringForKey renders the integer 3 as "3". A missing key
    // gives 0, false and nothing.
    for (const Case& c : {Case{"absent", 0, false, std::nullopt}, Case{"numeric text", 12, true, "12"},
                          Case{"yes text", 0, true, "YES"}, Case{"plain text", 0, false, "hello"},
                          Case{"number", 3, true, "3"}}) {
        EXPECT_EQ(defaults.integerForKey(c.key), c.integer) << c.key;
        EXPECT_EQ(defaults.boolForKey(c.key), c.flag) << c.key;
        EXPECT_EQ(defaults.stringForKey(c.key), c.text) << c.key;
    }
    // Container getters give nothing for scalar values and do not convert them.
    EXPECT_FALSE(defaults.dictionaryForKey("number"));
    EXPECT_FALSE(defaults.arrayForKey("plain text"));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsFillInButAreNotWritten) {
    // Registered values fill keys that have no set value, and set values win where both exist;
    // dictionaryRepresentation shows the merge.
    defaults.registerDefaults({{"registered only", 5}, {"overridden", 1}});
    defaults.setInteger(2, "overridden");
    EXPECT_EQ(defaults.integerForKey("registered only"), 5);
    EXPECT_EQ(defaults.integerForKey("overridden"), 2);
    auto all = defaults.dictionaryRepresentation();
    EXPECT_EQ(all.at("registered only").asInteger(), 5);
    EXPECT_EQ(all.at("overridden").asInteger(), 2);
    ASSERT_TRUE(defaults.synchronize());
    auto onDisk = Value::fromXmlPlist(readDefaultsText(home.preferencesFile()));
    ASSERT_TRUE(onDisk);
    // Registered defaults stay in memory only and never reach the file.
    EXPECT_EQ(onDisk->find("registered only"), nullptr);
    // Registering empty Values for the same keys undoes the registration, so it does not carry
    // over to later tests on the shared store.
    defaults.registerDefaults({{"registered only", Value()}, {"overridden", Value()}});
}

TEST_F(UserDefaultsTest, WriteReplacesTheFileByRenameWithMode0600) {
    defaults.setInteger(1, "a");
    ASSERT_TRUE(defaults.synchronize());
    struct stat before {};
    // Mode 0600 leaves the file readable and writable by its owner only.
    ASSERT_EQ(::stat(home.preferencesFile().c_str(), &before), 0);
    EXPECT_EQ(before.st_mode & 0777, 0600u);

    defaults.setInteger(2, "a");
    ASSERT_TRUE(defaults.synchronize());
    struct stat after {};
    ASSERT_EQ(::stat(home.preferencesFile().c_str(), &after), 0);
    // A new inode: the old file was replaced whole, not rewritten in place.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(home.preferencesFile().parent_path()))
        ++entries;
    // One entry means the settings file alone: no temporary or backup copy remains beside it.
    EXPECT_EQ(entries, 1);
}

TEST_F(UserDefaultsTest, CorruptFileIsMovedAsideAndTheStoreStartsEmpty) {
    // Three kinds of bad content: a truncated plist, bytes that are not XML, and a well-formed
    // plist whose root is an array rather than a dictionary. Each must be treated as corrupt.
    for (const char* content : {"<?xml version=\"1.0\"?><plist><dict><key>broken", "\x01\x02 garbage",
                                "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"}) {
        // Copies moved aside in earlier rounds are removed first, so exactly one new copy can be
        // counted.
        for (const auto& old : corruptCopies(home.preferencesFile()))
            fs::remove(old);
        std::ofstream(home.preferencesFile(), std::ios::trunc) << content;
        UserDefaults::resetStandardUserDefaults();
        EXPECT_TRUE(defaults.dictionaryRepresentation().empty()) << content;
        auto aside = corruptCopies(home.preferencesFile());
        ASSERT_EQ(aside.size(), 1u) << content;
        EXPECT_EQ(readDefaultsText(aside.front()), content);
        // The corrupt file is moved, not copied, so nothing remains under the settings name.
        EXPECT_FALSE(fs::exists(home.preferencesFile()));

        // Setting and rereading without synchronize shows the store works normally after the move.
        defaults.setInteger(1, "fresh");
        UserDefaults::resetStandardUserDefaults();
        EXPECT_EQ(defaults.integerForKey("fresh"), 1);
        EXPECT_EQ(readDefaultsText(aside.front()), content) << "the moved file is never overwritten";
    }
}

TEST_F(UserDefaultsTest, CorruptFileThatCannotBeMovedAsideIsNeverOverwritten) {
    // A name so long that any aside name exceeds the file-name limit makes the move fail, even for root.
    auto file = home.root() / "Library/Preferences" / std::string(240, 'p');
    std::ofstream(file) << "not a plist";
    // The store is pointed at this file directly. The file fails to parse, and moving it aside
    // fails too.
    UserDefaults::useFile(file);
    defaults.setInteger(1, "kept in memory");
    EXPECT_EQ(defaults.integerForKey("kept in memory"), 1);
    // With the corrupt file still in place, synchronize writes nothing and reports failure, while
    // the value is still read from memory.
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_EQ(readDefaultsText(file), "not a plist");
}

TEST_F(UserDefaultsTest, ResetRereadsChangesMadeByAnotherWriter) {
    defaults.setInteger(1, "n");
    ASSERT_TRUE(defaults.synchronize());
    // The file is rewritten outside the store, using the same plist form the store writes.
    std::ofstream(home.preferencesFile(), std::ios::trunc) << Value(Value::Dictionary{{"n", 9}}).toXmlPlist();
    // Until a reset, the store answers from memory and does not see the change on disk.
    EXPECT_EQ(defaults.integerForKey("n"), 1);
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(defaults.integerForKey("n"), 9);
}

// Readers keep what they derived from the settings while the count stays: it must move with
// every change of what they would read, another home included.
TEST_F(UserDefaultsTest, ChangeCountMovesWithEveryChangeOfWhatReadersSee) {
    // Reports whether one step changed changeCount.
    const auto moves = [&](const std::function<void()>& step) {
        const auto before = defaults.changeCount();
        step();
        return defaults.changeCount() != before;
    };
    // mkdtemp fills the X's in place, giving a second empty directory to use as another home.
    std::string other = (fs::temp_directory_path() / "vx-home-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(other.data()));
    // The cases run in order and share state. The read "there" happens in the other home, and the
    // last step switches back.
    const struct {
        const char* what;
        std::function<void()> step;
        bool moves;
    } cases[] = {
        {"nothing", [] {}, false},
        {"a read", [&] { defaults.integerForKey("n"); }, false},
        {"a set", [&] { defaults.setInteger(1, "n"); }, true},
        {"a removal", [&] { defaults.removeObjectForKey("n"); }, true},
        {"a reread", [] { UserDefaults::resetStandardUserDefaults(); }, true},
        {"the home's own file", [] { UserDefaults::useFile({}); }, true},
        {"another home", [&] { ASSERT_TRUE(ApplicationHome::use(other)); }, true},
        {"a read there", [&] { defaults.integerForKey("n"); }, false},
        {"this home again", [&] { ASSERT_TRUE(ApplicationHome::use(home.root())); }, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(moves(c.step), c.moves) << c.what;
    // Points the store back at this home's file and removes the second home.
    UserDefaults::useFile(home.preferencesFile());
    fs::remove_all(other);
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    std::vector<std::jthread> threads;
    // Four threads set 25 distinct keys each, 100 in all. Clearing the jthreads joins them before
    // the reread, which must find every key without an explicit synchronize.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i)
                defaults.setInteger(i, "t" + std::to_string(t) + "-" + std::to_string(i));
        });
    threads.clear();
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(defaults.dictionaryRepresentation().size(), 100u);
    EXPECT_EQ(defaults.integerForKey("t3-24"), 24);
}

TEST_F(UserDefaultsTest, SetsReachTheDiskOnTheirOwnAndOffTheCallingThread) {
    std::mutex mutex;
    std::vector<std::thread::id> writers;
    // The hook records which thread reaches each write step and lets every step go on by returning
    // true.
    defaults.setWriteHook([&](UserDefaults::WriteStep) {
        std::lock_guard lock(mutex);
        writers.push_back(std::this_thread::get_id());
        return true;
    });
    const auto before = defaults.completedWrites();
    defaults.setInteger(5, "n");
    // Read back at once from memory, before any write.
    EXPECT_EQ(defaults.integerForKey("n"), 5);
    // No synchronize is called, so the set alone must start the write. completedWrites is polled
    // through the main loop until the write is counted.
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return defaults.completedWrites() > before; }));
    auto onDisk = Value::fromXmlPlist(readDefaultsText(home.preferencesFile()));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->find("n")->asInteger(), 5);
    defaults.setWriteHook({});
    std::lock_guard lock(mutex);
    ASSERT_FALSE(writers.empty());
    // Every recorded step must have run on a thread other than the test's.
    for (const auto& id : writers)
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(UserDefaultsTest, SetsMadeWhileAWriteWaitsBecomeOneWrite) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The hook holds the write at its Start step until release is set, so all the sets below
    // happen while one write waits.
    defaults.setWriteHook([released](UserDefaults::WriteStep step) {
        if (step == UserDefaults::WriteStep::Start)
            released.wait();
        return true;
    });
    const auto before = defaults.completedWrites();
    for (int i = 0; i < 100; ++i) {
        defaults.setInteger(i, "k" + std::to_string(i));
        // Unchanged values schedule nothing of their own.
        defaults.setInteger(i, "k" + std::to_string(i));
    }
    release.set_value();
    ASSERT_TRUE(defaults.synchronize());
    // Exactly one write completes for all 100 keys, so sets made while a write waits join it
    // instead of queueing more.
    EXPECT_EQ(defaults.completedWrites() - before, 1u);
    auto onDisk = Value::fromXmlPlist(readDefaultsText(home.preferencesFile()));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->asDictionary().size(), 100u);
    EXPECT_EQ(onDisk->find("k99")->asInteger(), 99);
}

TEST_F(UserDefaultsTest, CrashBetweenTemporaryWriteAndRenameLeavesThePreviousCompleteFile) {
    defaults.setInteger(1, "a");
    defaults.setString("kept", "b");
    ASSERT_TRUE(defaults.synchronize());
    const std::string previous = readDefaultsText(home.preferencesFile());

    // Returning false at TemporaryWritten stops the write after the temporary file is complete but
    // before it replaces the settings file.
    defaults.setWriteHook(
        [](UserDefaults::WriteStep step) { return step != UserDefaults::WriteStep::TemporaryWritten; });
    defaults.setInteger(2, "a");
    // synchronize reports the stopped write as a failure, and the settings file keeps its previous
    // bytes.
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_EQ(readDefaultsText(home.preferencesFile()), previous);
    // The new settings got as far as a complete temporary file, as they would before a crash.
    auto leftovers = temporaryFiles(home.preferencesFile());
    ASSERT_FALSE(leftovers.empty());
    auto temporary = Value::fromXmlPlist(readDefaultsText(leftovers.front()));
    ASSERT_TRUE(temporary);
    EXPECT_EQ(temporary->find("a")->asInteger(), 2);

    // Reading afresh (the write still stops short) finds the previous settings whole.
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(defaults.integerForKey("a"), 1);
    EXPECT_EQ(defaults.stringForKey("b"), "kept");

    // With the hook cleared, a new write must succeed, and b, untouched since the failure, must
    // still be kept.
    defaults.setWriteHook({});
    defaults.setInteger(3, "a");
    ASSERT_TRUE(defaults.synchronize());
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(defaults.integerForKey("a"), 3);
    EXPECT_EQ(defaults.stringForKey("b"), "kept");
}

TEST_F(UserDefaultsTest, ConcurrentReadersSeeWholeValuesAndTheirOwnWrites) {
    std::atomic<bool> done{false};
    std::vector<std::jthread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            while (!done) {
                if (auto pair = defaults.dictionaryForKey("pair")) {
                    ASSERT_EQ(pair->at("x"), pair->at("y"));
                }
            }
        });
    // A third thread keeps synchronizing, so disk writes overlap the sets and reads.
    readers.emplace_back([&] {
        while (!done)
            defaults.synchronize();
    });
    {
        // Leaving the block joins the writers. Each writer must read back its own last set at
        // once, even while the other writer and the synchronizer run.
        std::vector<std::jthread> writers;
        for (int t = 0; t < 2; ++t)
            writers.emplace_back([this, t] {
                const std::string own = "own" + std::to_string(t);
                for (int i = 0; i < 200; ++i) {
                    defaults.setObject(Value::Dictionary{{"x", i}, {"y", i}}, "pair");
                    defaults.setInteger(i, own);
                    ASSERT_EQ(defaults.integerForKey(own), i);
                }
            });
    }
    // done is set only after every writer has joined, so the final synchronize covers all their
    // sets.
    done = true;
    readers.clear();
    ASSERT_TRUE(defaults.synchronize());
    auto onDisk = Value::fromXmlPlist(readDefaultsText(home.preferencesFile()));
    ASSERT_TRUE(onDisk);
    // Each writer's last value, 199, must be on disk, and the two halves of the pair must still
    // agree.
    EXPECT_EQ(onDisk->find("own0")->asInteger(), 199);
    EXPECT_EQ(onDisk->find("own1")->asInteger(), 199);
    EXPECT_EQ(onDisk->find("pair")->find("x")->asInteger(), onDisk->find("pair")->find("y")->asInteger());
}
