#include "e2e/desktop/DesktopTestSupport.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/peer/PeerSession.hpp"
#include "platform/peer/picker/PeerPickerController.hpp"
#include "platform/peer/picker/PeerPickerView.hpp"
#include "support/AutomationClient.hpp"
#include "support/PeerPackets.hpp"
#include "support/PhotoFixtures.hpp"
#include "support/VantorilexProcess.hpp"
#include "transfer/BluetoothController.hpp"
#include "transfer/session/BluetoothData.hpp"
#ifdef VX_WINDOW_MANAGER
#include "e2e/desktop/XWindowManager.hpp"
#endif

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace peer = vx::platform::peer;
using Clock = std::chrono::steady_clock;

// One device: a harness process with its own home, talked to through its standard streams.
class Device {
public:
    Device(const fs::path& home, std::vector<std::string> args) : home_(home) {
        std::vector<std::string> all{VX_TRANSFER_HARNESS, "--home", home.string()};
        all.insert(all.end(), args.begin(), args.end());
        spawn(std::move(all));
    }
    // Another program, talked to the same way.
    struct Program {
        std::string path;
    };
    Device(const Program& program, std::vector<std::string> args) {
        args.insert(args.begin(), program.path);
        spawn(std::move(args));
    }

private:
    void spawn(std::vector<std::string> all) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            for (int fd : {in[0], in[1], out[0], out[1]})
                ::close(fd);
            std::vector<char*> argv;
            for (auto& arg : all)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }

public:
    ~Device() {
        kill();
        for (int fd : {input_, output_})
            if (fd >= 0)
                ::close(fd);
    }
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // Lets a device that stopped itself (--stop-at) go on, once it has: it says how far it came just
    // before it stops, and a go-on sent in between would be lost, leaving it stopped for good.
    void resume() {
        if (pid_ <= 0)
            return;
        const auto deadline = Clock::now() + std::chrono::seconds(90);
        while (!stopped() && Clock::now() < deadline)
            ::poll(nullptr, 0, 1); // a look each millisecond
        ::kill(pid_, SIGCONT);
    }
    bool stopped() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
    }
    void tell(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Until the device tells it has received at least `bytes` of the item; false at the deadline.
    bool awaitReceived(std::uint64_t bytes) {
        for (;;) {
            const auto received = await("BYTES ");
            if (!received)
                return false;
            if (std::stoull(*received) >= bytes)
                return true;
        }
    }
    // The rest of the first line starting with `prefix`, skipping others; empty at the deadline.
    std::optional<std::string> await(const std::string& prefix,
                                     std::chrono::seconds patience = std::chrono::seconds(90)) {
        const auto deadline = Clock::now() + patience;
        for (;;) {
            const auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                if (line.rfind(prefix, 0) == 0)
                    return line.substr(prefix.size());
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd pfd{output_, POLLIN, 0};
            if (left <= 0 || ::poll(&pfd, 1, static_cast<int>(left)) <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t got = ::read(output_, chunk, sizeof chunk);
            if (got <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }
    // The rest of the first line starting with each prefix, in whatever order they come; empty at
    // the deadline.
    std::optional<std::map<std::string, std::string>> awaitEach(std::vector<std::string> prefixes) {
        std::map<std::string, std::string> found;
        while (found.size() < prefixes.size()) {
            const auto line = await("");
            if (!line)
                return std::nullopt;
            for (const auto& prefix : prefixes)
                if (!found.contains(prefix) && line->rfind(prefix, 0) == 0) {
                    found[prefix] = line->substr(prefix.size());
                    break;
                }
        }
        return found;
    }
    fs::path documents() const { return home_ / "Documents"; }
    fs::path history() const { return documents() / "System/Bluetooth/History"; }
    pid_t pid() const { return pid_; }

private:
    fs::path home_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
};

// Read in blocks: a character at a time took most of the test's time under the sanitizers.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0)
        bytes.append(block, static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string pattern(std::size_t length, unsigned seed = 0) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 40960) & 0xff);
    return bytes;
}

std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> entries;
    if (!fs::exists(root))
        return entries;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        entries[entry.path().lexically_relative(root).string()] =
            entry.is_directory() ? std::string("<dir>") : readFile(entry.path());
    return entries;
}

// The history files below a home's History folder: peer folder / yyyy-MM-dd / yyyy-MM-dd HH:mm:ss.plist.
// Polled while the program files a record aside and renames it into place, so an entry may vanish
// between being listed and being looked at: nothing here resolves paths on disk or throws.
std::vector<fs::path> historyFiles(const fs::path& history) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(history, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error))
            files.push_back(it->path().lexically_relative(history));
    return files;
}

// One record of the transfer, filed as peer folder / yyyy-MM-dd / yyyy-MM-dd HH:mm:ss.plist.
void expectOneHistoryFile(const fs::path& history) {
    const auto files = historyFiles(history);
    ASSERT_EQ(files.size(), 1u) << history;
    const auto parts = std::vector<fs::path>(files[0].begin(), files[0].end());
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1].string().size(), std::string("yyyy-MM-dd").size());
    EXPECT_EQ(parts[2].string().rfind(parts[1].string() + " ", 0), 0u);
    EXPECT_EQ(parts[2].extension(), ".plist");
    const std::string text = readFile(history / files[0]);
    for (const char* key : {"Display Name", "Action Type", "Server Path", "Client Path", "History_List",
                            "Action Path", "ItemName", "IsSuccess", "Error MSG", "Action Result"})
        EXPECT_NE(text.find(std::string("<key>") + key + "</key>"), std::string::npos) << key;
}

class TransferProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vx-transfer-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // A listens; B names A's port and invites; both users see one code and A accepts.
    void connect(Device& a, Device& b) {
        b.tell("connect");
        const auto code = b.await("CODE ");
        const auto request = a.await("REQUEST ");
        ASSERT_TRUE(code && request);
        EXPECT_EQ(*code, *request);
        a.tell("accept");
        ASSERT_TRUE(a.await("CONNECTED"));
        ASSERT_TRUE(b.await("CONNECTED"));
    }
    fs::path root_;
};

// The receiver dies mid-file; started again it is reached again without the code (remembered),
// and the resume choice takes only the missing tail.
TEST_F(TransferProcessTest, AReceiverKilledMidFileResumesWhereItStopped) {
    const std::size_t size = 6 * 1024 * 1024;
    Device a(root_ / "A", {"--peer-port", "0"});
    const auto port = a.await("PORT ");
    ASSERT_TRUE(port);
    writeFile(a.documents() / "big.bin", pattern(size));
    std::uint64_t partial = 0;
    {
        // Held where it reports a third: a fast machine would otherwise finish the file before the kill.
        Device b(root_ / "B", {"--peer", "127.0.0.1:" + *port, "--stop-at", std::to_string(size / 3)});
        ASSERT_TRUE(b.await("PORT "));
        connect(a, b);
        a.tell("send big.bin");
        // Received under its partial name until it is whole.
        const auto target = b.documents() / "big.bin.part";
        ASSERT_TRUE(b.awaitReceived(size / 3));
        b.kill();
        partial = fs::file_size(target);
        ASSERT_GT(partial, 0u);
        ASSERT_LT(partial, size);
    }
    ASSERT_TRUE(a.await("DISCONNECTED"));
    const auto sentBefore = a.await("DONE sent=");
    ASSERT_TRUE(sentBefore);

    Device b(root_ / "B", {"--peer", "127.0.0.1:" + *port});
    ASSERT_TRUE(b.await("PORT "));
    b.tell("connect");
    ASSERT_TRUE(a.await("CONNECTED")); // remembered: no code asked
    ASSERT_TRUE(b.await("CONNECTED"));
    a.tell("send big.bin");
    ASSERT_TRUE(b.await("PROMPT"));
    b.tell("choose 5");
    const auto done = a.await("DONE sent=");
    ASSERT_TRUE(done);
    ASSERT_TRUE(b.await("DONE"));
    EXPECT_TRUE(readFile(b.documents() / "big.bin") == readFile(a.documents() / "big.bin"));
    // Only the first chunk (sent before the receiver can ask) and the missing tail went again.
    const auto resent = std::stoull(*done) - std::stoull(*sentBefore);
    EXPECT_EQ(resent, vx::BluetoothController::kChunkSize + (size - partial));
    RecordProperty("bytes_resent", std::to_string(resent));
}

// Item name -> "Action Result" of every item in the history files below `history`.
std::map<std::string, std::int64_t> filedResults(const fs::path& history) {
    std::map<std::string, std::int64_t> items;
    for (const auto& file : historyFiles(history)) {
        const auto record = vx::platform::foundation::Value::fromPlistData(readFile(history / file));
        const auto* list = record ? record->find("History_List") : nullptr;
        if (!list || !list->isArray())
            continue;
        for (const auto& item : list->asArray())
            if (const auto* name = item.find("ItemName"), *result = item.find("Action Result");
                name && result)
                items[name->asString()] = result->asInteger();
    }
    return items;
}

// The receiver has a file of the name and its user chooses Override for an empty one: the empty
// file takes its place, and both sides file the item as done.
TEST_F(TransferProcessTest, AnEmptyFileChosenToOverrideArrivesAndBothSidesFileIt) {
    Device a(root_ / "A", {"--peer-port", "0"});
    const auto port = a.await("PORT ");
    ASSERT_TRUE(port);
    writeFile(a.documents() / "empty.txt", "");
    Device b(root_ / "B", {"--peer", "127.0.0.1:" + *port});
    writeFile(b.documents() / "empty.txt", "fourteen bytes");
    ASSERT_TRUE(b.await("PORT "));
    connect(a, b);
    a.tell("send empty.txt");
    ASSERT_TRUE(b.await("PROMPT"));
    b.tell("choose 1");
    ASSERT_TRUE(a.await("DONE"));
    ASSERT_TRUE(b.await("DONE"));
    EXPECT_TRUE(fs::exists(b.documents() / "empty.txt"));
    EXPECT_EQ(readFile(b.documents() / "empty.txt"), "");
    const std::map<std::string, std::int64_t> done{{"/empty.txt", vx::TransferSession::kItemDone}};
    EXPECT_EQ(filedResults(a.history()), done);
    EXPECT_EQ(filedResults(b.history()), (std::map<std::string, std::int64_t>{{"/empty.txt", 0}}));
}

