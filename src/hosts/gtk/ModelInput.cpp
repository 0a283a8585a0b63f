/*
 * Turns the desktop pointer into touches of one finger, tracked by down_, so the window always
 * gets Began, then any Moves, then one Ended or Cancelled. Every other input goes straight to the
 * window, and its answer is returned.
 */
#include "hosts/gtk/ModelInput.hpp"

#include "platform/ui/DropEvent.hpp"
#include "platform/ui/Window.hpp"

#include <utility>

namespace vx::hosts::gtk {
using namespace platform::ui;

void ModelInput::pointerDown(Point point, unsigned modifiers) {
    // A second press with no release between first cancels the open touch, so Began never arrives
    // twice in a row.
    if (down_)
        window_.sendFinger(kPointerFinger, TouchPhase::Cancelled, point);
    down_ = true;
    window_.sendFinger(kPointerFinger, TouchPhase::Began, point, modifiers);
}

void ModelInput::pointerMoved(Point point) {
    if (down_)
        window_.sendFinger(kPointerFinger, TouchPhase::Moved, point);
}

void ModelInput::pointerUp(Point point) {
    // std::exchange clears down_ and yields its old value, so a release with no press sends
    // nothing.
    if (std::exchange(down_, false))
        window_.sendFinger(kPointerFinger, TouchPhase::Ended, point);
}

void ModelInput::tap(Point point) {
    // Skipped while the button is held, so an automated tap cannot end a drag in progress.
    if (down_)
        return;
    pointerDown(point);
    pointerUp(point);
}

void ModelInput::pointerCancelled(Point point) {
    if (std::exchange(down_, false))
        window_.sendFinger(kPointerFinger, TouchPhase::Cancelled, point);
}

bool ModelInput::secondaryClick(Point point) {
    return window_.sendSecondaryClick(point);
}

bool ModelInput::drop(const DropEvent& drop) {
    return window_.sendDrop(drop);
}

bool ModelInput::outsidePaste() {
    return window_.sendOutsidePaste();
}

bool ModelInput::scroll(const ScrollEvent& event) {
    return window_.sendScroll(event);
}

bool ModelInput::zoom(Point point, double factor, bool ended) {
    return window_.sendZoom(point, factor, ended);
}

bool ModelInput::text(const std::string& text) {
    return window_.sendText(text);
}

bool ModelInput::key(const KeyEvent& key) {
    return window_.sendKey(key);
}

std::string ModelInput::toolTip(Point point, Rect& area) {
    auto tip = window_.toolTipAt(point);
    area = tip.area;
    return std::move(tip.text);
}

} // namespace vx::hosts::gtk
