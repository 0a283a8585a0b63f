/*
 * Gives archive tests a fixture that makes a fresh directory under /tmp in SetUp, exposes it as
 * root, and deletes it in TearDown, plus static helpers to write, read and generate bytes and to
 * run shell commands. Tests usually build archives by handing a script to python, which runs it
 * inside root, and then inspect the results with readFile. TearDown also clears any cancellation
 * check a test installed, so that check does not carry into the next test.
 */
#pragma once

#include "framework/archive/ArchiveCancellation.hpp"
#include "platform/foundation/ApplicationHome.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::test {

namespace fs = std::filesystem;

// A private scratch folder per test, removed afterwards; zip dates are read in a fixed zone.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "Europe/Berlin", 1);
        // tzset makes the C library re-read TZ now, so later local-time conversions use the zone
        // just set.
        tzset();
        // mkdtemp rewrites the six X's in place and creates the directory, so the pattern must be
        // a writable array and not a literal.
        char pattern[] = "/tmp/vx-archive-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = fs::path(pattern);
    }
    void TearDown() override {
        ArchiveCancellation::setCheck({});
        std::error_code ec;
        // Restoring permissions first lets remove_all descend into folders a test made unreadable;
        // the error_code overloads keep teardown from throwing.
        fs::permissions(root, fs::perms::all, ec);
        fs::remove_all(root, ec);
    }

    static void writeFile(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string randomBytes(std::size_t n, unsigned seed = 7) {
        // A fixed seed yields the same bytes on every run; each char keeps only the low byte of a
        // 32-bit draw.
        std::mt19937 gen(seed);
        std::string s(n, '\0');
        for (auto& c : s)
            c = static_cast<char>(gen());
        return s;
    }
    // Runs a shell command; its exit status.
    static int run(const std::string& command) {
        const int status = std::system(command.c_str());
        // std::system returns a wait status; a shell killed by a signal gives -1 instead of an
        // exit code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Collects everything the command prints to stdout until EOF; the exit status is dropped, and
    // a failed popen gives an empty string.
    static std::string capture(const std::string& command) {
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return out;
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
        return out;
    }
    // Runs a Python program with the scratch folder as its working directory.
    int python(const std::string& program) {
        const auto script = root / "script.py";
        writeFile(script, program);
        return run("cd '" + root.string() + "' && python3 '" + script.string() + "' >/dev/null 2>&1");
    }
    static std::string pyQuote(const std::string& s) { return "'" + s + "'"; }

    fs::path root;
};

} // namespace vx::test
