/*
 * Runs each viewer's own registration in turn from one call. The movie player adds a maker for
 * IMoviePlayer rather than a named screen.
 */
#include "viewers/ViewerScreens.hpp"

#include "viewers/EpubChapterController.hpp"
#include "viewers/ImagePreviewController.hpp"
#include "viewers/ImageViewScrollController.hpp"
#include "viewers/PDFViewScrollController.hpp"
#include "viewers/UMoviePlayer.hpp"
#include "viewers/WebViewPreviewController.hpp"

namespace vx {

void ViewerScreens::registerScreens() {
    PDFViewScrollController::registerScreens();
    WebViewPreviewController::registerScreens();
    UMoviePlayer::registerFactory();
    EpubInterfaceController::registerScreens();
    EpubChapterController::registerScreens();
    ImageViewScrollController::registerScreens();
    ImagePreviewController::registerScreens();
}

} // namespace vx
