/*
 * Maps windows to their root controllers in one process-wide list, which holds each window weakly
 * and its root strongly. Setting a root takes the old one down completely before the new view goes
 * in. Lookups go through entries(), which first drops windows that are gone.
 */
#include "ui/controllers/WindowRoot.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ui/Window.h"
#include "ui/controllers/ViewController.h"

namespace ui {

namespace {

struct Entry {
    std::weak_ptr<View> window;
    const Window* key = nullptr;
    std::shared_ptr<ViewController> root;
};

std::vector<Entry>& entries() {
    static auto* list = new std::vector<Entry>();
    // Windows that went away release their roots.
    list->erase(std::remove_if(list->begin(), list->end(), [](const Entry& e) { return e.window.expired(); }),
                list->end());
    return *list;
}

// Matching by address is sound because entries() has already pruned: a new window at a dead one's
// address can't inherit its root.
Entry* find(const Window& window) {
    for (auto& e : entries())
        if (e.key == &window) return &e;
    return nullptr;
}

}  // namespace

void setRootViewController(Window& window, std::shared_ptr<ViewController> controller) {
    Entry* entry = find(window);
    std::shared_ptr<ViewController> old = entry ? entry->root : nullptr;
    if (old == controller) return;
    if (old) {
        old->beginAppearanceTransition(false, false);
        // Checking isViewLoaded() first keeps view() from loading a view only to remove it; a view
        // since moved elsewhere stays there.
        if (old->isViewLoaded() && old->view()->superview() == &window) old->view()->removeFromSuperview();
        old->endAppearanceTransition();
    }
    if (!entry) {
        // A window no shared_ptr holds would give an expired entry here, pruned by the very next
        // entries() call.
        entries().push_back(Entry{window.weak_from_this(), &window, nullptr});
        entry = &entries().back();
    }
    entry->root = controller;
    if (!controller) return;
    const auto& view = controller->view();
    view->setFrame(window.bounds());
    window.insertSubviewAt(view, 0);
    controller->beginAppearanceTransition(true, false);
    controller->endAppearanceTransition();
}

ViewController* rootViewController(const Window& window) {
    Entry* entry = find(window);
    return entry ? entry->root.get() : nullptr;
}

void resetRootViewControllersForTesting() {
    entries().clear();
}

}  // namespace ui
