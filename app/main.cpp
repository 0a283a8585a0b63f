#include "platform/foundation/ApplicationHome.hpp"

#include <iostream>

int main() {
    std::string error;
    if (!vx::platform::foundation::ApplicationHome::use(vx::platform::foundation::ApplicationHome::defaultRoot(),
                                                        &error)) {
        std::cerr << "vantorilex: " << error << "\n";
        return 1;
    }
    return 0;
}
