#pragma once

namespace vx {

// What the server holder tells its screen: the server started or stopped, show the address anew.
class IWifiShare {
public:
    virtual ~IWifiShare() = default;
    virtual void reloadData() {}
};

} // namespace vx