// The sender's user cancels in the middle of a file: until it is whole the received part keeps a
// name that says so, both users read that the transfer was cancelled and how far it got, and the
// same file sent again is offered for Resume and completes the part.
TEST_F(TransferProcessTest, ACancelledFileStaysMarkedPartialUntilResumed) {
    const std::size_t size = 32 * 1024 * 1024;
    Device a(root_ / "A", {"--peer-port", "0"});
    const auto port = a.await("PORT ");
    ASSERT_TRUE(port);
    writeFile(a.documents() / "big.bin", pattern(size));
    Device b(root_ / "B", {"--peer", "127.0.0.1:" + *port});
    ASSERT_TRUE(b.await("PORT "));
    connect(a, b);
    a.tell("send big.bin");
    ASSERT_TRUE(b.awaitReceived(size / 16));
    a.tell("cancel");
    const auto endA = a.awaitEach({"DONE", "NOTICE "});
    const auto endB = b.awaitEach({"DONE", "NOTICE "});
    const fs::path part = b.documents() / "big.bin.part";
    EXPECT_FALSE(fs::exists(b.documents() / "big.bin")) << "a part poses as the whole file";
    ASSERT_TRUE(fs::exists(part));
    const auto partial = fs::file_size(part);
    EXPECT_GT(partial, 0u);
    EXPECT_LT(partial, size);
    ASSERT_TRUE(endA && endB) << "both sides say how the transfer ended";
    const auto saidA = endA->at("NOTICE "), saidB = endB->at("NOTICE ");
    std::printf("sender shows: %s\nreceiver shows: %s\nreceiver keeps: big.bin.part, %llu bytes\n",
                saidA.c_str(), saidB.c_str(), static_cast<unsigned long long>(partial));
    const std::string ofTotal = " of 32.00M";
    EXPECT_EQ(saidA.rfind("Cancelled after ", 0), 0u) << saidA;
    EXPECT_NE(saidA.find(ofTotal), std::string::npos) << saidA;
    EXPECT_NE(saidB.find(" / Cancelled after "), std::string::npos) << saidB;
    EXPECT_NE(saidB.find(ofTotal), std::string::npos) << saidB;

    a.tell("send big.bin");
    ASSERT_TRUE(b.await("PROMPT"));
    b.tell("choose 5");
    const auto done = a.await("DONE sent=");
    ASSERT_TRUE(done);
    ASSERT_TRUE(b.await("DONE"));
    EXPECT_TRUE(readFile(b.documents() / "big.bin") == readFile(a.documents() / "big.bin"));
    EXPECT_FALSE(fs::exists(part));
}

// Anyone on the network can open links to the device's port: 40 idle TCP connections from one
// address and 32 links that finish TLS and greet, each from an address of its own, with no user
// action. A genuine peer still reaches the device, the two users compare the code, and a file goes
// across.
TEST_F(TransferProcessTest, AFloodOfFakeLinksDoesNotKeepOutAGenuinePeer) {
    Device a(root_ / "A", {"--peer-port", "0"});
    const auto port = a.await("PORT ");
    ASSERT_TRUE(port);
    const auto portA = static_cast<std::uint16_t>(std::stoi(*port));
    writeFile(a.documents() / "note.txt", "through");

    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(portA);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7f000003); // 127.0.0.3
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        idle.push_back(fd);
    }
    struct Greeted : peer::PeerSessionDelegate {
        int greeted = 0;
        void session(peer::PeerSession&, const std::string&, peer::PeerConnectionState state) override {
            greeted += state == peer::PeerConnectionState::Available;
        }
    } watch;
    std::vector<std::shared_ptr<peer::PeerSession>> fakes;
    for (int i = 0; i < 32; ++i) {
        peer::PeerSessionOptions options;
        options.listenAddress = "127.0.1." + std::to_string(i + 1); // and reaches out from there
        options.useDNSSD = false;
        options.reachAgainDelay = std::chrono::hours(1); // each greets once and then waits
        auto fake =
            peer::PeerSession::create(std::string(vx::BluetoothController::kSessionID),
                                      "Fake " + std::to_string(i), peer::PeerSessionMode::Peer, options);
        fake->setDelegate(&watch);
        fake->setAvailable(true);
        fake->addPeer({"127.0.0.1", portA});
        fakes.push_back(fake);
        ASSERT_TRUE(vx::platform::foundation::MainLoop::main().runUntil([&] { return watch.greeted > i; },
                                                                        std::chrono::seconds(90)));
    }

    Device b(root_ / "B", {"--peer", "127.0.0.1:" + *port});
    ASSERT_TRUE(b.await("PORT "));
    connect(a, b);
    a.tell("send note.txt");
    ASSERT_TRUE(b.await("DONE"));
    EXPECT_EQ(readFile(b.documents() / "note.txt"), "through");
    for (int fd : idle)
        ::close(fd);
}

// A new device pairs with one whose peer port others flood meanwhile: sixty greetings a second
// that are never finished from one address, and 200 idle connections from another, opened again as
// soon as they are closed. The new device's user reads the list for a moment before choosing; the
// other user is asked, accepts, and a file goes across.
TEST_F(TransferProcessTest, ANewDevicePairsWhileItsPeerPortIsFlooded) {
    Device a(root_ / "A", {"--peer-port", "0"});
    const auto port = a.await("PORT ");
    ASSERT_TRUE(port);
    const std::string bytes = pattern(1 << 20);
    writeFile(a.documents() / "flooded.bin", bytes);
    Device flood(Device::Program{VX_PEER_FLOOD}, {"--target", "127.0.0.1:" + *port, "--greet", "127.0.0.2",
                                                  "60", "--idle", "127.0.0.3", "200"});
    ASSERT_TRUE(flood.await("FLOODING"));

    Device b(root_ / "B", {"--peer", "127.0.0.1:" + *port});
    ASSERT_TRUE(b.await("PORT "));
    b.tell("connect 1500");
    ASSERT_TRUE(b.await("PICKED")) << "A never stayed listed";
    const auto code = b.await("CODE ");
    const auto request = a.await("REQUEST ");
    ASSERT_TRUE(code && request) << "A's user was never asked";
    EXPECT_EQ(*code, *request);
    a.tell("accept");
    ASSERT_TRUE(a.await("CONNECTED"));
    ASSERT_TRUE(b.await("CONNECTED"));
    a.tell("send flooded.bin");
    ASSERT_TRUE(b.await("DONE"));
    EXPECT_TRUE(readFile(b.documents() / "flooded.bin") == bytes);
}

// A device named with --peer that was not listening yet when this one started (or restarted after
// it) is reached once it listens, and the two pair.
TEST_F(TransferProcessTest, ANamedDeviceThatStartsLaterIsReached) {
    const int portA = vx::tests::freePort();
    Device b(root_ / "B", {"--peer", "127.0.0.1:" + std::to_string(portA)});
    ASSERT_TRUE(b.await("PORT "));
    Device a(root_ / "A", {"--peer-port", std::to_string(portA)});
    ASSERT_TRUE(a.await("PORT "));
    writeFile(a.documents() / "late.txt", "reached");
    connect(a, b);
    a.tell("send late.txt");
    ASSERT_TRUE(b.await("DONE"));
    EXPECT_EQ(readFile(b.documents() / "late.txt"), "reached");
}

// The first line starting with `prefix` whose rest is not empty.
std::optional<std::string> awaitSome(Device& device, const std::string& prefix) {
    for (;;) {
        auto rest = device.await(prefix);
        if (!rest || !rest->empty())
            return rest;
    }
}

// B names A, which does not run yet, and B's user opens the picker; B's next try at A is an hour
// away. A starts and names B: its link reaches B at once, and B's picker lists A then.
TEST_F(TransferProcessTest, ADeviceStartedWhileThePickerIsOpenIsListedAtOnce) {
    const std::string portA = std::to_string(vx::tests::freePort());
    const std::string portB = std::to_string(vx::tests::freePort());
    Device b(root_ / "B", {"--peer-port", portB, "--peer", "127.0.0.1:" + portA, "--reach-again", "3600000"});
    ASSERT_TRUE(b.await("PORT "));
    b.tell("connect 3600000"); // a user who reads the list and picks nothing
    ASSERT_EQ(b.await("LISTED "), "");
    Device a(root_ / "A", {"--peer-port", portA, "--peer", "127.0.0.1:" + portB});
    const auto nameOfA = a.await("NAME ");
    ASSERT_TRUE(nameOfA);
    EXPECT_EQ(awaitSome(b, "LISTED "), nameOfA) << "A is not listed while B's picker is open";
}

// Sets an environment variable for the life of the object; the processes started meanwhile inherit it.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Two copies of the program on one machine, each with its home, are two devices with a name each:
// the list and the invitation's alert show the name each device says it has. Started again the
// other way round, each keeps its name.
TEST_F(TransferProcessTest, EachDeviceKeepsOneNameInTheListAndTheAlertAcrossStarts) {
    // The copy numbers are counted in the runtime folder: here this test's own, shared by nobody else.
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", (root_ / "run").string());
    fs::create_directories(root_ / "run");
    const std::string portA = std::to_string(vx::tests::freePort());
    const std::string portB = std::to_string(vx::tests::freePort());
    std::optional<std::pair<std::string, std::string>> before;
    for (const bool aFirst : {true, false}) {
        SCOPED_TRACE(aFirst ? "A started first" : "B started first");
        std::optional<Device> a, b;
        const auto startA = [&] { a.emplace(root_ / "A", std::vector<std::string>{"--peer-port", portA}); };
        const auto startB = [&] {
            b.emplace(root_ / "B",
                      std::vector<std::string>{"--peer-port", portB, "--peer", "127.0.0.1:" + portA});
        };
        if (aFirst) {
            startA();
            ASSERT_TRUE(a->await("PORT "));
            startB();
        } else {
            startB();
            ASSERT_TRUE(b->await("PORT "));
            startA();
        }
        const auto nameOfA = a->await("NAME ");
        const auto nameOfB = b->await("NAME ");
        ASSERT_TRUE(nameOfA && nameOfB);
        EXPECT_NE(*nameOfA, *nameOfB);
        b->tell("connect");
        EXPECT_EQ(awaitSome(*b, "LISTED "), nameOfA) << "B's list";
        EXPECT_EQ(a->await("ASKER "), nameOfB) << "A's alert";
        // Declined: accepted, B would be let in without an alert the next time.
        a->tell("decline");
        if (before) {
            EXPECT_EQ(std::make_pair(*nameOfA, *nameOfB), *before) << "a device changed its name";
        }
        before = std::make_pair(*nameOfA, *nameOfB);
    }
}

