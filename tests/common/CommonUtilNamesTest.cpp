/*
 * Tests CommonUtil's name, text and file helpers: file names from URLs, path splitting, size and
 * duration formatting, dates in a fixed zone and locale, integer scans, folder creation from a
 * relative path, unique names, and file facts. It also checks MIME types and headers read from an
 * HTTP response. ScopedEnv pins environment variables for the length of one test. OneShotServer
 * answers a single request on loopback, so the URL tests need no outside network.
 */
#include "TempFolder.hpp"
#include "common/CommonUtil.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace vx {
namespace {

namespace fs = std::filesystem;
using Date = CommonUtil::Date;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // Saves the old value only if the variable was set. The destructor then restores it, or unsets
    // a variable that was absent before. name_ keeps the caller's pointer, so the name must
    // outlive this object; the names here are literals.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Builds a UTC time point from calendar fields through sys_days.
Date utc(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    using namespace std::chrono;
    return sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss);
}

// Names are percent-decoded and the query is dropped, so a dot in "?q=a.b" makes no extension. No
// slash, or a trailing slash, gives "Untitle". Only the last dot splits the stem from the
// extension. "%zz" stays as written. A blank stem "  " becomes "Untitle" while its extension is
// kept.
TEST(CommonUtilNames, UrlNames) {
    struct Case {
        std::string url, name, stem, extension;
    } cases[] = {
        {"http://h/dir/My%20File.pdf?x=1", "My File.pdf", "My File", "pdf"},
        {"no-slash.txt", "Untitle", "Untitle", ""},
        {"http://h/dir/", "Untitle", "Untitle", ""},
        {"http://h/dir/noext?q=a.b", "noext", "noext", ""},
        {"http://h/a.tar.gz", "a.tar.gz", "a.tar", "gz"},
        {"http://h/%E4%B8%AD.txt", "\xE4\xB8\xAD.txt", "\xE4\xB8\xAD", "txt"},
        {"http://h/%20%20.txt", "  .txt", "Untitle", "txt"},
        {"http://h/bad%zz.txt", "bad%zz.txt", "bad%zz", "txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommonUtil::getUrlFileName(c.url), c.name) << c.url;
        EXPECT_EQ(CommonUtil::getUrlFileNameNoExtension(c.url), c.stem) << c.url;
        EXPECT_EQ(CommonUtil::getUrlExtension(c.url), c.extension) << c.url;
    }
    // A 60-character stem is cut to 50.
    EXPECT_EQ(CommonUtil::getUrlFileNameNoExtension("http://h/" + std::string(60, 'n') + ".txt"),
              std::string(50, 'n'));
}

TEST(CommonUtilNames, ForwardersAndSmallHelpers) {
    EXPECT_EQ(CommonUtil::getFileName("/a/b.tar.gz"), "b.tar.gz");
    EXPECT_EQ(CommonUtil::getFileExtension("/a/b.tar.gz"), "gz");
    EXPECT_EQ(CommonUtil::getFileNameNoExtension("/a/b.tar.gz"), "b.tar");
    EXPECT_EQ(CommonUtil::getFileDirectory("/a/b.tar.gz"), "/a");
    EXPECT_EQ(CommonUtil::getFileDirectory(""), "");
    EXPECT_TRUE(CommonUtil::isFolderByName("a/"));
    // A trailing slash marks a folder only when something comes before it.
    EXPECT_FALSE(CommonUtil::isFolderByName("/"));
    EXPECT_FALSE(CommonUtil::isFolderByName("a"));
    EXPECT_EQ(CommonUtil::unTitleName(), "Untitle");
    const auto id = CommonUtil::stringWithUUID();
    // 36 characters is the 8-4-4-4-12 UUID text with its hyphens, and two calls differ.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_NE(id, CommonUtil::stringWithUUID());
}

TEST(CommonUtilNames, SizesTimesAndShortNames) {
    struct Size {
        std::uint64_t bytes;
        std::string all;
    } sizes[] = {{0, "0"}, {1023, "1023B"}, {1024, "1.0K"}, {1048576, "1.00M"}, {1073741824, "1.000G"}};
    for (const auto& s : sizes)
        EXPECT_EQ(CommonUtil::formattedFileSizeAll(s.bytes), s.all);
    EXPECT_EQ(CommonUtil::formattedFileSize(1572864), "1.50 MB");

    struct Time {
        double seconds;
        std::string text;
    } times[] = {{3725, "1 h 2 m 5 s"}, {3605, "1 h 0 m 5 s"}, {59, "59 s"},
                 {90000, "1 d 1 h "},   {86500, "1 d 0 h "},   {125, "2 m 5 s"}};
    for (const auto& t : times)
        EXPECT_EQ(CommonUtil::formattedTime(t.seconds), t.text) << t.seconds;

    // Lengths count characters, not bytes. A limit of 2 on three 3-byte characters keeps two of
    // them and appends "..", and a name exactly at the limit is unchanged.
    EXPECT_EQ(CommonUtil::convertLongNameToShort("abcdefghij", 10), "abcdefghij");
    EXPECT_EQ(CommonUtil::convertLongNameToShort("abcdefghij", 4), "abcd..");
    EXPECT_EQ(CommonUtil::convertLongNameToShort("\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D", 2),
              "\xE4\xB8\xAD\xE6\x96\x87..");
}

TEST(CommonUtilNames, DatesInTheUsersZoneAndLocale) {
    // Shanghai is UTC+8, so 06:07:08 UTC formats as 14:07:08. LC_ALL and LC_TIME are emptied so
    // that LANG picks the English medium format.
    ScopedEnv tz("TZ", "Asia/Shanghai");
    ScopedEnv lang("LANG", "en_US.UTF-8");
    ScopedEnv all("LC_ALL", "");
    ScopedEnv time("LC_TIME", "");
    const Date date = utc(2024, 3, 5, 6, 7, 8);
    EXPECT_EQ(CommonUtil::dateToString(date, "yyyy-MM-dd HH:mm:ss"), "2024-03-05 14:07:08");
    const std::string medium = CommonUtil::dateToString(date);
    EXPECT_NE(medium.find("Mar 5, 2024"), std::string::npos) << medium;
    EXPECT_NE(medium.find("2:07:08"), std::string::npos) << medium;
    EXPECT_EQ(CommonUtil::dateToString(std::nullopt), "");
    EXPECT_EQ(CommonUtil::dateToString(std::nullopt, "yyyy"), "");

    // StringToDate reads that pattern as local time, so the Shanghai text gives back the same UTC
    // instant. A date with no time is rejected.
    EXPECT_EQ(CommonUtil::StringToDate("2024-03-05 14:07:08"), date);
    EXPECT_FALSE(CommonUtil::StringToDate("2024-03-05"));
    EXPECT_FALSE(CommonUtil::StringToDate(std::nullopt));

    const auto epochLocal = utc(1969, 12, 31, 16, 0, 0); // midnight of 1970-01-01 in Shanghai
    // "03:25" is minutes and seconds: 3 × 60 + 25 = 205 s after local midnight. ".50" adds half a
    // second, giving 205500 ms.
    EXPECT_EQ(CommonUtil::StringToTime("03:25"), epochLocal + std::chrono::seconds(205));
    EXPECT_EQ(CommonUtil::StringToTime("03:25.50"), epochLocal + std::chrono::milliseconds(205500));
    EXPECT_FALSE(CommonUtil::StringToTime("3 minutes"));
    Date out{};
    // This overload writes into out and returns whether parsing succeeded.
    EXPECT_TRUE(CommonUtil::StringToTime(out, "00:01.000"));
    EXPECT_EQ(out, epochLocal + std::chrono::seconds(1));
}

// Leading spaces are skipped and the scan stops at the first non-digit. An overflow clamps to
// INT32_MAX. Text with no digits, or a lone "-", returns false.
TEST(CommonUtilNames, IntegerScans) {
    std::int32_t i = 0;
    EXPECT_TRUE(CommonUtil::StringToInteger(i, "  42abc"));
    EXPECT_EQ(i, 42);
    EXPECT_TRUE(CommonUtil::StringToInteger(i, "-7"));
    EXPECT_EQ(i, -7);
    EXPECT_TRUE(CommonUtil::StringToInteger(i, "99999999999"));
    EXPECT_EQ(i, INT32_MAX);
    EXPECT_FALSE(CommonUtil::StringToInteger(i, "x1"));
    EXPECT_FALSE(CommonUtil::StringToInteger(i, "-"));
    std::int64_t l = 0;
    EXPECT_TRUE(CommonUtil::StringToLongLong(l, "9000000000"));
    EXPECT_EQ(l, 9000000000LL);
}

TEST(CommonUtilNames, FoldersOfARelativeFilePath) {
    tests::TempFolder dir;
    // Folders are created for every component but the last, ignoring a leading slash, and the
    // first component is returned. A bare file name creates nothing and is returned itself.
    EXPECT_EQ(CommonUtil::creaetFoldersInPath(dir.path("B"), "/x/y/z.txt"), "x");
    EXPECT_TRUE(fs::is_directory(dir.path("B/x/y")));
    EXPECT_FALSE(fs::exists(dir.path("B/x/y/z.txt")));
    EXPECT_EQ(CommonUtil::creaetFoldersInPath(dir.path("B"), "only.txt"), "only.txt");
    EXPECT_FALSE(fs::exists(dir.path("B/only.txt")));
}

TEST(CommonUtilNames, UniqueNamesAndFileFacts) {
    tests::TempFolder dir;
    const auto file = dir.write("a.txt", "12345");
    dir.write("a 2.txt");
    // "a.txt" and "a 2.txt" are taken, so the number 3 goes before the extension. The folder
    // variant appends the number to the whole name, giving "a.txt 2". A free name with an empty
    // extension is returned as it is.
    EXPECT_EQ(CommonUtil::getCreateName(dir.path(), "a.txt"), dir.path("a 3.txt"));
    EXPECT_EQ(CommonUtil::getCreateFileName(dir.path(), "n", ""), dir.path("n"));
    EXPECT_EQ(CommonUtil::getCreateFolderName(dir.path(), "a.txt"), dir.path("a.txt 2"));
    EXPECT_EQ(CommonUtil::getFileSize(file), 5u);
    const auto created = CommonUtil::getFileModDate(file);
    ASSERT_TRUE(created);
    EXPECT_LT(std::chrono::abs(*created - std::chrono::system_clock::now()), std::chrono::minutes(5));
    EXPECT_FALSE(CommonUtil::getFileModDate(dir.path("missing")));
    // The MIME type follows the extension, but a missing file gives nullopt.
    EXPECT_EQ(CommonUtil::getEmailMimeType(dir.write("p.png")), "image/png");
    EXPECT_FALSE(CommonUtil::getEmailMimeType(dir.path("missing.png")));
}

// A one-shot HTTP server on loopback that answers every request with `reply`.
class OneShotServer {
public:
    // The port left at zero lets the system pick a free one, and getsockname reads it back. The
    // thread serves a single connection: it reads until the blank line ending the headers, or
    // until EOF, writes reply and closes.
    explicit OneShotServer(std::string reply) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(fd_, 4);
        thread_ = std::thread([this, reply] {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                return;
            char buffer[4096];
            std::string request;
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            (void)::write(client, reply.data(), reply.size());
            ::close(client);
        });
    }
    // The listening socket is shut down and closed before join, so a thread still waiting in
    // accept can get an error and return.
    ~OneShotServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    int fd_;
    int port_ = 0;
    std::thread thread_;
};

