#pragma once

#include <functional>
#include <string>

namespace vx::shell {

class IViewController;

class ViewUtil {
public:
    // A notice over the middle of the screen's view: made once per screen, then re-texted, re-framed
    // to the height of the localised text and faded in over 2.0 s from alpha 0.7; `didStop` runs
    // at the end of the fade.
    static void createNoticeView(IViewController& controller, const std::string& textKey,
                                 std::function<void(bool finished)> didStop = {});
};

} // namespace vx::shell