// The sender dies mid-file; started again it reaches the receiver, which knows it and lets it in
// without the code, and the resume choice takes only the missing tail.
TEST_F(TransferProcessTest, ASenderKilledMidFileResumesWhereItStopped) {
    const std::size_t size = 6 * 1024 * 1024;
    Device b(root_ / "B", {"--peer-port", "0"});
    const auto port = b.await("PORT ");
    ASSERT_TRUE(port);
    const std::vector<std::string> reachB{"--peer", "127.0.0.1:" + *port};
    std::uint64_t partial = 0;
    {
        Device a(root_ / "A", reachB);
        writeFile(a.documents() / "big.bin", pattern(size));
        ASSERT_TRUE(a.await("PORT "));
        connect(b, a);
        a.tell("send big.bin");
        ASSERT_TRUE(b.awaitReceived(size / 3));
        a.kill();
    }
    ASSERT_TRUE(b.await("DISCONNECTED"));
    partial = fs::file_size(b.documents() / "big.bin.part");
    ASSERT_GE(partial, size / 3);
    ASSERT_LT(partial, size);

    Device a(root_ / "A", reachB);
    ASSERT_TRUE(a.await("PORT "));
    a.tell("connect");
    ASSERT_TRUE(b.await("CONNECTED")); // remembered: no code asked
    ASSERT_TRUE(a.await("CONNECTED"));
    a.tell("send big.bin");
    ASSERT_TRUE(b.await("PROMPT"));
    b.tell("choose 5");
    const auto sent = a.await("DONE sent=");
    ASSERT_TRUE(sent);
    ASSERT_TRUE(b.await("DONE"));
    EXPECT_TRUE(readFile(b.documents() / "big.bin") == readFile(a.documents() / "big.bin"));
    // The started-again sender sent its first chunk (before the receiver could ask) and the tail.
    EXPECT_EQ(std::stoull(*sent), vx::BluetoothController::kChunkSize + (size - partial));
    RecordProperty("bytes_resent", *sent);
}

// The user's bytes through cancels and the same-file choices: whatever the names, what arrives is
// byte for byte what was sent, a partial copy is resumed only for the same file, and nothing of the
// user's is taken for one.
class PartialCopyTest : public TransferProcessTest {
protected:
    void SetUp() override {
        TransferProcessTest::SetUp();
        a_.emplace(root_ / "A", std::vector<std::string>{"--peer-port", "0"});
        const auto port = a_->await("PORT ");
        ASSERT_TRUE(port);
        port_ = *port;
        b_.emplace(root_ / "B", std::vector<std::string>{"--peer", "127.0.0.1:" + port_});
        ASSERT_TRUE(b_->await("PORT "));
        connect(*a_, *b_);
    }
    // B is killed, and started again: it reaches A again without the code (remembered).
    void restartB() {
        b_->kill();
        ASSERT_TRUE(a().await("DISCONNECTED"));
        const auto sent = a().await("DONE sent=");
        ASSERT_TRUE(sent);
        sentSoFar_ = std::stoull(*sent);
        b_.reset();
        b_.emplace(root_ / "B", std::vector<std::string>{"--peer", "127.0.0.1:" + port_});
        ASSERT_TRUE(b_->await("PORT "));
        b_->tell("connect");
        ASSERT_TRUE(a().await("CONNECTED"));
        ASSERT_TRUE(b_->await("CONNECTED"));
    }
    Device& a() { return *a_; }
    Device& b() { return *b_; }
    // A's user cancels the send of `name` while B holds, having reported `at` bytes (so that a fast
    // machine cannot finish the file first); then B goes on and ends the transfer too. `choice`
    // answers a same-file question first.
    void cancelMidFile(const std::string& name, std::uint64_t at, std::optional<int> choice = std::nullopt) {
        b().tell("stop-at " + std::to_string(at));
        // Taken before the item comes: taken late, it would stop B in the next transfer instead.
        ASSERT_TRUE(b().await("STOP-AT "));
        a().tell("send " + name);
        if (choice) {
            ASSERT_TRUE(b().await("PROMPT"));
            b().tell("choose " + std::to_string(*choice));
        }
        ASSERT_TRUE(b().awaitReceived(at));
        a().tell("cancel");
        const auto sent = a().await("DONE sent=");
        ASSERT_TRUE(sent);
        sentSoFar_ = std::stoull(*sent);
        b().resume();
        ASSERT_TRUE(b().await("DONE"));
    }
    struct Sent {
        // File bytes A put on the wire for this send.
        std::uint64_t bytes = 0;
        // What B's user was told meanwhile.
        std::vector<std::string> notices;
        // What each same-file question said above its choices.
        std::vector<std::string> prompts;
        // What A's user was told.
        std::vector<std::string> senderNotices;
    };
    // Sends `name`, answers the question when one comes with `choice` (none expected: nothing; with
    // `all`, for the rest of the transfer), and waits for both ends.
    Sent sendAndAnswer(const std::string& name, std::optional<int> choice, bool all = false) {
        Sent result;
        a().tell("send " + name);
        for (;;) {
            const auto line = b().await("");
            if (!line) {
                ADD_FAILURE() << name << " did not arrive";
                return result;
            }
            if (line->rfind("NOTICE ", 0) == 0)
                result.notices.push_back(line->substr(7));
            if (line->rfind("PROMPT", 0) == 0) {
                if (!choice) {
                    ADD_FAILURE() << "asked about " << name;
                    return result;
                }
                result.prompts.push_back(line->size() > 7 ? line->substr(7) : std::string());
                b().tell("choose " + std::to_string(*choice) + (all ? " all" : ""));
            }
            if (line->rfind("DONE", 0) == 0)
                break;
        }
        std::optional<std::string> sent;
        while (!sent) {
            const auto line = a().await("");
            if (!line)
                break;
            if (line->rfind("NOTICE ", 0) == 0)
                result.senderNotices.push_back(line->substr(7));
            if (line->rfind("DONE sent=", 0) == 0)
                sent = line->substr(10);
        }
        EXPECT_TRUE(sent);
        if (sent) {
            result.bytes = std::stoull(*sent) - sentSoFar_;
            sentSoFar_ = std::stoull(*sent);
        }
        return result;
    }
    // Every file below B's documents but the history.
    std::map<std::string, std::string> received() {
        auto files = tree(b().documents());
        std::erase_if(files, [](const auto& entry) { return entry.first.starts_with("System"); });
        return files;
    }
    std::optional<Device> a_, b_;
    std::string port_;
    std::uint64_t sentSoFar_ = 0;
};

TEST_F(PartialCopyTest, CancelThenResumeSendsOnlyTheRest) {
    const std::size_t size = 4 << 20;
    writeFile(a().documents() / "big.bin", pattern(size));
    cancelMidFile("big.bin", size / 4);
    const auto partial = fs::file_size(b().documents() / "big.bin.part");
    ASSERT_LT(partial, size);
    const auto sent = sendAndAnswer("big.bin", 5);
    EXPECT_TRUE(received() == (std::map<std::string, std::string>{{"big.bin", pattern(size)}}));
    EXPECT_EQ(sent.bytes, vx::BluetoothController::kChunkSize + (size - partial));
}

// Override keeps the file it replaces until the new one is whole: cancelled, the old bytes are still
// there beside the new part, and Resume then completes the new file in the old one's place.
TEST_F(PartialCopyTest, OverrideCancelledKeepsTheOldFileAndResumeCompletesTheNew) {
    const std::size_t size = 4 << 20;
    writeFile(a().documents() / "big.bin", pattern(size));
    const std::string old = pattern(size / 2, 7);
    writeFile(b().documents() / "big.bin", old);
    cancelMidFile("big.bin", size / 4, 1);
    EXPECT_TRUE(readFile(b().documents() / "big.bin") == old);
    const auto partial = readFile(b().documents() / "big.bin.part");
    EXPECT_TRUE(partial == pattern(size).substr(0, partial.size()));
    const auto sent = sendAndAnswer("big.bin", 5);
    // The question said that Resume replaces the file here, and what that file is.
    ASSERT_EQ(sent.prompts.size(), 1u);
    EXPECT_NE(sent.prompts[0].find("The file here: 2.00M, "), std::string::npos) << sent.prompts[0];
    EXPECT_NE(sent.prompts[0].find("begun to replace the file here"), std::string::npos) << sent.prompts[0];
    EXPECT_TRUE(received() == (std::map<std::string, std::string>{{"big.bin", pattern(size)}}));
}

// Resume where the receiver's file of the name is none of the item's: shorter, longer or of the
// same length, asked item by item or once for all, the user's bytes stay as they were and the
// item's arrive whole under a free name beside them. The question says what is here and what comes.
TEST_F(PartialCopyTest, ResumeBesideADifferentFileKeepsItAndTheItemArrivesWhole) {
    const std::size_t size = 1 << 20;
    struct Case {
        const char* name;
        std::string users;
        const char* sizeHere;
    } const cases[] = {
        {"shorter", "31 bytes of notes, nothing else", "31B"},
        {"longer", pattern(size + 4096, 6), "1.00M"},
        {"equal", pattern(size, 8), "1.00M"},
    };
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "apply to all" : "item by item");
        // Sent as a folder: the names have spaces, as people's do.
        const std::string folder = all ? "all" : "each";
        std::map<std::string, std::string> expected;
        unsigned seed = 1;
        for (const auto& c : cases) {
            const std::string name = std::string("big 50MB ") + c.name;
            writeFile(a().documents() / folder / (name + ".bin"), pattern(size, seed));
            writeFile(b().documents() / folder / (name + ".bin"), c.users);
            expected[name + ".bin"] = c.users;
            expected[name + " 2.bin"] = pattern(size, seed++);
        }
        const auto sent = sendAndAnswer(folder, 5, all);
        ASSERT_EQ(sent.prompts.size(), all ? 1u : 3u);
        for (const auto& prompt : sent.prompts) {
            EXPECT_NE(prompt.find("The file coming: 1.00M, "), std::string::npos) << prompt;
            EXPECT_NE(prompt.find("Resume keeps the file here"), std::string::npos) << prompt;
        }
        // Each question showed the size of its own file here (the folder's walk takes them in any order).
        if (!all) {
            std::multiset<std::string> shown, sizes;
            for (const auto& prompt : sent.prompts) {
                const auto at = prompt.find("The file here: ");
                shown.insert(at == std::string::npos
                                 ? prompt
                                 : prompt.substr(at + 15, prompt.find(", ", at) - at - 15));
            }
            for (const auto& c : cases)
                sizes.insert(c.sizeHere);
            EXPECT_EQ(shown, sizes);
        }
        EXPECT_TRUE(std::any_of(sent.notices.begin(), sent.notices.end(), [](const std::string& words) {
            return words.find("a different file of this name is here; it arrived as big 50MB ") !=
                   std::string::npos;
        }));
        const auto files = tree(b().documents() / folder);
        EXPECT_EQ(files.size(), expected.size());
        for (const auto& [name, bytes] : expected) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(files.contains(name));
            EXPECT_TRUE(files.at(name) == bytes);
        }
    }
}

