#include "contacts/PhotoLibraryImportStop.hpp"

#include "contacts/UAudioCommonUtil.hpp"

namespace vx {

PhotoLibraryImportStop& PhotoLibraryImportStop::shared() {
    static PhotoLibraryImportStop stop;
    return stop;
}

// The import runs on threads of its own and listens to its own stop flag.
void PhotoLibraryImportStop::stopIfBusy() {
    if (UAudioCommonUtil::isCurrentBusy())
        UAudioCommonUtil::currentAudioCommonUtil().setIsStop(true);
}

} // namespace vx
