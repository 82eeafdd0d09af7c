/*
 * Keeps a list of registered actions and calls the matching ones as touches pass through the
 * control. A touch that begins while the control is enabled sets tracking_, and the later touch
 * methods do nothing without it. The highlight follows the finger during the sequence, and its end
 * picks one of two events by position.
 */
#include "ui/Control.h"

#include <algorithm>

#include "ui/Touch.h"

namespace ui {

unsigned Control::state() const {
    // The bits combine: a disabled, selected control gives 2 | 4 = 6.
    unsigned s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

Control::Token Control::addTarget(std::weak_ptr<void> target, Action action, unsigned events) {
    actions_.push_back({nextToken_, events, true, std::move(target), std::move(action)});
    return nextToken_++;
}

Control::Token Control::addHandler(unsigned events, Action action) {
    actions_.push_back({nextToken_, events, false, {}, std::move(action)});
    return nextToken_++;
}

void Control::removeHandlers(unsigned events) {
    // One shared bit is enough to match, so an entry added for 1 | 64 goes entirely when 64 is
    // removed and no longer answers to 1.
    std::erase_if(actions_, [&](const Entry& e) { return (e.events & events) != 0; });
}

void Control::removeHandler(Token token) {
    std::erase_if(actions_, [&](const Entry& e) { return e.token == token; });
}

std::vector<std::shared_ptr<void>> Control::allTargets() const {
    std::vector<std::shared_ptr<void>> out;
    for (auto& e : actions_) {
        if (!e.weak) continue;
        auto t = e.target.lock();
        if (t && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    }
    return out;
}

void Control::sendActions(unsigned events) {
    std::erase_if(actions_, [](const Entry& e) { return e.weak && e.target.expired(); });
    // Actions may change the list or drop the control; call a copy while
    // holding the control.
    auto entries = actions_;
    auto self = weak_from_this().lock();
    for (auto& e : entries) {
        if ((e.events & events) == 0) continue;
        std::shared_ptr<void> held;
        // An earlier action in this loop may have released the target after the purge above, so it
        // is locked again and held for the length of the call.
        if (e.weak && !(held = e.target.lock())) continue;
        e.action(*this);
    }
}

void Control::touchesBegan(const std::vector<Touch*>&, const Event&) {
    if (!enabled_) return;
    tracking_ = true;
    setHighlighted(true);
    sendActions(ControlEventTouchDown);
}

void Control::touchesMoved(const std::vector<Touch*>& touches, const Event&) {
    if (!tracking_ || touches.empty()) return;
    const bool inside = pointInside(touches.front()->location(this));
    if (inside != highlighted_) setHighlighted(inside);
}

void Control::touchesEnded(const std::vector<Touch*>& touches, const Event&) {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    // An ending without touches counts as outside. Tracking and highlight are cleared before the
    // actions run.
    const bool inside = !touches.empty() && pointInside(touches.front()->location(this));
    sendActions(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
}

void Control::touchesCancelled(const std::vector<Touch*>&, const Event&) {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
}

}  // namespace ui
