#include "shell/CommonUtil.hpp"

#include "common/FileOpertion.hpp"
#include "common/PathSafety.hpp"
#include "platform/pasteboard/Pasteboard.hpp"

#include <charconv>
#include <filesystem>

namespace vx::shell {

namespace {

using platform::pasteboard::Pasteboard;

constexpr std::string_view kSeparator = ";Quelmoth;";

// The leading integer of a text, as the platform reads one ("1x" is 1, "x" is 0).
int leadingInteger(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// A pasted path is taken only when it names an item below the documents folder and outside its
// private "System" folder; anything else on the pasteboard is not our list.
bool acceptablePastePath(const std::string& path) {
    std::string documents = FileOpertion::applicationDocumentsDirectory();
    if (documents.empty() || !liesInside(documents, path))
        return false;
    std::string relative = FileOpertion::getDocumentRelativePath(path);
    std::filesystem::path rest = std::filesystem::path(relative).relative_path().lexically_normal();
    return !rest.empty() && *rest.begin() != "System";
}

} // namespace

void CommonUtil::saveCopySystemPath(const std::vector<std::string>& paths, bool isCopy) {
    std::string text;
    if (!paths.empty()) {
        for (const std::string& path : paths) {
            text += path;
            text += kSeparator;
        }
        text += isCopy ? "1" : "0";
    }
    Pasteboard::generalPasteboard().setString(std::move(text));
}

std::optional<std::vector<std::string>> CommonUtil::getCopySystemPath(bool* isCopy) {
    auto text = Pasteboard::generalPasteboard().string();
    if (!text)
        return std::nullopt;
    std::vector<std::string> pieces;
    std::string_view rest = *text;
    for (;;) {
        auto at = rest.find(kSeparator);
        pieces.emplace_back(rest.substr(0, at));
        if (at == std::string_view::npos)
            break;
        rest.remove_prefix(at + kSeparator.size());
    }
    if (pieces.size() <= 1 || pieces.back().empty())
        return std::nullopt;
    int flag = leadingInteger(pieces.back());
    pieces.pop_back();
    for (const std::string& path : pieces)
        if (!acceptablePastePath(path))
            return std::nullopt;
    if (isCopy)
        *isCopy = flag != 0;
    return pieces;
}

} // namespace vx::shell
