#pragma once

#include "browser/IBackgroundImport.hpp"

namespace vx {

// Lets the browser's Cancel stop the shared photo-library import; the application hands shared()
// to FileManagerController::setBackgroundImport at start-up.
class PhotoLibraryImportStop final : public browser::IBackgroundImport {
public:
    static PhotoLibraryImportStop& shared();
    void stopIfBusy() override;
};

} // namespace vx
