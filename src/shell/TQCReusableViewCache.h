#pragma once
// Hands out views by reuse identifier where the platform offers no reuse of
// its own (section header views of table screens). A view is free exactly
// while it has no superview; the cache keeps every view it made for its own
// life, and a pool never shrinks. An interface registered under an
// identifier wins over a view class registered under the same one.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/controllers/InterfaceRegistry.h"

namespace ui {
class View;
}

namespace tq {

class TQCReusableViewCache {
  public:
    // Makes a view of the class with a zero frame.
    using ViewClass = std::function<std::shared_ptr<ui::View>()>;

    void registerViewClass(ViewClass viewClass, const std::string& reuseIdentifier);
    void registerViewNib(ui::InterfaceRegistry::Interface nib, const std::string& reuseIdentifier);
    // An empty pool unless the identifier has one.
    void setupCacheForReuseIdentifier(const std::string& reuseIdentifier);
    // A new view, not pooled; none without a registration, or when the
    // interface builds no top-level view.
    std::shared_ptr<ui::View> createViewInstanceForReuseIdenfifier(const std::string& reuseIdentifier);
    // The first pooled view without a superview, else a new pooled one;
    // none for an identifier never registered.
    std::shared_ptr<ui::View> reusableViewForIdentifier(const std::string& reuseIdentifier);

    const std::map<std::string, std::vector<std::shared_ptr<ui::View>>>& cachesByReuseIdentifier() const {
        return cachesByReuseIdentifier_;
    }

  private:
    std::map<std::string, ViewClass> classByReuseIdentifier_;
    std::map<std::string, ui::InterfaceRegistry::Interface> nibsByReuseIdentifier_;
    std::map<std::string, std::vector<std::shared_ptr<ui::View>>> cachesByReuseIdentifier_;
};

}  // namespace tq