// A marked partial copy still resumes when a file of its name came since: the copy goes on from
// where it ends, that file stays, and the item arrives whole beside it.
TEST_F(PartialCopyTest, ResumeGoesOnWithItsCopyAndAFileOfTheNameThatCameSinceStays) {
    const std::size_t size = 4 << 20;
    writeFile(a().documents() / "big.bin", pattern(size));
    cancelMidFile("big.bin", size / 4);
    const auto partial = fs::file_size(b().documents() / "big.bin.part");
    ASSERT_LT(partial, size);
    const std::string users = "the user's own big.bin, made after the cancel";
    writeFile(b().documents() / "big.bin", users);
    const auto sent = sendAndAnswer("big.bin", 5);
    ASSERT_EQ(sent.prompts.size(), 1u);
    EXPECT_NE(sent.prompts[0].find("the file here stays"), std::string::npos) << sent.prompts[0];
    EXPECT_TRUE(received() ==
                (std::map<std::string, std::string>{{"big.bin", users}, {"big 2.bin", pattern(size)}}));
    EXPECT_EQ(sent.bytes, vx::BluetoothController::kChunkSize + (size - partial));
}

// Resume finds the item wherever it began or arrived beside a file of the user's: a copy begun under
// a free name goes on there and sends only the rest; an item that arrived under "g 3.bin" is found
// there once the user's "g 2.bin" before it has gone, and nothing of it comes again.
TEST_F(PartialCopyTest, ResumeFindsTheItemUnderTheFreeNameItGot) {
    const std::size_t size = 4 << 20;
    writeFile(a().documents() / "big.bin", pattern(size));
    const std::string users = "the user's own big.bin";
    writeFile(b().documents() / "big.bin", users);
    cancelMidFile("big.bin", size / 4, 5);
    const auto partial = fs::file_size(b().documents() / "big 2.bin.part");
    ASSERT_LT(partial, size);
    const auto resumed = sendAndAnswer("big.bin", 5);
    ASSERT_EQ(resumed.prompts.size(), 1u);
    EXPECT_EQ(resumed.prompts[0].find("No partial copy"), std::string::npos) << resumed.prompts[0];
    EXPECT_TRUE(received() ==
                (std::map<std::string, std::string>{{"big.bin", users}, {"big 2.bin", pattern(size)}}));
    EXPECT_EQ(resumed.bytes, vx::BluetoothController::kChunkSize + (size - partial));

    const std::size_t small = 1 << 20;
    writeFile(a().documents() / "g.bin", pattern(small, 4));
    writeFile(b().documents() / "g.bin", "the user's g");
    writeFile(b().documents() / "g 2.bin", "the user's g 2");
    sendAndAnswer("g.bin", 5);
    ASSERT_TRUE(readFile(b().documents() / "g 3.bin") == pattern(small, 4));
    fs::remove(b().documents() / "g 2.bin");
    const auto again = sendAndAnswer("g.bin", 5);
    EXPECT_EQ(again.bytes, vx::BluetoothController::kChunkSize);
    EXPECT_TRUE(received() == (std::map<std::string, std::string>{{"big.bin", users},
                                                                  {"big 2.bin", pattern(size)},
                                                                  {"g.bin", "the user's g"},
                                                                  {"g 3.bin", pattern(small, 4)}}));
    EXPECT_TRUE(std::any_of(again.notices.begin(), again.notices.end(), [](const std::string& words) {
        return words.find("1 already here") != std::string::npos;
    }));
}

// The file changes on the sender's side after a cancel. Resume would join the old part to the new
// file's tail: the receiver says so and takes the file from its start. Rename gives a name that the
// old part does not hold, and the whole new file arrives under it.
TEST_F(PartialCopyTest, AFileChangedBetweenSendsArrivesAsItIsNow) {
    const std::size_t size = 4 << 20;
    for (const int choice : {5, 6}) {
        SCOPED_TRACE(choice == 5 ? "Resume" : "Rename");
        const std::string name = choice == 5 ? "resumed.bin" : "renamed.bin";
        writeFile(a().documents() / name, pattern(size));
        cancelMidFile(name, size / 4);
        ASSERT_TRUE(fs::exists(b().documents() / (name + ".part")));
        // Changed at its size: only its time tells it from the file that was cancelled.
        writeFile(a().documents() / name, pattern(size, 5));
        const auto sent = sendAndAnswer(name, choice);
        const auto files = received();
        if (choice == 5) {
            ASSERT_TRUE(files.contains(name));
            EXPECT_TRUE(files.at(name) == pattern(size, 5));
            EXPECT_FALSE(files.contains(name + ".part"));
            EXPECT_EQ(sent.bytes, vx::BluetoothController::kChunkSize + size);
            EXPECT_TRUE(std::any_of(sent.notices.begin(), sent.notices.end(),
                                    [&](const std::string& words) { return words.rfind(name + ": ", 0) == 0; }))
                << "the receiver's user is not told why the file comes again whole";
        } else {
            ASSERT_TRUE(files.contains("renamed 2.bin"));
            EXPECT_TRUE(files.at("renamed 2.bin") == pattern(size, 5));
            // The item arrived whole under its new name: its old copy is nobody's to go on with.
            EXPECT_FALSE(files.contains(name + ".part"));
            EXPECT_FALSE(files.contains(name));
        }
    }
}

// The user's own NAME.part files are nobody's partial copies: the item NAME arrives beside them, in
// one chunk or several, and an item named NAME.part is asked about as any file of its name is.
TEST_F(PartialCopyTest, TheUsersPartFilesAreNotTakenForPartialCopies) {
    const std::string users = "the user's own 27 bytes....";
    const std::size_t size = 1 << 20;
    writeFile(a().documents() / "big.bin", pattern(size));
    writeFile(a().documents() / "big.bin.part", pattern(size, 3));
    writeFile(a().documents() / "small.txt", "small");
    writeFile(b().documents() / "big.bin.part", users);
    writeFile(b().documents() / "small.txt.part", users);
    sendAndAnswer("small.txt", std::nullopt);
    sendAndAnswer("big.bin", std::nullopt);
    sendAndAnswer("big.bin.part", 6);
    EXPECT_TRUE(received() == (std::map<std::string, std::string>{{"big.bin", pattern(size)},
                                                                  {"big.bin.part", users},
                                                                  {"big.bin 2.part", pattern(size, 3)},
                                                                  {"small.txt", "small"},
                                                                  {"small.txt.part", users}}));
}

// Names of 251 to 255 bytes, cut alike to fit ".part": a 255-byte name that ends in ".part" stays
// once it has arrived, and the items whose partial copies would have had its name keep a copy and
// their bytes each. The first item is small enough to arrive whole between two of the harness's
// looks, were its stop-at not checked after every packet.
TEST_F(PartialCopyTest, LongNamesKeepTheirOwnBytes) {
    const std::size_t size = 2 << 20, firstSize = 560 << 10;
    const std::string first = std::string(250, 'n') + "AAAAA", second = std::string(251, 'n') + "BBBB";
    const std::string endsInPart = std::string(250, 'n') + ".part";
    writeFile(a().documents() / first, pattern(firstSize));
    writeFile(a().documents() / second, pattern(size, 2));
    writeFile(a().documents() / endsInPart, "whole in one chunk");
    sendAndAnswer(endsInPart, std::nullopt);
    cancelMidFile(first, firstSize / 4);
    sendAndAnswer(second, std::nullopt);
    auto files = received();
    EXPECT_TRUE(files.contains(endsInPart) && files.at(endsInPart) == "whole in one chunk");
    ASSERT_TRUE(files.contains(second));
    EXPECT_TRUE(files.at(second) == pattern(size, 2));
    sendAndAnswer(first, 5);
    files = received();
    ASSERT_TRUE(files.contains(first));
    EXPECT_TRUE(files.at(first) == pattern(firstSize));
    EXPECT_TRUE(files.contains(endsInPart) && files.at(endsInPart) == "whole in one chunk");
    EXPECT_EQ(files.size(), 3u);
}

