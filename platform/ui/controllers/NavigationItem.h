#pragma once
// What a controller shows in a navigation bar while it is on top: its title
// or a title view, the bar button items on either side and the back item
// the next controller's bar shows.
#include <memory>
#include <string>
#include <vector>

namespace ui {

class View;
class BarButtonItem;

class NavigationItem {
  public:
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> view) { titleView_ = std::move(view); }

    const std::vector<std::shared_ptr<BarButtonItem>>& leftItems() const { return left_; }
    void setLeftItems(std::vector<std::shared_ptr<BarButtonItem>> items) { left_ = std::move(items); }
    void setLeftItem(std::shared_ptr<BarButtonItem> item);
    const std::vector<std::shared_ptr<BarButtonItem>>& rightItems() const { return right_; }
    void setRightItems(std::vector<std::shared_ptr<BarButtonItem>> items) { right_ = std::move(items); }
    void setRightItem(std::shared_ptr<BarButtonItem> item);

    const std::shared_ptr<BarButtonItem>& backItem() const { return back_; }
    void setBackItem(std::shared_ptr<BarButtonItem> item) { back_ = std::move(item); }
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool hides) { hidesBack_ = hides; }

  private:
    std::string title_;
    std::shared_ptr<View> titleView_;
    std::vector<std::shared_ptr<BarButtonItem>> left_;
    std::vector<std::shared_ptr<BarButtonItem>> right_;
    std::shared_ptr<BarButtonItem> back_;
    bool hidesBack_ = false;
};

}  // namespace ui
