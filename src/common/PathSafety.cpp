/*
 * Confines paths built from stored or outside text to a root folder. resolveInside strips leading
 * slashes, rejects NUL and "..", then joins and normalises the path before handing it to
 * liesInside. liesInside compares components lexically, then compares again after links in the
 * root and the parent folder are resolved. sanitizeOutsideName stands alone and cuts a name down
 * to one component.
 */
#include "common/PathSafety.hpp"

#include <system_error>

namespace vx {
namespace fs = std::filesystem;

namespace {

bool hasDotDot(const fs::path& path) {
    for (const auto& part : path)
        if (part == "..")
            return true;
    return false;
}

// Whether `inner` is `outer` or below it, compared component by component.
bool startsWith(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        // A normalised base such as "/data/" ends in an empty element; it is skipped so that
        // "/data/x" still counts as below it.
        if (o->empty() && std::next(o) == outer.end())
            break; // trailing separator of the root
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

fs::path canonicalOrLexical(const fs::path& path) {
    std::error_code ec;
    // Resolves the existing part of the path through links; if that fails, the lexical form is
    // compared instead.
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : resolved;
}

} // namespace

bool liesInside(const fs::path& root, const fs::path& path) {
    if (root.empty() || path.empty() || !path.is_absolute() || hasDotDot(path))
        return false;
    fs::path base = root.lexically_normal();
    fs::path full = path.lexically_normal();
    // A path ending in a separator, such as "/r/a/", has no filename, so its parent "/r/a" is what
    // gets compared.
    if (!full.has_filename())
        full = full.parent_path();
    // The equality test refuses the root itself, so nothing resolved here can name the whole
    // folder.
    if (full == base || !startsWith(full, base))
        return false;
    // The item itself may be a link (removing it removes the link), but every folder on the way
    // must stay inside once links are followed.
    fs::path realBase = canonicalOrLexical(base);
    fs::path realParent = canonicalOrLexical(full.parent_path());
    return startsWith(realParent, realBase);
}

std::optional<fs::path> resolveInside(const fs::path& root, std::string_view relative) {
    std::string_view rest = relative;
    // Stored keys begin with "/". Stripping that prefix matters because joining an absolute path
    // onto root would replace root entirely.
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    if (rest.empty() || rest.find('\0') != std::string_view::npos)
        return std::nullopt;
    fs::path tail(rest);
    if (hasDotDot(tail))
        return std::nullopt;
    fs::path full = (root / tail).lexically_normal();
    if (!full.has_filename())
        full = full.parent_path();
    if (!liesInside(root, full))
        return std::nullopt;
    return full;
}

std::optional<std::string> sanitizeOutsideName(std::string_view name) {
    if (auto cut = name.find_last_of("/\\"); cut != std::string_view::npos)
        name.remove_prefix(cut + 1);
    std::string clean;
    clean.reserve(name.size());
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        // Control bytes are dropped rather than replaced, so "a\nb" becomes "ab".
        if (byte < 0x20 || byte == 0x7f)
            continue;
        clean.push_back(c);
    }
    if (clean.empty() || clean == "." || clean == "..")
        return std::nullopt;
    return clean;
}

} // namespace vx
