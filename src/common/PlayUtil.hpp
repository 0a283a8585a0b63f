/*
 * Navigates a listing held as a vector of row vectors. Next and previous steps move within a
 * section; on leaving it, they search circularly for the nearest non-empty section and land on its
 * first or last row. A random pick chooses a section and then a row in it. Time formatting
 * forwards to playTimeText.
 */
#pragma once

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vx {

// A position in a sectioned listing.
struct IndexPath {
    std::size_t row = 0;
    std::size_t section = 0;
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

// Steps through a sectioned listing the way a player steps through a play list, wrapping at both
// ends. Sections without rows are passed over, so every position given back names a real row.
class PlayUtil {
public:
    template <class Row> using Sections = std::vector<std::vector<Row>>;

    template <class Row>
    static std::size_t getSectionRows(std::size_t section, const Sections<Row>& sections) {
        // A section out of range counts as 0 rows instead of being indexed past the end.
        const auto found = section < sections.size() ? sections.begin() + static_cast<std::ptrdiff_t>(section)
                                                     : sections.end();
        return found == sections.end() ? 0 : found->size();
    }

    template <class Row>
    static std::optional<IndexPath> getPrevIndexPath(IndexPath indexPath, const Sections<Row>& sections) {
        if (sections.empty()) {
            return std::nullopt;
        }
        // Steps back within the section. A row past the end is clamped first, so row 9 in a 3-row
        // section gives row 2.
        if (indexPath.section < sections.size() && indexPath.row > 0 &&
            !sections[indexPath.section].empty()) {
            return IndexPath{std::min(indexPath.row, sections[indexPath.section].size()) - 1,
                             indexPath.section};
        }
        // From row 0, or from an invalid section, the search starts at the previous section and
        // wraps to the last. For example, from section 0 of 3 it starts at 2.
        const std::size_t from = indexPath.section < sections.size() && indexPath.section > 0
                                     ? indexPath.section - 1
                                     : sections.size() - 1;
        return lastRowAtOrBefore(from, sections);
    }

    template <class Row>
    static std::optional<IndexPath> getNextIndexPath(IndexPath indexPath, const Sections<Row>& sections) {
        if (sections.empty()) {
            return std::nullopt;
        }
        // An out-of-range section restarts from the last row of the whole listing.
        if (indexPath.section >= sections.size()) {
            return lastRowAtOrBefore(sections.size() - 1, sections);
        }
        if (indexPath.row + 1 < sections[indexPath.section].size()) {
            return IndexPath{indexPath.row + 1, indexPath.section};
        }
        // After the last row, stepping continues at the next section and wraps to section 0.
        const std::size_t from = indexPath.section + 1 < sections.size() ? indexPath.section + 1 : 0;
        return firstRowAtOrAfter(from, sections);
    }

    template <class Row>
    static std::optional<IndexPath> generateRandomIndexPath(const Sections<Row>& sections) {
        if (sections.empty()) {
            return std::nullopt;
        }
        // The section is drawn uniformly rather than weighted by its row count. If the drawn
        // section is empty, no position is returned and no second draw is made.
        const std::size_t section = randomBelow(sections.size());
        if (sections[section].empty()) {
            return std::nullopt;
        }
        return IndexPath{randomBelow(sections[section].size()), section};
    }

    // "m:ss" below an hour either way, else "h:mm:ss"; the seconds are cut toward zero.
    static std::string createFormatTime(double seconds);
    static std::string formatPlayTime(double seconds) { return createFormatTime(seconds); }

private:
    static std::size_t randomBelow(std::size_t bound);

    template <class Row>
    static std::optional<IndexPath> lastRowAtOrBefore(std::size_t section, const Sections<Row>& sections) {
        for (std::size_t step = 0; step < sections.size(); ++step) {
            // Adding sections.size() before subtracting keeps the unsigned index from wrapping:
            // section 1 of 4 at step 2 gives (1+4-2)%4 = 3. Each section is tried once, so a
            // listing with no rows gives nullopt.
            const std::size_t s = (section + sections.size() - step) % sections.size();
            if (!sections[s].empty()) {
                return IndexPath{sections[s].size() - 1, s};
            }
        }
        return std::nullopt;
    }

    template <class Row>
    static std::optional<IndexPath> firstRowAtOrAfter(std::size_t section, const Sections<Row>& sections) {
        for (std::size_t step = 0; step < sections.size(); ++step) {
            // Walks forward with wrap-around, trying every section once; the first non-empty one
            // gives its row 0.
            const std::size_t s = (section + step) % sections.size();
            if (!sections[s].empty()) {
                return IndexPath{0, s};
            }
        }
        return std::nullopt;
    }
};

} // namespace vx