// The text of every history file below a home's History folder.
std::string historyText(const fs::path& history) {
    std::string text;
    for (const auto& file : historyFiles(history))
        text += readFile(history / file);
    return text;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Names that are no UTF-8 on the sender's disk (a Latin-1 "café", a byte that starts nothing) arrive
// as Unicode decodes them, each broken sequence one U+FFFD and the extension kept, every byte of
// the files as sent; the sender says each file arrived under the name it got, and both sides file
// that name.
TEST_F(PartialCopyTest, NamesThatAreNoUtf8ArriveAsUnicodeDecodesThem) {
    const std::string r = "\uFFFD";
    const std::string folder = "f\xFFolder", cafe = "caf\xE9.txt";
    writeFile(a().documents() / folder / cafe, pattern(vx::BluetoothController::kChunkSize * 3 / 2));
    writeFile(a().documents() / folder / "ok.txt", "plain");
    const auto sent = sendAndAnswer(folder, std::nullopt);
    EXPECT_TRUE(received() ==
                (std::map<std::string, std::string>{{"f" + r + "older", "<dir>"},
                                                    {"f" + r + "older/caf" + r + ".txt",
                                                     pattern(vx::BluetoothController::kChunkSize * 3 / 2)},
                                                    {"f" + r + "older/ok.txt", "plain"}}));
    const std::string said = "1 arrived, 1 arrived as caf" + r + ".txt";
    EXPECT_TRUE(std::any_of(sent.senderNotices.begin(), sent.senderNotices.end(),
                            [&](const std::string& words) { return words.find(said) != std::string::npos; }))
        << said;
    const auto sender = historyText(a().history()), receiver = historyText(b().history());
    EXPECT_EQ(occurrences(sender, "<string>arrived-as</string>"), 1u);
    EXPECT_EQ(occurrences(receiver, "<string>arrived</string>"), 2u);
    for (const auto* text : {&sender, &receiver}) {
        EXPECT_EQ(occurrences(*text, "<string>/f" + r + "older/caf" + r + ".txt</string>"), 1u);
        EXPECT_EQ(occurrences(*text, "<string>caf" + r + ".txt</string>"), 1u) << "the name it got";
        EXPECT_EQ(text->find("\xE9"), std::string::npos);
    }
}

// A folder of five cancelled during its third file and sent again, answered Resume for all: the
// files that had arrived whole are found as they arrived (no copy beside them, only their first
// chunk sent again), the rest arrives, and both sides say and file which were already here.
TEST_F(PartialCopyTest, AResumedFolderFindsTheFilesThatArrivedWhole) {
    const std::size_t size = 1 << 20;
    std::map<std::string, std::string> sent;
    for (int i = 1; i <= 5; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        sent[name] = pattern(size, static_cast<unsigned>(i));
        writeFile(a().documents() / "five" / name, sent[name]);
    }
    cancelMidFile("five", 2 * size + size / 2);
    std::size_t whole = 0;
    std::uint64_t partial = 0;
    for (const auto& [name, bytes] : tree(b().documents() / "five")) {
        if (name.ends_with(".part"))
            partial = bytes.size();
        else
            whole += sent.contains(name) && bytes == sent.at(name);
    }
    ASSERT_GE(whole, 2u);
    ASSERT_GT(partial, 0u);
    for (const auto& file : historyFiles(a().history()))
        fs::remove(a().history() / file);
    for (const auto& file : historyFiles(b().history()))
        fs::remove(b().history() / file);

    const auto again = sendAndAnswer("five", 5, true);
    EXPECT_TRUE(tree(b().documents() / "five") == tree(a().documents() / "five"));
    const std::size_t rest = 5 - whole - 1;
    EXPECT_EQ(again.bytes, whole * vx::BluetoothController::kChunkSize +
                               (vx::BluetoothController::kChunkSize + size - partial) + rest * size);
    const std::string said = std::to_string(5 - whole) + " arrived, " + std::to_string(whole) + " already here";
    for (const auto* notices : {&again.notices, &again.senderNotices})
        EXPECT_TRUE(std::any_of(notices->begin(), notices->end(),
                                [&](const std::string& words) { return words.find(said) != std::string::npos; }))
            << said;
    for (auto* device : {&a(), &b()}) {
        const auto text = historyText(device->history());
        EXPECT_EQ(occurrences(text, "<string>already-here</string>"), whole);
        EXPECT_EQ(occurrences(text, "<string>arrived</string>"), 5 - whole);
    }
}

// With Resume for all, an item whose own name is free is looked for where it arrived before: g.bin
// arrived as "g 2.bin" beside the user's "g.bin", which went since; sent again after h.bin, answered
// Resume for all at h.bin, none of either comes again, the file here stays byte for byte, and both
// sides say and file that both are already here, g.bin as "g 2.bin".
TEST_F(PartialCopyTest, ResumeForAllFindsTheItemUnderTheNameItGotWhenItsOwnIsFree) {
    const std::size_t size = 1 << 20;
    const std::string h = pattern(size, 5), g = pattern(size, 6);
    writeFile(a().documents() / "h.bin", h);
    writeFile(a().documents() / "g.bin", g);
    writeFile(b().documents() / "g.bin", "the user's g");
    sendAndAnswer("h.bin g.bin", 5);
    ASSERT_TRUE(received() == (std::map<std::string, std::string>{
                                  {"h.bin", h}, {"g.bin", "the user's g"}, {"g 2.bin", g}}));
    fs::remove(b().documents() / "g.bin");
    for (auto* device : {&a(), &b()})
        for (const auto& file : historyFiles(device->history()))
            fs::remove(device->history() / file);

    const auto again = sendAndAnswer("h.bin g.bin", 5, true);
    EXPECT_EQ(again.prompts.size(), 1u);
    EXPECT_EQ(again.bytes, 2 * vx::BluetoothController::kChunkSize);
    EXPECT_TRUE(received() == (std::map<std::string, std::string>{{"h.bin", h}, {"g 2.bin", g}}));
    for (const auto* notices : {&again.notices, &again.senderNotices})
        EXPECT_TRUE(std::any_of(notices->begin(), notices->end(), [](const std::string& words) {
            return words.find("2 already here") != std::string::npos;
        }));
    for (auto* device : {&a(), &b()}) {
        const auto text = historyText(device->history());
        EXPECT_EQ(occurrences(text, "<string>already-here</string>"), 2u);
        EXPECT_EQ(occurrences(text, "<string>g 2.bin</string>"), 1u);
    }
}

// Renamed and skipped items are said on both screens and filed on both sides with the name each got.
// A copy that holds the whole item but never took its name: the program killed between its last
// write and the rename, or the rename refused (the user moved the folder). Sent again, the question
// says all of it is here, and Resume or "Override if the size differs" places it: the item arrives
// whole, nothing of it comes again, and both sides file it as arrived.
TEST_F(PartialCopyTest, AWholeCopyThatNeverTookItsNameIsPlacedWhenTheItemComesAgain) {
    const std::size_t size = 1 << 20;
    writeFile(a().documents() / "whole.bin", pattern(size, 4));
    struct Case {
        const char* atRename;
        int choice;
    } const cases[] = {{"stop", 5}, {"fail", 3}, {"stop", 3}, {"fail", 5}};
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.atRename) + ", choice " + std::to_string(each.choice));
        fs::remove(b().documents() / "whole.bin");
        fs::remove_all(b().history());
        fs::remove_all(a().history());
        b().tell(std::string("rename-at ") + each.atRename);
        ASSERT_TRUE(b().await("RENAME-AT "));
        if (std::string(each.atRename) == "stop") {
            a().tell("send whole.bin");
            ASSERT_TRUE(b().await("RENAMING "));
            restartB();
        } else {
            sendAndAnswer("whole.bin", std::nullopt);
        }
        ASSERT_TRUE(received() == (std::map<std::string, std::string>{{"whole.bin.part", pattern(size, 4)}}));
        fs::remove_all(b().history());
        fs::remove_all(a().history());
        const auto sent = sendAndAnswer("whole.bin", each.choice);
        ASSERT_EQ(sent.prompts.size(), 1u);
        EXPECT_NE(sent.prompts[0].find("1.00M of 1.00M arrived"), std::string::npos) << sent.prompts[0];
        EXPECT_TRUE(received() == (std::map<std::string, std::string>{{"whole.bin", pattern(size, 4)}}));
        // Only the first chunk, sent before the receiver could ask.
        EXPECT_EQ(sent.bytes, vx::BluetoothController::kChunkSize);
        for (auto* device : {&a(), &b()}) {
            const auto text = historyText(device->history());
            EXPECT_EQ(occurrences(text, "<string>arrived</string>"), 1u) << text;
        }
    }
}

// Override is for the file its question showed. Chosen for the user's o.bin and cancelled, it stays
// with the item's copy; the user deletes o.bin, and while Resume completes the copy saves a new o.bin:
// that file is nobody's choice, and stays; the item arrives beside it.
TEST_F(PartialCopyTest, OverrideChosenInAnEarlierTransferReplacesNoFileMadeSince) {
    const std::size_t size = 4 << 20;
    writeFile(a().documents() / "o.bin", pattern(size, 5));
    writeFile(b().documents() / "o.bin", "the user's first o.bin");
    cancelMidFile("o.bin", size / 4, 1);
    ASSERT_TRUE(fs::exists(b().documents() / "o.bin.part"));
    fs::remove(b().documents() / "o.bin");

    b().tell("stop-at " + std::to_string(size / 2));
    ASSERT_TRUE(b().await("STOP-AT "));
    a().tell("send o.bin");
    ASSERT_TRUE(b().await("PROMPT"));
    b().tell("choose 5");
    ASSERT_TRUE(b().awaitReceived(size / 2));
    const std::string saved = "the user's new o.bin, saved while the item came";
    writeFile(b().documents() / "o.bin", saved);
    b().resume();
    ASSERT_TRUE(b().await("DONE"));
    ASSERT_TRUE(a().await("DONE sent="));
    EXPECT_TRUE(received() == (std::map<std::string, std::string>{{"o.bin", saved}, {"o 2.bin", pattern(size, 5)}}));
    for (auto* device : {&a(), &b()}) {
        const auto text = historyText(device->history());
        EXPECT_EQ(occurrences(text, "<string>replaced</string>"), 0u) << text;
        EXPECT_EQ(occurrences(text, "<string>arrived-as</string>"), 1u) << text;
    }
}

// Override chosen for all covers the files that were at the names when the user chose: a file saved
// at a later item's name while the first arrives is asked about, and stays when the user keeps it.
TEST_F(PartialCopyTest, OverrideForAllReplacesNoFileSavedAfterTheChoice) {
    const std::size_t size = 4 << 20;
    writeFile(a().documents() / "x1.bin", pattern(size, 1));
    writeFile(a().documents() / "x2.bin", pattern(size, 2));
    writeFile(a().documents() / "x3.bin", pattern(size, 3));
    writeFile(b().documents() / "x1.bin", "the user's x1");
    writeFile(b().documents() / "x3.bin", "the user's x3, there when Override was chosen for all");
    b().tell("stop-at " + std::to_string(size / 2));
    ASSERT_TRUE(b().await("STOP-AT "));
    a().tell("send x1.bin x2.bin x3.bin");
    ASSERT_TRUE(b().await("PROMPT"));
    b().tell("choose 1 all");
    ASSERT_TRUE(b().awaitReceived(size / 2));
    const std::string saved = "the user's new x2, saved while x1 arrived";
    writeFile(b().documents() / "x2.bin", saved);
    b().resume();
    std::size_t asked = 0;
    for (;;) {
        const auto line = b().await("");
        ASSERT_TRUE(line);
        if (line->rfind("PROMPT", 0) == 0) {
            ++asked;
            b().tell("choose 6");
        }
        if (line->rfind("DONE", 0) == 0)
            break;
    }
    ASSERT_TRUE(a().await("DONE sent="));
    EXPECT_EQ(asked, 1u);
    EXPECT_TRUE(received() == (std::map<std::string, std::string>{{"x1.bin", pattern(size, 1)},
                                                                  {"x2.bin", saved},
                                                                  {"x2 2.bin", pattern(size, 2)},
                                                                  {"x3.bin", pattern(size, 3)}}));
    for (auto* device : {&a(), &b()}) {
        const auto text = historyText(device->history());
        EXPECT_EQ(occurrences(text, "<string>replaced</string>"), 2u) << text;
        EXPECT_EQ(occurrences(text, "<string>arrived-as</string>"), 1u) << text;
    }
}

// An item that came in one packet, the program killed between its write and its received mark: the
// file is whole at its name, still marked as the item's copy. Edited since to the same size, it is the
// user's: the question does not call it the item, and Resume keeps it and receives the item beside it.
TEST_F(PartialCopyTest, AOneChunkItemKilledBeforeItsMarkAndEditedSinceIsNotTakenForTheItem) {
    const std::string sent = "the sender's note", edited = "THE SENDER'S NOTE";
    writeFile(a().documents() / "note.txt", sent);
    b().tell("mark-at stop");
    ASSERT_TRUE(b().await("MARK-AT "));
    a().tell("send note.txt");
    ASSERT_TRUE(b().await("MARKING"));
    restartB();
    ASSERT_EQ(readFile(b().documents() / "note.txt"), sent);
    writeFile(b().documents() / "note.txt", edited);
    const auto result = sendAndAnswer("note.txt", 5);
    ASSERT_EQ(result.prompts.size(), 1u);
    EXPECT_EQ(result.prompts[0].find("arrived whole from this sender before"), std::string::npos)
        << result.prompts[0];
    EXPECT_TRUE(received() == (std::map<std::string, std::string>{{"note.txt", edited}, {"note 2.txt", sent}}));
}

