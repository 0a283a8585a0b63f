/*
 * Compares the requested orientation's integer value with the stored lock orientation whenever the
 * lock is on.
 */
#include "shell/OrientationLock.hpp"

#include "common/CommonUtil.hpp"

namespace vx::shell {

bool allowsOrientation(platform::ui::InterfaceOrientation orientation) {
    if (vx::CommonUtil::isLockOrientation())
        return static_cast<int>(orientation) == vx::CommonUtil::getLockOrientation();
    return true;
}

} // namespace vx::shell
