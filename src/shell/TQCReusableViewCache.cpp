/*
 * Lends out views from one pool per identifier and makes a new one when all in the pool are in
 * use. Registration comes first, because it creates the pool that a request looks up. Removing a
 * view from its superview is all it takes to give it back.
 */
#include "shell/TQCReusableViewCache.h"

#include "ui/View.h"

namespace tq {

void TQCReusableViewCache::registerViewClass(ViewClass viewClass, const std::string& reuseIdentifier) {
    classByReuseIdentifier_[reuseIdentifier] = std::move(viewClass);
    setupCacheForReuseIdentifier(reuseIdentifier);
}

void TQCReusableViewCache::registerViewNib(ui::InterfaceRegistry::Interface nib, const std::string& reuseIdentifier) {
    nibsByReuseIdentifier_[reuseIdentifier] = std::move(nib);
    setupCacheForReuseIdentifier(reuseIdentifier);
}

void TQCReusableViewCache::setupCacheForReuseIdentifier(const std::string& reuseIdentifier) {
    // An existing pool is left alone, so after a second registration the views made earlier can
    // still be handed out.
    cachesByReuseIdentifier_.try_emplace(reuseIdentifier);
}

std::shared_ptr<ui::View> TQCReusableViewCache::createViewInstanceForReuseIdenfifier(
    const std::string& reuseIdentifier) {
    if (auto nib = nibsByReuseIdentifier_.find(reuseIdentifier); nib != nibsByReuseIdentifier_.end())
        return nib->second.instantiate(nullptr);
    if (auto viewClass = classByReuseIdentifier_.find(reuseIdentifier);
        viewClass != classByReuseIdentifier_.end() && viewClass->second) {
        auto view = viewClass->second();
        if (view) view->setFrame({0, 0, 0, 0});
        return view;
    }
    return nullptr;
}

std::shared_ptr<ui::View> TQCReusableViewCache::reusableViewForIdentifier(const std::string& reuseIdentifier) {
    auto pool = cachesByReuseIdentifier_.find(reuseIdentifier);
    if (pool == cachesByReuseIdentifier_.end()) return nullptr;
    // The caller has to add the view to a superview before asking again, or the same view is
    // returned twice.
    for (const auto& view : pool->second)
        if (view && !view->superview()) return view;
    auto made = createViewInstanceForReuseIdenfifier(reuseIdentifier);
    if (made) pool->second.push_back(made);
    return made;
}

}  // namespace tq
