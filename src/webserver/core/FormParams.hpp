#pragma once

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vx {

// The decoded fields of a query or form body, by key, keys in order; a value that cannot be decoded
// is null. A query holds a handful of fields: a sorted vector serves them without a node per field,
// and one kept from request to request keeps its room.
class FormParams {
public:
    using value_type = std::pair<std::string, std::optional<std::string>>;
    using const_iterator = std::vector<value_type>::const_iterator;
    using iterator = const_iterator;

    FormParams() = default;
    // A key given again takes the later value.
    FormParams(std::initializer_list<value_type> fields) {
        for (const auto& [key, value] : fields)
            slot(key) = value;
    }

    const_iterator begin() const { return fields_.begin(); }
    const_iterator end() const { return fields_.end(); }
    std::size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }
    void clear() { fields_.clear(); }

    const_iterator find(std::string_view key) const {
        const auto at = lowerBound(key);
        return at != fields_.end() && at->first == key ? const_iterator(at) : end();
    }
    std::size_t count(std::string_view key) const { return find(key) != end() ? 1 : 0; }
    const std::optional<std::string>& at(std::string_view key) const {
        const auto found = find(key);
        if (found == end())
            throw std::out_of_range("no such form field");
        return found->second;
    }

    // The value of `key`, added as null when missing.
    std::optional<std::string>& slot(std::string_view key) {
        // Fields mostly come in order, or alone.
        if (fields_.empty() || fields_.back().first < key)
            return fields_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::tuple<>())
                .second;
        auto at = lowerBound(key);
        if (at == fields_.end() || at->first != key)
            at = fields_.emplace(at, std::string(key), std::nullopt);
        return at->second;
    }

    friend bool operator==(const FormParams& a, const FormParams& b) { return a.fields_ == b.fields_; }

private:
    std::vector<value_type>::const_iterator lowerBound(std::string_view key) const {
        return std::lower_bound(fields_.begin(), fields_.end(), key,
                                [](const value_type& field, std::string_view k) { return field.first < k; });
    }
    std::vector<value_type>::iterator lowerBound(std::string_view key) {
        return std::lower_bound(fields_.begin(), fields_.end(), key,
                                [](const value_type& field, std::string_view k) { return field.first < k; });
    }

    std::vector<value_type> fields_;
};

} // namespace vx
