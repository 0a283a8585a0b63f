// The file helpers, driven from the command line so that bench/files.sh can time them beside
// find and cp under the same clock:
//   bench_files list DIR          every item below DIR, one path a line
//   bench_files search DIR TEXT   items whose name holds TEXT (any letter case), one path a line
//   bench_files copy SRC DST      the chunked copy with progress
#include "common/CommonUtil.hpp"
#include "common/FileUtil.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool containsIgnoringCase(std::string_view name, std::string_view text) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (text.size() > name.size()) {
        return false;
    }
    for (std::size_t i = 0; i + text.size() <= name.size(); ++i) {
        std::size_t j = 0;
        while (j < text.size() && lower(name[i + j]) == lower(text[j])) {
            ++j;
        }
        if (j == text.size()) {
            return true;
        }
    }
    return false;
}

void print(const std::vector<std::string>& paths) {
    std::string out;
    out.reserve(1 << 20);
    for (const auto& path : paths) {
        out += path;
        out += '\n';
        if (out.size() > (1 << 20) - 4096) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

class Counter : public vx::IActionProgress {
public:
    std::uint64_t total = 0;
    void progressFinished(std::uint32_t bytes) override { total += bytes; }
};

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "list") {
        std::vector<std::string> paths;
        vx::CommonUtil::filesInFolder(args[1], paths, true, nullptr);
        print(paths);
        return 0;
    }
    if (args.size() == 3 && args[0] == "search") {
        std::vector<std::string> paths;
        const std::string text = args[2];
        vx::CommonUtil::filesMatchInFolder(
            args[1], paths, true, [&](const std::string& name) { return containsIgnoringCase(name, text); },
            true);
        print(paths);
        return 0;
    }
    if (args.size() == 3 && args[0] == "copy") {
        Counter counter;
        const bool ok = vx::FileUtil::copyItem(args[1], args[2], &counter);
        return ok ? 0 : 1;
    }
    std::fprintf(stderr, "usage: bench_files list DIR | search DIR TEXT | copy SRC DST\n");
    return 2;
}
