/*
 * Checks InputFile and OutputFile against the standard file streams. Every descriptor they open
 * carries FD_CLOEXEC and closes with them, and reads, seeks and failures give the same text and
 * state as std::ifstream. Opening, closing and writing follow the ifstream and ofstream rules.
 * Before each test the fixture writes a 34-byte file with a CR LF, an embedded NUL and no final
 * newline.
 */
#include "platform/foundation/FileStream.hpp"

#include "support/TempHome.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using vx::platform::foundation::InputFile;
using vx::platform::foundation::OutputFile;

namespace {

// The descriptors open in this process, the one that lists them aside.
std::set<int> openDescriptors() {
    std::set<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return fds;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            fds.insert(std::stoi(entry->d_name));
    // Reading the folder holds a descriptor of its own, which would otherwise be counted as open.
    fds.erase(::dirfd(dir));
    ::closedir(dir);
    return fds;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What a stream shows after each step: its state and what the step gave.
std::string states(const std::istream& in) {
    // Each set flag adds one letter, g, e, f or b, so two streams in different states give
    // different strings.
    return std::string(in.good() ? "g" : "") + (in.eof() ? "e" : "") + (in.fail() ? "f" : "") +
           (in.bad() ? "b" : "");
}

class FileStream : public ::testing::Test {
protected:
    vx::tests::TempHome home;
    fs::path file = home.root() / "tmp/lines.txt";
    fs::path missing = home.root() / "tmp/none/nothing.txt";

    // The length 34 is passed because the text holds a NUL, where a plain literal would end: 12
    // bytes of "first line\r\n", 12 of "second\0line\n" and 10 of "third word".
    void SetUp() override { writeFile(file, std::string("first line\r\nsecond\0line\nthird word", 34)); }
};

TEST_F(FileStream, EveryDescriptorItOpensIsCloseOnExecAndClosedWithIt) {
    const std::set<int> before = openDescriptors();
    {
        InputFile in(file, std::ios::binary);
        OutputFile out(home.root() / "tmp/out.bin", std::ios::binary | std::ios::trunc);
        OutputFile appended(home.root() / "tmp/out.bin", std::ios::app);
        InputFile reopened;
        reopened.open(file);
        ASSERT_TRUE(in.is_open() && out.is_open() && appended.is_open() && reopened.is_open());

        std::set<int> opened;
        for (int fd : openDescriptors())
            if (!before.contains(fd))
                opened.insert(fd);
        // The two output streams on the same file each hold their own descriptor, so four new ones
        // are expected.
        EXPECT_EQ(opened.size(), 4u);
        for (int fd : opened)
            EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd << " is inherited";

        reopened.close();
        EXPECT_FALSE(reopened.is_open());
        // Only reopened was closed, so three of the four stay open until the block ends.
        EXPECT_EQ(openDescriptors().size(), before.size() + 3);
    }
    EXPECT_EQ(openDescriptors(), before);
}

// Each step runs on an InputFile and on a std::ifstream of the same file; both must tell the same.
TEST_F(FileStream, ReadsSeeksAndFailsAsTheStandardFileStreamDoes) {
    struct Case {
        const char* name;
        bool missingFile;
        std::function<std::string(std::istream&)> steps;
    };
    const Case cases[] = {
        {"whole file", false,
         [](std::istream& in) {
             std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
             return all + "|" + states(in);
         }},
        {"lines", false,
         [](std::istream& in) {
             std::string out, line;
             while (std::getline(in, line))
                 out += "[" + line + "]";
             return out + "|" + states(in);
         }},
        {"words", false,
         [](std::istream& in) {
             std::string out, word;
             // Extraction splits on whitespace only, so "second\0line" comes back as one word with
             // its NUL.
             while (in >> word)
                 out += "[" + word + "]";
             return out + "|" + states(in);
         }},
        {"seek, read, tell", false,
         [](std::istream& in) {
             std::string piece(6, '-');
             // Byte 12 starts the second line, so six bytes give "second" and tellg reports 18;
             // five bytes back from the end at 34 is byte 29, which starts " word".
             in.seekg(12);
             in.read(piece.data(), 6);
             const auto at = in.tellg();
             in.seekg(-5, std::ios::end);
             std::string tail(5, '-');
             in.read(tail.data(), 5);
             return piece + "|" + std::to_string(at) + "|" + tail + "|" + states(in);
         }},
        {"read past the end", false,
         [](std::istream& in) {
             std::string piece(50, '-');
             // From byte 30 only four bytes remain, so the read stops with eof and fail set and
             // gcount 4; clear() lets seekg move the stream again, and the end is at 34.
             in.seekg(30);
             in.read(piece.data(), 50);
             const auto got = in.gcount();
             in.clear();
             in.seekg(0, std::ios::end);
             return piece.substr(0, got) + "|" + std::to_string(got) + "|" + std::to_string(in.tellg());
         }},
        {"rdbuf", false,
         [](std::istream& in) {
             std::ostringstream text;
             text << in.rdbuf();
             return text.str() + "|" + states(in);
         }},
        {"missing file", true,
         [](std::istream& in) {
             // The state is taken right after the failed open, before any read, and then reading
             // is tried both whole and byte by byte.
             const std::string opened = states(in);
             std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
             char c = 'x';
             in.read(&c, 1);
             return opened + "|" + all + "|" + std::to_string(in.gcount()) + "|" + states(in);
         }},
    };
    for (const Case& c : cases) {
        const fs::path& path = c.missingFile ? missing : file;
        InputFile ours(path, std::ios::binary);
        std::ifstream standard(path, std::ios::binary);
        EXPECT_EQ(ours.is_open(), standard.is_open()) << c.name;
        EXPECT_EQ(c.steps(ours), c.steps(standard)) << c.name;
    }
}

TEST_F(FileStream, OpensOnceAndCloseFailsWhenNothingIsOpen) {
    InputFile in;
    EXPECT_FALSE(in.is_open());
    // Closing a stream that holds no file sets failbit.
    in.close();
    EXPECT_TRUE(in.fail());
    in.open(file, std::ios::binary);
    EXPECT_TRUE(in.is_open() && in.good())
        << "a good open clears an earlier failure, as it does for ifstream";
    // This second open fails while the first file is open and leaves that file and its position
    // alone, so after clear() the first line is still read, its CR kept.
    in.open(file);
    EXPECT_TRUE(in.fail()) << "a second open fails while the first file is open";
    in.clear();
    std::string line;
    EXPECT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "first line\r");
}

TEST_F(FileStream, WritesBytesAsTheyAreTruncatingUnlessToldToAppend) {
    const fs::path out = home.root() / "tmp/out.bin";
    const std::string bytes("a\0b\r\nc", 6);
    {
        OutputFile stream(out, std::ios::binary);
        stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        stream << 42 << "\n";
        EXPECT_TRUE(stream.good());
    }
    EXPECT_EQ(contents(out), bytes + "42\n");

    // The OutputFile here is a temporary destroyed at the end of the statement, so its writing is
    // finished when contents reads the file.
    OutputFile(out, std::ios::binary | std::ios::trunc) << "short";
    EXPECT_EQ(contents(out), "short");

    OutputFile(out, std::ios::app) << "+more";
    EXPECT_EQ(contents(out), "short+more");

    OutputFile nowhere(missing, std::ios::binary);
    EXPECT_FALSE(nowhere.is_open());
    EXPECT_TRUE(nowhere.fail());
    // Opening inside a folder that does not exist fails without creating the folder or the file.
    EXPECT_FALSE(fs::exists(missing));
}

} // namespace
