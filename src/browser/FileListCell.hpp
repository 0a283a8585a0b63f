#pragma once

#include "platform/ui/TableViewCell.hpp"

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
    void prepareForReuse() override;

private:
    std::string imageName_;
};

} // namespace vx::browser
