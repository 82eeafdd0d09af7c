#pragma once
// What a host screen on top of the main stack tells the hamburger menu: its
// function maps (the one shown now and the others it can show) and its
// perspectives ("CardPerspective", "GridPerspective", "MapPerspective").
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tq {

class TQKHamburgerMenuViewController;
class TQMItem;

class TQCHamburgerMenuDelegate {
  public:
    using ItemPtr = std::shared_ptr<TQMItem>;
    virtual ~TQCHamburgerMenuDelegate() = default;
    virtual std::vector<ItemPtr> avalibleFunctionMaps(TQKHamburgerMenuViewController& menu) = 0;
    virtual ItemPtr currentFunctionMap(TQKHamburgerMenuViewController& menu) = 0;
    // Given an item of the screen's own list.
    virtual void selectFunctionMap(TQKHamburgerMenuViewController& menu, const ItemPtr& functionMap) = 0;
    virtual std::optional<std::vector<std::string>> supportedPerspectives() = 0;
    virtual void changePerspective(const std::string& perspective) = 0;
};

}  // namespace tq
