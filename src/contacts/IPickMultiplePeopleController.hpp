#pragma once

#include "platform/addressbook/Record.hpp"

#include <vector>

namespace vx {

// Receiver of the people chosen in the contact multi-picker (the transfer screen).
class IPickMultiplePeopleController {
public:
    virtual ~IPickMultiplePeopleController() = default;
    // True: the receiver has taken the people and closes the picker itself. False: the picker
    // stays as it was. The receiver copies what it keeps.
    virtual bool
    PickMultiplePeopleControllerFinished(const std::vector<platform::addressbook::RecordRef>& people) = 0;
};

// The people picker as other subsystems reach it through the screen registry
// ("PickMultiplePeopleController"): they hand it the receiver of the chosen people.
class IPeoplePicker {
public:
    virtual ~IPeoplePicker() = default;
    virtual void setDelegate(IPickMultiplePeopleController* delegate) = 0;
};

} // namespace vx
