/*
 * Builds a plain overlay for a view through make; startAnimating and stopAnimating are empty here,
 * and UBezelActivityView overrides them.
 */
#include "shell/UActivityView.hpp"

namespace vx::shell {

std::shared_ptr<UActivityView> UActivityView::initForView(const std::shared_ptr<platform::ui::View>& view,
                                                          const std::string& text, unsigned width) {
    return make<UActivityView>(view, text, width);
}

void UActivityView::startAnimating() {}

void UActivityView::stopAnimating() {}

} // namespace vx::shell
