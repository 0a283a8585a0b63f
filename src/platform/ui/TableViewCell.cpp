#include "platform/ui/TableViewCell.hpp"

#include "platform/graphics/Image.hpp"

namespace vx::platform::ui {

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View({0, 0, 320, 44}), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    contentView_ = std::make_shared<View>(bounds());
    contentView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    addSubview(contentView_);
    imageView_ = std::make_shared<ImageView>();
    contentView_->addSubview(imageView_);
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(Font::boldSystemFont(20));
    contentView_->addSubview(textLabel_);
    if (style != TableViewCellStyle::Default) {
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setFont(Font::systemFont(style == TableViewCellStyle::Subtitle ? 14 : 17));
        contentView_->addSubview(detailTextLabel_);
    }
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    if (accessoryView_)
        accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_)
        addSubview(accessoryView_);
    setNeedsLayout();
    layoutIfNeeded();
}

void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
}

void TableViewCell::layoutSubviews() {
    const Rect b = bounds();
    double accessoryWidth = 0;
    if (accessoryView_) {
        const Rect f = accessoryView_->frame();
        accessoryWidth = f.width() + 20;
        accessoryView_->setFrame(
            {b.width() - f.width() - 10, (b.height() - f.height()) * 0.5, f.width(), f.height()});
    } else if (accessoryType_ != TableViewCellAccessoryType::None) {
        accessoryWidth = accessoryType_ == TableViewCellAccessoryType::DetailDisclosureButton ? 43 : 30;
    }
    contentView_->setFrame({0, 0, b.width() - accessoryWidth, b.height() - 1});
    const Rect c = contentView_->bounds();
    double x = 10;
    if (const auto& img = imageView_->image()) {
        imageView_->setFrame({0, (c.height() - img->height()) * 0.5, img->width(), img->height()});
        x = img->width() + 10;
    } else {
        imageView_->setFrame({});
    }
    const double w = c.width() - x - 10;
    switch (style_) {
    case TableViewCellStyle::Default:
        textLabel_->setFrame({x, 0, w, c.height()});
        break;
    case TableViewCellStyle::Subtitle:
        textLabel_->setFrame({x, 2, w, c.height() * 0.55});
        detailTextLabel_->setFrame({x, c.height() * 0.55, w, c.height() * 0.4});
        break;
    case TableViewCellStyle::Value1:
        textLabel_->setFrame({x, 0, w * 0.5, c.height()});
        detailTextLabel_->setFrame({x + w * 0.5, 0, w * 0.5, c.height()});
        break;
    case TableViewCellStyle::Value2:
        textLabel_->setFrame({x, 0, 67, c.height()});
        detailTextLabel_->setFrame({x + 73, 0, w - 73, c.height()});
        break;
    }
}

} // namespace vx::platform::ui

namespace vx::platform::ui {

namespace {
std::string firstLabelText(const View& view) {
    for (const auto& sub : view.subviews()) {
        if (sub->isHidden())
            continue;
        if (const auto* label = dynamic_cast<const Label*>(sub.get()); label && !label->text().empty())
            return label->text();
        if (auto text = firstLabelText(*sub); !text.empty())
            return text;
    }
    return {};
}
} // namespace

std::string TableViewCell::defaultAccessibilityLabel() const {
    if (textLabel_ && !textLabel_->text().empty())
        return textLabel_->text();
    return firstLabelText(*this);
}

} // namespace vx::platform::ui