// A received mark that cannot be written (no room for it) is said: the file arrived, but a later
// Resume will not know it.
TEST_F(PartialCopyTest, AReceivedMarkThatCannotBeKeptIsSaid) {
    writeFile(a().documents() / "big.bin", pattern(1 << 20, 2));
    b().tell("mark-at fail");
    ASSERT_TRUE(b().await("MARK-AT "));
    const auto result = sendAndAnswer("big.bin", std::nullopt);
    EXPECT_TRUE(received() == (std::map<std::string, std::string>{{"big.bin", pattern(1 << 20, 2)}}));
    EXPECT_TRUE(std::any_of(result.notices.begin(), result.notices.end(), [](const std::string& words) {
        return words.find("big.bin arrived, but the mark that tells it arrived could not be kept") !=
               std::string::npos;
    })) << (result.notices.empty() ? "" : result.notices.back());
}

// The receiver's history cannot be written (a file of the user's stands where its folder goes): the
// items arrive all the same, and the end's words say that no history of the transfer was kept, rather
// than end as if one were.
TEST_F(PartialCopyTest, AHistoryThatCannotBeWrittenIsSaidAtTheEnd) {
    writeFile(a().documents() / "big.bin", pattern(1 << 20, 4));
    writeFile(a().documents() / "small.txt", "small");
    fs::remove_all(b().history());
    writeFile(b().history(), "the user's");
    a().tell("send big.bin small.txt");
    std::vector<std::string> notices;
    for (;;) {
        const auto line = b().await("");
        ASSERT_TRUE(line);
        if (line->rfind("NOTICE ", 0) == 0)
            notices.push_back(line->substr(7));
        if (line->rfind("DONE", 0) == 0)
            break;
    }
    ASSERT_TRUE(a().await("DONE"));
    EXPECT_TRUE(received() == (std::map<std::string, std::string>{{"big.bin", pattern(1 << 20, 4)},
                                                                  {"small.txt", "small"}}));
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().rfind("Complete", 0), 0u) << notices.back();
    EXPECT_NE(notices.back().find("No history of this transfer could be kept"), std::string::npos)
        << notices.back();
    EXPECT_EQ(readFile(b().history()), "the user's");
    // The sender's history was written, and its user is told nothing of the receiver's.
    expectOneHistoryFile(a().history());
}

TEST_F(PartialCopyTest, RenamedAndSkippedItemsAreSaidAndFiledOnBothSides) {
    writeFile(a().documents() / "SF/notes.txt", "the sender's notes");
    writeFile(a().documents() / "SF/plan.txt", "the sender's plan");
    writeFile(a().documents() / "SF/new.txt", "new");
    writeFile(b().documents() / "SF/notes.txt", "the receiver's notes");
    writeFile(b().documents() / "SF/plan.txt", "plan");
    a().tell("send SF");
    Sent result;
    for (;;) {
        const auto line = b().await("");
        ASSERT_TRUE(line);
        if (line->rfind("NOTICE ", 0) == 0)
            result.notices.push_back(line->substr(7));
        if (line->rfind("PROMPT", 0) == 0)
            // The question says the size of the file here: the plan's is 4 bytes.
            b().tell(std::string("choose ") + (line->find("The file here: 4B") == std::string::npos ? "6" : "7"));
        if (line->rfind("DONE", 0) == 0)
            break;
    }
    for (;;) {
        const auto line = a().await("");
        ASSERT_TRUE(line);
        if (line->rfind("NOTICE ", 0) == 0)
            result.senderNotices.push_back(line->substr(7));
        if (line->rfind("DONE", 0) == 0)
            break;
    }
    EXPECT_TRUE(received() == (std::map<std::string, std::string>{{"SF", "<dir>"},
                                                                  {"SF/notes.txt", "the receiver's notes"},
                                                                  {"SF/notes 2.txt", "the sender's notes"},
                                                                  {"SF/plan.txt", "plan"},
                                                                  {"SF/new.txt", "new"}}));
    const std::string said = "Complete / 1 arrived, 1 arrived as notes 2.txt, 1 skipped";
    for (const auto* notices : {&result.notices, &result.senderNotices})
        EXPECT_TRUE(std::any_of(notices->begin(), notices->end(),
                                [&](const std::string& words) { return words.find(said) != std::string::npos; }))
            << said;
    for (auto* device : {&a(), &b()}) {
        const auto text = historyText(device->history());
        EXPECT_EQ(occurrences(text, "<string>arrived-as</string>"), 1u);
        EXPECT_EQ(occurrences(text, "<string>notes 2.txt</string>"), 1u);
        // Its outcome, and the words that say why it is not here.
        EXPECT_EQ(occurrences(text, "<string>skipped</string>"), 2u);
        EXPECT_EQ(occurrences(text, "<string>arrived</string>"), 1u);
    }
}

// Photos sent from the photo library are stored once, byte for byte as sent, in the receiving
// browser's folder: no second, re-encoded copy joins the receiver's photo library.
TEST_F(TransferProcessTest, ReceivedPhotosAreStoredOnceAsSent) {
    Device a(root_ / "A", {"--peer-port", "0"});
    const auto port = a.await("PORT ");
    ASSERT_TRUE(port);
    const fs::path photo = root_ / "A/Media/Camera/pic.jpg";
    ASSERT_TRUE(vx::tests::writeJpegWithExif(photo.string(), 16, 8, 1, "2020:01:02 03:04:05"));
    Device b(root_ / "B", {"--peer", "127.0.0.1:" + *port});
    ASSERT_TRUE(b.await("PORT "));
    connect(a, b);
    a.tell("photos");
    ASSERT_TRUE(a.await("DONE sent="));
    ASSERT_TRUE(b.await("DONE"));
    // Its end comes once what the transfer handed on has finished.
    b.tell("quit");
    EXPECT_FALSE(b.await("end of output"));
    EXPECT_TRUE(readFile(b.documents() / "pic.jpg") == readFile(photo));
    std::vector<fs::path> library;
    if (fs::exists(root_ / "B/Media"))
        for (const auto& entry : fs::recursive_directory_iterator(root_ / "B/Media"))
            if (entry.is_regular_file())
                library.push_back(entry.path());
    EXPECT_TRUE(library.empty()) << library.front();
}

// A scripted peer, accepted by the device's user, sends what no honest peer would: nothing lands
// outside the receive folder, and the device stays usable.
TEST_F(TransferProcessTest, AHostileScriptedPeerChangesNothingOutside) {
    Device a(root_ / "A", {"--peer-port", "0"});
    const auto port = a.await("PORT ");
    ASSERT_TRUE(port);
    peer::PeerSessionOptions options;
    options.listenAddress = "127.0.0.1";
    options.useDNSSD = false;
    options.displayName = "Mallory";
    auto mallory = peer::PeerSession::create(std::string(vx::BluetoothController::kSessionID), {},
                                             peer::PeerSessionMode::Peer, options);
    struct Watch : peer::PeerSessionDelegate {
        std::string found;
        bool connected = false;
        void session(peer::PeerSession&, const std::string& id, peer::PeerConnectionState state) override {
            if (state == peer::PeerConnectionState::Available)
                found = id;
            connected = state == peer::PeerConnectionState::Connected;
        }
        // Mallory's side accepts the code as soon as it is known.
        void sessionCodeReadyForPeer(peer::PeerSession& session, const peer::PeerPairingNews& news) override {
            session.acceptConnectionFromPeer(news.peerID);
        }
    } watch;
    mallory->setDelegate(&watch);
    mallory->setAvailable(true);
    mallory->addPeer({"127.0.0.1", static_cast<std::uint16_t>(std::stoi(*port))});
    auto& loop = vx::platform::foundation::MainLoop::main();
    ASSERT_TRUE(loop.runUntil([&] { return !watch.found.empty(); }, std::chrono::seconds(60)));
    // Data before acceptance: the device drops the connection, nothing is kept.
    mallory->connectToPeer(watch.found, std::chrono::seconds(60));
    ASSERT_TRUE(a.await("REQUEST "));
    a.tell("accept");
    ASSERT_TRUE(loop.runUntil([&] { return watch.connected; }, std::chrono::seconds(60)));
    ASSERT_TRUE(a.await("CONNECTED"));

    const char* names[] = {"/../escape.txt", "/a/../../escape.txt", "/System/../../escape.txt"};
    for (const char* name : names) {
        vx::BluetoothData record;
        record.transferResult = 5;
        record.peerid = mallory->peerID();
        record.filepath = name;
        record.end = record.total = record.all = 4;
        ASSERT_TRUE(mallory->sendDataToAllPeers(transfertest::peerPacket(record, "evil"),
                                                peer::SendDataMode::Reliable));
    }
    // A frame over the bound ends the connection (after the packets before it were handled).
    mallory->setMaxPacketLength(std::size_t{8} << 20);
    mallory->sendDataToAllPeers(peer::Bytes(std::size_t{4} << 20, 0), peer::SendDataMode::Reliable);
    // Mallory's session writes from this process's main loop.
    ASSERT_TRUE(loop.runUntil([&] { return !watch.connected; }, std::chrono::seconds(60)));
    ASSERT_TRUE(a.await("DISCONNECTED"));
    EXPECT_FALSE(fs::exists(root_ / "escape.txt"));
    EXPECT_FALSE(fs::exists(root_ / "A" / "escape.txt"));
    EXPECT_FALSE(fs::exists(a.documents() / "escape.txt"));
}

// ---- A person's walk: the real program, driven over its automation socket ----------------------
// The stdin harness above stays where the window shows too little: the bytes received so far and
// the bytes sent again (kill and resume), and the acceptance of a scripted peer's invitation.

using vx::platform::foundation::MainLoop;
using vx::platform::foundation::Value;
using vx::tests::AutomationClient;

// Instrumented start-up and transfers on a loaded machine are slow; nothing waits this long when all is well.
constexpr auto kPatience = std::chrono::seconds(240);

// `vantorilex --headless --automation S` on a home of its own, as a phone.
struct App {
    fs::path home;
    std::unique_ptr<vx::tests::Process> process;
    std::unique_ptr<AutomationClient> client;

    App(const fs::path& scratch, const std::string& name, std::vector<std::string> args)
        : home(scratch / name) {
        fs::create_directories(home);
        const fs::path socket = scratch / (name + ".sock");
        std::vector<std::string> all{"--headless",
                                     "--automation",
                                     socket.string(),
                                     "--home",
                                     home.string(),
                                     "--port",
                                     std::to_string(vx::tests::freePort()),
                                     "--device",
                                     "phone"};
        all.insert(all.end(), args.begin(), args.end());
        process = std::make_unique<vx::tests::Process>(scratch, std::move(all), name + "-");
        if (!process->started())
            return;
        // The socket file appears before the program listens on it: connect until it answers.
        MainLoop::main().runUntil(
            [&] {
                client = std::make_unique<AutomationClient>(socket);
                return client->connected();
            },
            kPatience);
    }
    ~App() {
        client.reset();
        if (process && process->started()) {
            process->signal(SIGTERM);
            process->wait();
        }
    }
    bool ready() const { return client && client->connected(); }

