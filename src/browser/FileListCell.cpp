/*
 * Fills a listing row's icon and its detail line, which shows either a size and date or the folder
 * a search result lies in. setSizeAndDate stores the size and date, and fitDetail rebuilds the
 * text on every layout pass, choosing a date length by the label's width. setLocation clears that
 * state so fitDetail leaves the path alone, and prepareForReuse resets everything for the next
 * row.
 */
#include "browser/FileListCell.hpp"

#include "browser/RowDateText.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/TextMeasurer.hpp"

namespace vx::browser {

namespace ui = platform::ui;

void FileListCell::setImageNamed(const std::string& name) {
    imageName_ = name;
    imageView()->setImage(platform::graphics::Image::imageNamed(name));
}

void FileListCell::setThumbnail(platform::ui::ImagePtr image) {
    // Clearing the name keeps imageName from reporting an icon that is no longer shown.
    imageName_.clear();
    imageView()->setImage(std::move(image));
}

void FileListCell::setSizeAndDate(std::string size, std::chrono::system_clock::time_point date) {
    size_ = std::move(size);
    date_ = date;
    if (auto* detail = detailTextLabel())
        detail->setLineBreakMode(ui::LineBreakMode::TailTruncation);
    fitDetail();
}

void FileListCell::setLocation(std::string path) {
    size_.clear();
    // Without a date, fitDetail returns early and never overwrites the path.
    date_.reset();
    if (auto* detail = detailTextLabel()) {
        detail->setLineBreakMode(ui::LineBreakMode::HeadTruncation);
        detail->setText(std::move(path));
    }
}

void FileListCell::prepareForReuse() {
    imageName_.clear();
    size_.clear();
    date_.reset();
    imageView()->setImage(nullptr);
    if (auto* detail = detailTextLabel()) {
        detail->setText("");
        detail->setLineBreakMode(ui::LineBreakMode::TailTruncation);
    }
    setAccessoryType(platform::ui::TableViewCellAccessoryType::None);
}

void FileListCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    fitDetail();
}

void FileListCell::fitDetail() {
    auto* detail = detailTextLabel();
    // A row without a date, such as a location row or a freshly reused one, keeps its text as it
    // is.
    if (!detail || !date_)
        return;
    const auto text = [this](RowDateText::Length length) {
        const std::string date = RowDateText::format(*date_, length);
        return size_.empty() ? date : size_ + "-" + date;
    };
    // Not laid out yet: the whole form, until the row knows its width.
    const double room = detail->frame().width();
    std::string shown = text(RowDateText::Length::Full);
    if (room > 0)
        for (const auto length : RowDateText::kLengths) {
            shown = text(length);
            if (ui::TextMeasurer::measure(shown, detail->font(), {}, ui::LineBreakMode::Clip).width <= room)
                break;
        }
    // Setting the text only when it changed avoids relabelling on every layout pass.
    if (shown != detail->text())
        detail->setText(std::move(shown));
}

} // namespace vx::browser
