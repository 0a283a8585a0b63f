/*
 * Decides a tap on a card value: no action while actions are off, otherwise the delegate's answer,
 * or the default action when there is no delegate.
 */
#include "contacts/ABPersonViewController.hpp"

namespace vx {

ABPersonViewController::ABPersonViewController(platform::addressbook::RecordRef person)
    : person_(std::move(person)) {}

bool ABPersonViewController::tapValue(platform::addressbook::PropertyID property, int identifier) {
    if (!allowsActions_)
        return false;
    return !delegate_ || delegate_->shouldPerformDefaultActionForPerson(*this, person_, property, identifier);
}

} // namespace vx