// "Text/HTML; charset=utf-8" comes back lowercased with its parameters stripped. Headers are
// returned even for a 404, with lowercased names. A file: URL and text that is not a URL both give
// nullopt.
TEST(CommonUtilNames, UrlMediaTypeAndHeadersFromTheResponse) {
    {
        OneShotServer server("HTTP/1.1 200 OK\r\nContent-Type: Text/HTML; charset=utf-8\r\nX-Thing: 1\r\n"
                             "Content-Length: 5\r\nConnection: close\r\n\r\nhello");
        EXPECT_EQ(CommonUtil::getUrlMimeType(server.url("/page")), "text/html");
    }
    {
        OneShotServer server("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nX-Thing: 2\r\n"
                             "Content-Length: 0\r\nConnection: close\r\n\r\n");
        const auto headers = CommonUtil::getUrlAllHeaderFields(server.url("/missing"));
        ASSERT_TRUE(headers);
        EXPECT_EQ(headers->at("x-thing"), "2");
        EXPECT_EQ(headers->at("content-type"), "text/plain");
    }
    EXPECT_FALSE(CommonUtil::getUrlMimeType("file:///etc/hostname")); // only the web's schemes
    EXPECT_FALSE(CommonUtil::getUrlMimeType("not a url"));
}

} // namespace
} // namespace vx
