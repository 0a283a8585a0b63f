#include "viewers/ViewerScreens.hpp"

#include "viewers/PDFViewScrollController.hpp"
#include "viewers/WebViewPreviewController.hpp"

namespace vx {

void ViewerScreens::registerScreens() {
    PDFViewScrollController::registerScreens();
    WebViewPreviewController::registerScreens();
}

} // namespace vx
