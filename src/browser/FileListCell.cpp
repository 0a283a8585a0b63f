#include "browser/FileListCell.hpp"

#include "platform/graphics/Image.hpp"

namespace vx::browser {

void FileListCell::setImageNamed(const std::string& name) {
    imageName_ = name;
    imageView()->setImage(platform::graphics::Image::imageNamed(name));
}

void FileListCell::setThumbnail(platform::ui::ImagePtr image) {
    imageName_.clear();
    imageView()->setImage(std::move(image));
}

void FileListCell::prepareForReuse() {
    imageName_.clear();
    imageView()->setImage(nullptr);
    if (detailTextLabel())
        detailTextLabel()->setText("");
    setAccessoryType(platform::ui::TableViewCellAccessoryType::None);
}

} // namespace vx::browser
