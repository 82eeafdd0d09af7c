#pragma once
// The base of popover menus: a list of entries on the left and, when an
// entry is chosen, its screen beside the list, the popover widening to make
// room (on a phone the screen is pushed instead). Entries are addressed by
// key; a subclass gives each key a text and a section, and optionally a
// screen, a touch handler (called with the row's cell), a disclosure mark, a
// width for its screen and an enabled state. The configuration calls do not
// reload the table; the caller does.
//
// Its interface, "TQCSplitPopoverViewController" in the framework bundle, is
// built in code and 480 high: the table in the left 320 points and the hidden
// placeholder right of it, which marks where a chosen screen goes. Subclasses
// may register their own interface (and name it with `setInterface` in their
// constructor), connecting `tableView` and `contentView`.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/TableView.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQCSplitPopoverViewController : public ui::ViewController,
                                      public ui::TableViewDataSource,
                                      public ui::TableViewDelegate {
  public:
    using TouchHandler = std::function<void(ui::TableViewCell& cell)>;
    static constexpr double kListWidth = 320;
    static constexpr double kDefaultWidth = 250;
    static constexpr double kRowHeight = 44;
    static constexpr int kDisabledOverlayTag = 2701;

    static constexpr const char* kInterfaceName = "TQCSplitPopoverViewController";
    static constexpr double kHeight = 480;

    // Loads from the interface above.
    TQCSplitPopoverViewController();
    // Registers the interface with the framework bundle once.
    static void registerInterface();

    void viewDidLoad() override;

    void setText(const std::string& text, const std::string& key, std::size_t section);
    void setViewController(const std::shared_ptr<ui::ViewController>& controller, const std::string& key);
    void setTouchHandler(TouchHandler handler, const std::string& key);
    void setDisclosure(bool disclosure, const std::string& key);
    void setWidth(float width, const std::string& key);
    void setEnabled(bool enabled, const std::string& key);

    std::string keyForIndexPath(const fnd::IndexPath& path) const;
    float widthForKey(const std::string& key) const;
    void showViewController(const std::shared_ptr<ui::ViewController>& controller, const std::string& key);
    void hideViewController();
    bool splitIsViewDisplayingSecondView() const { return visibleViewController_.lock() != nullptr; }

    // Table.
    std::uint64_t implements() const override;
    int numberOfSections(ui::TableView& table) override;
    int numberOfRows(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override;
    double heightForRow(ui::TableView& table, const fnd::IndexPath& path) override;
    void willDisplayCell(ui::TableView& table, ui::TableViewCell& cell, const fnd::IndexPath& path) override;
    std::optional<fnd::IndexPath> willSelectRow(ui::TableView& table, const fnd::IndexPath& path) override;
    void didSelectRow(ui::TableView& table, const fnd::IndexPath& path) override;

    const std::vector<std::vector<std::string>>& sections() const { return sections_; }
    const std::map<std::string, std::string>& textsByKey() const { return textsByKey_; }
    std::shared_ptr<ui::ViewController> visibleViewController() const { return visibleViewController_.lock(); }
    const std::vector<std::string>& disabledKeys() const { return disabledKeys_; }
    double TQCSPLITPOPOVERVIEW_HEIGHT() const { return height_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::View>& contentView() const { return contentView_; }
    bool showContentViewBorder() const { return showContentViewBorder_; }
    void setShowContentViewBorder(bool v) { showContentViewBorder_ = v; }

  protected:
    // Outlets, connected by the interface.
    void setTableView(std::shared_ptr<ui::TableView> table) { tableView_ = std::move(table); }
    void setContentView(std::shared_ptr<ui::View> view) { contentView_ = std::move(view); }

  private:
    bool hasScreenOrHandler(const std::string& key) const;
    bool isDisabled(const std::string& key) const;
    void removeVisibleViewController();

    std::vector<std::vector<std::string>> sections_;
    std::map<std::string, std::string> textsByKey_;
    std::map<std::string, std::shared_ptr<ui::ViewController>> viewControllersByKey_;
    std::map<std::string, TouchHandler> touchHandlersByKey_;
    std::vector<std::string> disclosureKeys_;
    std::map<std::string, float> widthsByKey_;
    std::weak_ptr<ui::ViewController> visibleViewController_;
    std::vector<std::string> disabledKeys_;
    double height_ = 0;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::View> contentView_;
    bool showContentViewBorder_ = false;
};

}  // namespace tq
