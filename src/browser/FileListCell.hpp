#pragma once

#include "platform/ui/TableViewCell.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace vx::browser {

// A listing row; it remembers the name of the icon it shows, which a renderer (or a test) reads
// even where the picture itself is not among the resources.
class FileListCell : public platform::ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;

    const std::string& imageName() const { return imageName_; }
    // Shows the named resource image.
    void setImageNamed(const std::string& name);
    // Shows a picture made for the row (a thumbnail); the icon name is cleared.
    void setThumbnail(platform::ui::ImagePtr image);

    // The line below the name: the size when there is one ("1.2K"), then the date in the longest
    // of its forms that the line has room for, so that it shows whole.
    void setSizeAndDate(std::string size, std::chrono::system_clock::time_point date);
    // The line below the name: the folder a search result lies in; a path too long for the line
    // gives up its start, keeping the folder nearest the item.
    void setLocation(std::string path);

    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    void fitDetail();

    std::string imageName_;
    std::string size_;
    std::optional<std::chrono::system_clock::time_point> date_;
};

} // namespace vx::browser
