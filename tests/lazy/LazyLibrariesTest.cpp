#include <cairo.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sqlite3.h>

#include <array>
#include <latch>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

bool isLoaded(std::string_view soname) {
    struct Search {
        std::string_view soname;
        bool found = false;
    } search{soname};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name && std::string_view(info->dlpi_name).find(s->soname) != std::string_view::npos)
                s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

class LazyLibraries : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef VX_LAZY_LIBRARIES
        GTEST_SKIP() << "this build links every library at start";
#endif
    }
};

// The first call of each function passes through the binder: the arguments in registers (integer,
// floating-point, and the count of vector registers a variadic call carries) must arrive untouched.
TEST_F(LazyLibraries, ALibraryLoadsAtItsFirstCallWithTheCallersArgumentsWhole) {
    ASSERT_FALSE(isLoaded("libsqlite3.so"));
    char* text = sqlite3_mprintf("%.2f|%d|%s|%.3f|%lld", 1.5, 42, "seven", 2.0 / 3.0, 1LL << 40);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "1.50|42|seven|0.667|1099511627776");
    sqlite3_free(text);
    EXPECT_TRUE(isLoaded("libsqlite3.so"));

    // Floating-point arguments of an ordinary function, and a second call that goes straight through.
    for (int round = 0; round < 2; ++round) {
        cairo_matrix_t matrix;
        cairo_matrix_init(&matrix, 1.5, -2.0, 0.125, 4.0, 10.5, -7.25);
        EXPECT_EQ(matrix.xx, 1.5);
        EXPECT_EQ(matrix.yx, -2.0);
        EXPECT_EQ(matrix.xy, 0.125);
        EXPECT_EQ(matrix.yy, 4.0);
        EXPECT_EQ(matrix.x0, 10.5);
        EXPECT_EQ(matrix.y0, -7.25);
    }
}

// Threads that make the first call of one function at the same moment all reach the library.
TEST_F(LazyLibraries, FirstCallsFromManyThreadsAtOnceAllArrive) {
    constexpr int threads = 8;
    std::array<std::string, threads> versions;
    std::array<int, threads> doubled{};
    std::latch start(threads);
    {
        std::vector<std::jthread> workers;
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([&, i] {
                start.arrive_and_wait();
                versions[i] = sqlite3_libversion();
                doubled[i] = sqlite3_keyword_count() * 2;
            });
    }
    for (int i = 0; i < threads; ++i) {
        EXPECT_EQ(versions[i], SQLITE_VERSION) << "thread " << i;
        EXPECT_GT(doubled[i], 0) << "thread " << i;
        EXPECT_EQ(doubled[i], doubled[0]) << "thread " << i;
    }
}

} // namespace
