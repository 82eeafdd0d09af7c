/*
 * Builds the kinds of bar item, finds the text an item shows, and runs its handler on a press.
 */
#include "ui/controllers/BarButtonItem.h"

#include "ui/View.h"

namespace ui {

BarButtonItem::BarButtonItem(SystemItem item, Handler handler)
    : systemItem_(item), handler_(std::move(handler)) {}

BarButtonItem::BarButtonItem(std::string title, BarButtonItemStyle style, Handler handler)
    : style_(style), title_(std::move(title)), handler_(std::move(handler)) {}

BarButtonItem::BarButtonItem(std::shared_ptr<View> customView) : customView_(std::move(customView)) {}

const fnd::Dictionary& BarButtonItem::titleTextAttributes(unsigned state) const {
    // Static, so the reference returned for a state without attributes stays valid. Such a state
    // does not fall back to those of state 0.
    static const fnd::Dictionary empty;
    auto it = attributes_.find(state);
    return it == attributes_.end() ? empty : it->second;
}

void BarButtonItem::setTitleTextAttributes(fnd::Dictionary attributes, unsigned state) {
    attributes_[state] = std::move(attributes);
}

std::string BarButtonItem::shownTitle() const {
    // A title wins over the system word: a Done item titled "Send" shows "Send". System items
    // without a word below, such as Camera, give an empty text.
    if (!title_.empty()) return title_;
    switch (systemItem_) {
        case SystemItem::Done: return "Done";
        case SystemItem::Cancel: return "Cancel";
        case SystemItem::Edit: return "Edit";
        case SystemItem::Save: return "Save";
        case SystemItem::Add: return "+";
        default: return "";
    }
}

void BarButtonItem::press() {
    // Calling an empty std::function throws, so an item without a handler ignores the press.
    if (!enabled_ || !handler_) return;
    // The handler may replace itself; keep this one alive while it runs.
    Handler handler = handler_;
    handler(*this);
}

}  // namespace ui