    // From the transfer screen (where a send returns the phone to): the browser, edit mode, the
    // item's row, the action sheet's send.
    void sendFromBrowser(const std::string& item) {
        ASSERT_TRUE(client->waitFor("Files", true));
        ASSERT_TRUE(client->tap("Files"));
        ASSERT_TRUE(client->waitFor(item, true));
        ASSERT_TRUE(client->waitFor("Edit", true));
        ASSERT_TRUE(client->tap("Edit"));
        ASSERT_TRUE(client->tap(item));
        ASSERT_TRUE(client->tap("Actions"));
        ASSERT_TRUE(client->waitFor("Send to Device", true));
        ASSERT_TRUE(client->tap("Send to Device"));
    }
    fs::path documents() const { return home / "Documents"; }
    fs::path history() const { return documents() / "System/Bluetooth/History"; }

    // The digits after "Code " in the first shown text that has them, once one shows.
    std::optional<std::string> shownCode() {
        std::optional<std::string> code;
        MainLoop::main().runUntil(
            [&] {
                const Value shot = client->snapshot();
                const Value* root = shot.find("root");
                if (!root)
                    return false;
                for (const Value* node : AutomationClient::shownNodes(*root)) {
                    const std::string text = AutomationClient::field(*node, "text");
                    const auto at = text.find("Code ");
                    if (at == std::string::npos)
                        continue;
                    // Shown in groups ("123 456"): every digit up to the end of the line.
                    std::string digits;
                    for (std::size_t i = at + 5; i < text.size() && text[i] != '\n'; ++i)
                        if (std::isdigit(static_cast<unsigned char>(text[i])))
                            digits += text[i];
                        else if (text[i] != ' ')
                            break;
                    if (!digits.empty()) {
                        code = digits;
                        return true;
                    }
                }
                return false;
            },
            kPatience);
        return code;
    }
};

// The name the program says other devices see it by (the desktop's host name, with a number for a
// second copy of the same user's), from its log.
std::string announcedName(vx::tests::Process& process) {
    constexpr std::string_view said = "other devices see this one as \"";
    std::string name;
    MainLoop::main().runUntil(
        [&] {
            const std::string log = process.err();
            const auto at = log.find(said);
            if (at == std::string::npos)
                return false;
            const auto from = at + said.size();
            name = log.substr(from, log.find('"', from) - from);
            return true;
        },
        std::chrono::seconds(60));
    return name;
}

// B names A; B's user taps Connect and A's row in the picker; both screens show one code and both
// users accept. Then A's user chooses a folder in the browser and sends it: it arrives whole and
// both file the transfer in their history. The way back, B sends a file twice; asked about the
// same file, A's user keeps both.
TEST_F(TransferProcessTest, APersonConnectsThroughThePickerAndSendsATreeFromTheBrowser) {
    const int portA = vx::tests::freePort();
    // At info level A says the name it is seen by.
    App a(root_, "A", {"--peer-port", std::to_string(portA), "--log-level", "info"});
    ASSERT_TRUE(a.ready()) << a.process->err();
    App b(root_, "B", {"--peer", "127.0.0.1:" + std::to_string(portA)});
    ASSERT_TRUE(b.ready()) << b.process->err();
    writeFile(a.documents() / "tree/empty.txt", "");
    writeFile(a.documents() / "tree/big.bin", pattern(100000));
    writeFile(a.documents() / "tree/é文.txt", "名前");
    writeFile(a.documents() / "tree/sub/over.bin", pattern(40961));

    // Both run without a display name of their own: the peer is listed by the name A announces.
    ASSERT_TRUE(b.client->waitFor("Connect", true));
    ASSERT_TRUE(b.client->tap("Connect"));
    ASSERT_TRUE(b.client->waitFor(std::string(peer::PeerPickerView::titleText), true));
    const std::string nameOfA = announcedName(*a.process);
    ASSERT_FALSE(nameOfA.empty()) << a.process->err();
    ASSERT_TRUE(b.client->waitFor(nameOfA, true)) << "A's row in B's picker";
    ASSERT_TRUE(b.client->tap(nameOfA));
    ASSERT_TRUE(a.client->waitFor("Show Code", true)) << "A is asked";
    ASSERT_TRUE(a.client->tap("Show Code"));
    const auto inviterCode = b.shownCode();
    ASSERT_TRUE(a.client->waitFor("Accept", true)) << "A is shown the code";
    const auto invitedCode = a.shownCode();
    ASSERT_TRUE(inviterCode && invitedCode);
    EXPECT_EQ(inviterCode->size(), 6u);
    EXPECT_EQ(*inviterCode, *invitedCode);
    ASSERT_TRUE(a.client->tap("Accept"));
    // B's user, who invited, is asked to compare the code too.
    ASSERT_TRUE(b.client->waitFor("Compare Codes", true)) << "B is asked";
    ASSERT_TRUE(b.client->tap("Accept"));
    ASSERT_TRUE(b.client->waitFor(std::string(peer::PeerPickerView::titleText), false)) << "the picker went";
    ASSERT_TRUE(a.client->waitFor("Disconnect", true));
    ASSERT_TRUE(b.client->waitFor("Disconnect", true));

    ASSERT_NO_FATAL_FAILURE(a.sendFromBrowser("tree"));

    // Both sides file the transfer when it ends (a record is written aside, then renamed into place).
    const auto filed = [](const fs::path& history) {
        const auto files = historyFiles(history);
        return files.size() == 1 && files[0].extension() == ".plist";
    };
    ASSERT_TRUE(
        MainLoop::main().runUntil([&] { return filed(a.history()) && filed(b.history()); }, kPatience))
        << a.process->err() << b.process->err();
    EXPECT_TRUE(tree(b.documents() / "tree") == tree(a.documents() / "tree"));
    expectOneHistoryFile(a.history());
    expectOneHistoryFile(b.history());

    // The way back, and the same file again: A's user is asked and "Rename" keeps both.
    const auto arrived = [&](const fs::path& path, const std::string& bytes) {
        return MainLoop::main().runUntil([&] { return readFile(path) == bytes; }, kPatience);
    };
    writeFile(b.documents() / "back.txt", "from B");
    ASSERT_NO_FATAL_FAILURE(b.sendFromBrowser("back.txt"));
    ASSERT_TRUE(arrived(a.documents() / "back.txt", "from B"));
    writeFile(b.documents() / "back.txt", "from B, again");
    // A send left nothing chosen: the row is chosen again for this one.
    ASSERT_NO_FATAL_FAILURE(b.sendFromBrowser("back.txt"));
    ASSERT_TRUE(a.client->waitFor("Rename", true)) << "A is asked what to do with the same file";
    ASSERT_TRUE(a.client->tap("Rename"));
    ASSERT_TRUE(arrived(a.documents() / "back 2.txt", "from B, again"));
    EXPECT_EQ(readFile(a.documents() / "back.txt"), "from B");
}

// Nobody is found for a while: the picker searches on and says what the user can do. B starts and
// names A: A's picker lists it, and the words go.
TEST_F(TransferProcessTest, APickerThatFindsNobodySaysWhatToDoUntilADeviceIsFound) {
    const std::string advice = vx::platform::foundation::localizedString("PeerSearchAdvice");
    ASSERT_NE(advice, "PeerSearchAdvice");
    const std::string portA = std::to_string(vx::tests::freePort());
    const std::string portB = std::to_string(vx::tests::freePort());
    App a(root_, "A", {"--peer-port", portA, "--peer", "127.0.0.1:" + portB});
    ASSERT_TRUE(a.ready()) << a.process->err();
    ASSERT_TRUE(a.client->waitFor("Connect", true));
    ASSERT_TRUE(a.client->tap("Connect"));
    ASSERT_TRUE(a.client->waitFor(std::string(peer::PeerPickerView::titleText), true));
    ASSERT_TRUE(a.client->waitFor(advice, true)) << "no advice while nobody is found";
    EXPECT_TRUE(a.client->waitFor(std::string(peer::PeerPickerController::searchingText), true));

    App b(root_, "B", {"--peer-port", portB, "--peer", "127.0.0.1:" + portA, "--log-level", "info"});
    ASSERT_TRUE(b.ready()) << b.process->err();
    const std::string nameOfB = announcedName(*b.process);
    ASSERT_FALSE(nameOfB.empty()) << b.process->err();
    ASSERT_TRUE(a.client->waitFor(nameOfB, true)) << "B's row in A's picker";
    EXPECT_TRUE(a.client->waitFor(advice, false)) << "the advice stays beside a found device";
}

// Scripted peers whose names imitate the code ask to connect: the alert's bold title is the
// program's own, the name shows quoted on the first line (cut to fit it), and the real code has the
// only line that starts with "Code".
TEST_F(TransferProcessTest, APeerNameCannotPassForTheTitleOrTheCode) {
    const int portA = vx::tests::freePort();
    App a(root_, "A", {"--peer-port", std::to_string(portA)});
    ASSERT_TRUE(a.ready()) << a.process->err();
    const std::string fake = "Code 000 000";
    for (const std::string& name : {fake, "Mallory with a long name, long enough to wrap " + fake}) {
        SCOPED_TRACE(name);
        peer::PeerSessionOptions options;
        options.listenAddress = "127.0.0.1";
        options.useDNSSD = false;
        options.displayName = name;
        auto mallory = peer::PeerSession::create(std::string(vx::BluetoothController::kSessionID), {},
                                                 peer::PeerSessionMode::Peer, options);
        struct Watch : peer::PeerSessionDelegate {
            std::string found;
            void session(peer::PeerSession&, const std::string& id,
                         peer::PeerConnectionState state) override {
                if (state == peer::PeerConnectionState::Available)
                    found = id;
            }
        } watch;
        mallory->setDelegate(&watch);
        mallory->setAvailable(true);
        mallory->addPeer({"127.0.0.1", static_cast<std::uint16_t>(portA)});
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return !watch.found.empty(); }, kPatience));
        mallory->connectToPeer(watch.found, std::chrono::seconds(120));
        ASSERT_TRUE(a.client->waitFor("Show Code", true));
        ASSERT_TRUE(a.client->tap("Show Code"));
        ASSERT_TRUE(a.client->waitFor("Accept", true));
        ASSERT_TRUE(MainLoop::main().runUntil(
            [&] { return !mallory->verificationCodeForPeer(watch.found).empty(); }, kPatience));

        // The alert's labels, in order: its title, then its message.
        std::vector<std::string> texts;
        const std::function<void(const Value&)> collect = [&](const Value& node) {
            if (AutomationClient::field(node, "class") == "UILabel" &&
                !AutomationClient::field(node, "text").empty())
                texts.push_back(AutomationClient::field(node, "text"));
            if (const Value* children = node.find("children"); children && children->isArray())
                for (const auto& child : children->asArray())
                    collect(child);
        };
        const auto alert = a.client->front(
            [](const Value& node) { return AutomationClient::field(node, "class") == "UIAlertView"; });
        ASSERT_TRUE(alert);
        collect(*alert);
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[0], "Connection Request");
        std::vector<std::string> lines;
        for (std::size_t from = 0; from <= texts[1].size();) {
            const auto end = std::min(texts[1].find('\n', from), texts[1].size());
            lines.push_back(texts[1].substr(from, end - from));
            from = end + 1;
        }
        ASSERT_EQ(lines.size(), 3u) << texts[1];
        EXPECT_EQ(lines[0].front(), '"') << lines[0];
        EXPECT_NE(lines[0].find(" would like to connect."), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "Code " + mallory->verificationCodeForPeer(watch.found));
        EXPECT_EQ(lines[2].rfind("Code", 0), std::string::npos);
        if (name != fake) { // too long for one line of the alert: cut before the code it imitates
            EXPECT_EQ(lines[0].find(fake), std::string::npos) << lines[0];
        }
        // Mallory withdraws: a no of this user's would keep the next stranger from being asked at once.
        mallory->cancelConnectToPeer(watch.found);
        ASSERT_TRUE(a.client->waitFor("Accept", false));
    }
}

