#pragma once
// The drawer's search filter screen as the shell sees it. The filter screens
// own the real one and adopt this interface on their view controller; the
// shell asks "is this one?" with a dynamic_cast.
#include <memory>
#include <optional>
#include <string>

namespace tq {

class TQKSearchFilterScreen;
class TQMItem;
class TQMQueryFilter;

// Receives a submitted search: text, saved search item and query filter, each
// possibly none.
class TQKSearchFilterDelegate {
  public:
    virtual ~TQKSearchFilterDelegate() = default;
    virtual void filterViewControllerDidSubmitSearchText(TQKSearchFilterScreen& filterViewController,
                                                         const std::optional<std::string>& searchText,
                                                         const std::shared_ptr<TQMItem>& searchItem,
                                                         const std::shared_ptr<TQMQueryFilter>& queryFilter) = 0;
};

class TQKSearchFilterScreen {
  public:
    virtual ~TQKSearchFilterScreen() = default;
    virtual void setDelegate(std::weak_ptr<TQKSearchFilterDelegate> delegate) = 0;
    virtual void setPerformOnlineQueries(bool performOnlineQueries) = 0;
    virtual void setupFromQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter) = 0;
    // Submits the current filter as the screen's own submit button does.
    virtual void submit() = 0;
};

}  // namespace tq
