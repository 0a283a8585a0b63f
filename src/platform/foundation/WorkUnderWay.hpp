#pragma once

namespace vx::platform::foundation {

// Held while work a person waits for is under way (bytes on their way to or from a peer). What can
// wait for it, such as starting the page engine's processes ahead of need, asks `any()` and waits:
// on a machine with few cores those processes took the transfer's.
class WorkUnderWay {
public:
    WorkUnderWay();
    ~WorkUnderWay();
    WorkUnderWay(const WorkUnderWay&) = delete;
    WorkUnderWay& operator=(const WorkUnderWay&) = delete;

    static bool any();
};

} // namespace vx::platform::foundation