// The peer port asked for is taken by another program: the user reads why once, on standard error
// and on the transfer screen, also when opening the device picker tries the port again.
TEST_F(TransferProcessTest, APeerPortInUseIsSaidOnceInWords) {
    const int taken = vx::tests::freePort();
    const int squatter = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(squatter, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(taken));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(squatter, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(squatter, 1), 0);

    App a(root_, "A", {"--peer-port", std::to_string(taken)});
    ASSERT_TRUE(a.ready()) << a.process->err();
    const std::string words = "Port " + std::to_string(taken) +
                              " is in use by another program: this device cannot be reached for transfers.";
    EXPECT_TRUE(a.client->waitFor(words, true)) << "on the transfer screen";
    ASSERT_TRUE(a.client->waitFor("Connect", true));
    ASSERT_TRUE(a.client->tap("Connect"));
    ASSERT_TRUE(a.client->waitFor(std::string(peer::PeerPickerView::titleText), true));
    const auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    // The picker tried the port again before it showed: a second line would be written by now.
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return count(a.process->err(), words) > 0; }, kPatience));
    EXPECT_EQ(count(a.process->err(), words), 1u) << a.process->err();
    EXPECT_EQ(a.process->out().find("Peers: listening on port 0"), std::string::npos) << a.process->out();
    ::close(squatter);
}

// Both devices in windows (the tablet: the receiving folder, with many files, shown beside the
// transfer screen): nothing asks for the window to be drawn again for each packet, neither the progress
// line nor a listing of the folder the files arrive in. A frame per packet paced the whole transfer.
// What the busy spinner asks for its next step is its animation and is not counted: it runs by the
// clock, however long a slow machine takes. Frames themselves come at a paced rate while packets
// await their answers (four a second), each one holding the next packet on that side: over the middle
// half of the transfer, no more than that.
// Runs on a virtual display of its own (e2e_transfer_windows); skipped elsewhere, so that it never
// opens windows on a person's screen.
TEST_F(TransferProcessTest, WindowsAreNotRedrawnForEachPacket) {
    if (!std::getenv("DISPLAY") || !std::getenv("VX_TRANSFER_WINDOWS"))
        GTEST_SKIP() << "runs as e2e_transfer_windows, on a display of its own";
    const std::size_t chunks = 2048;
    const std::size_t size = chunks * vx::BluetoothController::kChunkSize;
    Device a(root_ / "A", {"--peer-port", "0", "--window", "tablet"});
    const auto port = a.await("PORT ");
    ASSERT_TRUE(port);
    writeFile(a.documents() / "big.bin", pattern(size));
    Device b(root_ / "B", {"--peer", "127.0.0.1:" + *port, "--window", "tablet"});
    for (int i = 0; i < 1000; ++i)
        writeFile(b.documents() / ("listed " + std::to_string(i) + ".txt"), "x");
    ASSERT_TRUE(b.await("PORT "));
    connect(a, b);
    struct Stats {
        std::uint64_t frames = 0, progress = 0, changes = 0;
    };
    const auto stats = [](Device& device) {
        device.tell("stats");
        const auto line = device.await("STATS ");
        Stats s;
        EXPECT_TRUE(line && std::sscanf(line->c_str(), "frames=%lu progress=%lu changes=%lu", &s.frames,
                                        &s.progress, &s.changes) == 3);
        return s;
    };
    const Stats beforeA = stats(a), beforeB = stats(b);
    const auto started = std::chrono::steady_clock::now();
    a.tell("send big.bin");
    const auto received = [&b](std::size_t atLeast) {
        for (;;) {
            const auto bytes = b.await("BYTES ", std::chrono::minutes(5));
            if (!bytes || std::stoull(*bytes) >= atLeast)
                return bytes.has_value();
        }
    };
    ASSERT_TRUE(received(size / 4));
    const Stats quarterA = stats(a), quarterB = stats(b);
    const auto quarter = std::chrono::steady_clock::now();
    ASSERT_TRUE(received(size / 4 * 3));
    const Stats threeA = stats(a), threeB = stats(b);
    const auto pacedFrames = static_cast<std::uint64_t>(
        (std::chrono::steady_clock::now() - quarter) / std::chrono::milliseconds(250) + 2);
    std::printf("middle half: sender %lu frames, receiver %lu, paced at most %lu\n",
                static_cast<unsigned long>(threeA.frames - quarterA.frames),
                static_cast<unsigned long>(threeB.frames - quarterB.frames),
                static_cast<unsigned long>(pacedFrames));
    EXPECT_LE(threeA.frames - quarterA.frames, pacedFrames) << "sender: frames beyond the paced rate";
    EXPECT_LE(threeB.frames - quarterB.frames, pacedFrames) << "receiver: frames beyond the paced rate";
    // Each packet waits for both main threads, which share the machine with their X servers: on a
    // machine busy with other work the transfer takes many times its usual two seconds.
    ASSERT_TRUE(a.await("DONE", std::chrono::minutes(5)));
    ASSERT_TRUE(b.await("DONE"));
    // The progress line may change once every half second by design (the transfer screen's interval):
    // a slow transfer has more of them, never one a packet.
    const auto intervals = static_cast<std::size_t>(
        (std::chrono::steady_clock::now() - started) / std::chrono::milliseconds(500) + 2);
    EXPECT_EQ(readFile(b.documents() / "big.bin"), readFile(a.documents() / "big.bin"));
    const Stats afterA = stats(a), afterB = stats(b);
    for (const auto& [side, before, after] :
         {std::tuple{"sender", beforeA, afterA}, std::tuple{"receiver", beforeB, afterB}}) {
        const auto progress = after.progress - before.progress, changes = after.changes - before.changes;
        std::printf("%s: %lu changes, %lu progress lines, %lu frames during %zu packets\n", side,
                    static_cast<unsigned long>(changes), static_cast<unsigned long>(progress),
                    static_cast<unsigned long>(after.frames - before.frames), chunks);
        EXPECT_LT(progress, std::max(chunks / 8, intervals)) << side << ": the progress line changed per packet";
        EXPECT_LT(changes, chunks / 2) << side << ": redraws asked during " << chunks << " packets";
    }
}

// A desktop program is never suspended: the sender's window, minimised while the receiver's user is
// asked about a file of the same name, keeps the transfer going to its end once they answer, and the
// passcode lock covers the window when it comes back. Runs as e2e_transfer_minimised, on a display
// of its own where the test does the window manager's part.
TEST_F(TransferProcessTest, AMinimisedWindowKeepsItsTransferAndIsLockedOnReturn) {
#ifndef VX_WINDOW_MANAGER
    GTEST_SKIP() << "runs as e2e_transfer_minimised, where libX11 is found";
#else
    if (!std::getenv("DISPLAY") || !std::getenv("VX_TRANSFER_WINDOWS"))
        GTEST_SKIP() << "runs as e2e_transfer_minimised, on a display of its own";
    Device a(root_ / "A", {"--peer-port", "0", "--window", "phone", "--passcode", "clef 7"});
    const auto port = a.await("PORT ");
    ASSERT_TRUE(port);
    ASSERT_TRUE(a.await("LOCKED")) << "the lock shows at start";
    a.tell("login clef 7");
    ASSERT_TRUE(a.await("UNLOCKED"));
    const std::string bytes = pattern(256 * vx::BluetoothController::kChunkSize);
    writeFile(a.documents() / "big.bin", bytes);
    Device b(root_ / "B", {"--peer", "127.0.0.1:" + *port, "--window", "phone"});
    writeFile(b.documents() / "big.bin", "B's own");
    ASSERT_TRUE(b.await("PORT "));
    connect(a, b);
    std::optional<std::string> ids;
    ASSERT_TRUE(MainLoop::main().runUntil(
        [&] {
            ids = vx::tests::commandOutput("xdotool search --onlyvisible --pid " + std::to_string(a.pid()));
            return ids && !ids->empty();
        },
        kPatience))
        << "the sender's window";
    const unsigned long window = std::stoul(*ids);

    // The transfer has begun and waits on the receiver's answer: the window goes meanwhile.
    a.tell("send big.bin");
    ASSERT_TRUE(b.await("PROMPT"));
    ASSERT_TRUE(minimiseWindow(window, kPatience));
    ASSERT_TRUE(a.await("BACKGROUND", kPatience));
    b.tell("choose 6"); // keep both
    ASSERT_TRUE(a.await("DONE", std::chrono::minutes(5)));
    ASSERT_TRUE(b.await("DONE"));
    EXPECT_TRUE(readFile(b.documents() / "big 2.bin") == bytes) << "the whole file arrived beside B's own";
    EXPECT_EQ(readFile(b.documents() / "big.bin"), "B's own");
    a.tell("state");
    EXPECT_EQ(a.await("STATE "), "background locked") << "minimised to the end, the lock already over it";

    ASSERT_TRUE(restoreWindow(window));
    ASSERT_TRUE(a.await("FOREGROUND", kPatience));
    a.tell("state");
    EXPECT_EQ(a.await("STATE "), "foreground locked") << "the lock covers the window that came back";
#endif
}

} // namespace
