#pragma once

#include "platform/addressbook/Record.hpp"
#include "platform/ui/ViewController.hpp"

#include <string>

namespace vx {

class ABPersonViewController;

class ABPersonViewControllerDelegate {
public:
    virtual ~ABPersonViewControllerDelegate() = default;
    // Whether tapping a value of the card (a number, an address) does what it normally does.
    virtual bool shouldPerformDefaultActionForPerson(ABPersonViewController&,
                                                     const platform::addressbook::RecordRef&,
                                                     platform::addressbook::PropertyID, int /*identifier*/) {
        return true;
    }
};

// A person's card: the record and what the viewer may do with it. Its look belongs to the host.
class ABPersonViewController : public platform::ui::ViewController {
public:
    explicit ABPersonViewController(platform::addressbook::RecordRef person);

    const platform::addressbook::RecordRef& displayedPerson() const { return person_; }
    ABPersonViewControllerDelegate* personViewDelegate() const { return delegate_; }
    void setPersonViewDelegate(ABPersonViewControllerDelegate* delegate) { delegate_ = delegate; }
    bool showsAllProperties() const { return allProperties_; }
    void setShowsAllProperties(bool all) { allProperties_ = all; }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allows) { allowsEditing_ = allows; }
    bool allowsActions() const { return allowsActions_; }
    void setAllowsActions(bool allows) { allowsActions_ = allows; }

    // The user taps one value of the card: answers whether its default action ran.
    bool tapValue(platform::addressbook::PropertyID property, int identifier);

private:
    platform::addressbook::RecordRef person_;
    ABPersonViewControllerDelegate* delegate_ = nullptr;
    bool allProperties_ = false;
    bool allowsEditing_ = false;
    bool allowsActions_ = false;
};

} // namespace vx
