#pragma once
// The older chat screen of one item (the parent item). Each message is a
// Discussion item of the type Chat that points at the parent; the screen
// lists them oldest first from the server's relational store (the relation
// named by the configuration item `detailFormAction`), sends new ones from a
// compose bar, deletes the user's own recent ones, copies any message's text
// and expands one message at a time. The host makes the screen and sets
// `parentItem`, `detailFormAction` and optionally `queryFilter` before it shows.
//
// Store reads run on the store's background queue; everything that touches
// the screen runs on the main queue. Blocks hold the screen without owning it.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discussions/QevComposeBarViewDelegate.h"
#include "foundation/NotificationCenter.h"
#include "results/TQMSearchResultsDelegate.h"
#include "ui/TableView.h"
#include "ui/controllers/ViewController.h"
#include "uikit/TQKListNotReadNotice.h"

namespace ui {
class LayoutConstraint;
}

namespace tq {

class TQMItem;
class TQMQueryFilter;
class TQMDimension;
class QevComposeBarView;
namespace results {
class TQMSearchResults;
}

class TQKOrigDiscussionViewController : public ui::ViewController,
                                        public ui::TableViewDataSource,
                                        public ui::TableViewDelegate,
                                        public QevComposeBarViewDelegate,
                                        public results::TQMSearchResultsDelegate {
  public:
    using ItemPtr = std::shared_ptr<TQMItem>;

    static constexpr const char* kInterfaceName = "TQKOrigDiscussionViewController";
    static constexpr const char* kCellReuseIdentifier = "DiscussionCell";
    static constexpr const char* kChatTypePath = "/Data/discussionType[Chat]";
    static constexpr const char* kPlaceholder = "Message";
    static constexpr const char* kRefreshImageName = "refresh";
    // Seconds after a send's completion before the list is fetched again.
    static constexpr double kRefetchDelay = 3;
    // From this many rows on, a refresh scrolls to the last one.
    static constexpr long kScrollRowCount = 6;
    // Own messages can be swiped for this many seconds after processing.
    static constexpr double kEditableSeconds = 3600;

    TQKOrigDiscussionViewController();
    static std::shared_ptr<TQKOrigDiscussionViewController> make();
    ~TQKOrigDiscussionViewController() override;
    // The interface, built in code: the table above the compose bar.
    static void registerInterface();

    // ---- Set by the host
    const ItemPtr& parentItem() const { return parentItem_; }
    void setParentItem(ItemPtr item) { parentItem_ = std::move(item); }
    // Its "relation" names the relation (or comma-separated relations) from
    // the parent to its messages; without it the screen loads nothing.
    const ItemPtr& detailFormAction() const { return detailFormAction_; }
    void setDetailFormAction(ItemPtr item) { detailFormAction_ = std::move(item); }
    const std::shared_ptr<TQMQueryFilter>& queryFilter() const { return queryFilter_; }
    void setQueryFilter(std::shared_ptr<TQMQueryFilter> filter) { queryFilter_ = std::move(filter); }

    // ---- Outlets (set by the interface)
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    void setTableView(std::shared_ptr<ui::TableView> table) { tableView_ = std::move(table); }
    const std::shared_ptr<QevComposeBarView>& composeBarView() const { return composeBarView_; }
    void setComposeBarView(std::shared_ptr<QevComposeBarView> bar) { composeBarView_ = std::move(bar); }
    // The bar's distance from the bottom (follows the keyboard) and its height
    // (follows the bar's growth).
    const std::shared_ptr<ui::LayoutConstraint>& composerBarBottomConstraint() const { return barBottom_; }
    const std::shared_ptr<ui::LayoutConstraint>& composerBarHeightConstraint() const { return barHeight_; }

    // ---- State (main thread)
    const std::shared_ptr<results::TQMSearchResults>& results() const { return results_; }
    const ItemPtr& user() const { return user_; }
    const std::shared_ptr<TQMDimension>& chatTypeDimension() const { return chatTypeDimension_; }
    const ItemPtr& expandedDiscussion() const { return expandedDiscussion_; }
    // Reloads the table.
    void setExpandedDiscussion(ItemPtr message);
    // The message left out of the next fetch, once.
    const ItemPtr& deletedDiscussion() const { return deletedDiscussion_; }

    // Fetches the parent's Chat messages, oldest first, into a new result set.
    // When fetches overlap, the results of the latest replace the list.
    void fetchData();
    // Reloads the table; from six rows on, shows the last row at the bottom.
    void refresh();
    // Saves the compose bar's text as a new Chat message of the parent. A
    // failed save puts the text back into the bar when it is still empty;
    // either way the list is fetched again 3 s after the save ends.
    void send();
    // The User of that id; found ones are cached, misses asked again.
    ItemPtr userItemForUserId(const std::string& userId);
    bool shouldShowDateForDiscussionAtIndexPath(const fnd::IndexPath& path);
    ItemPtr discussionItemForIndexPath(const fnd::IndexPath& path);
    // An own message processed at most an hour ago (either way).
    bool canEditMessage(const ItemPtr& message) const;
    // Deletes the message; once the delete succeeded, the next fetch leaves
    // it out (a failed delete hides nothing).
    void deleteMessage(const ItemPtr& message);

    // ---- View life
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // ---- Table
    std::uint64_t implements() const override;
    int numberOfRows(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override;
    double heightForRow(ui::TableView& table, const fnd::IndexPath& path) override;
    void didSelectRow(ui::TableView& table, const fnd::IndexPath& path) override;
    bool canEditRow(ui::TableView& table, const fnd::IndexPath& path) override;
    std::vector<ui::TableRowAction> editActionsForRow(ui::TableView& table, const fnd::IndexPath& path) override;
    bool shouldShowMenu(ui::TableView&, const fnd::IndexPath&) override { return true; }
    bool canPerformAction(ui::TableView& table, const std::string& action, const fnd::IndexPath& path) override;
    void performAction(ui::TableView& table, const std::string& action, const fnd::IndexPath& path) override;

    // ---- Result set
    void searchResultsDidAddNewRows(results::TQMSearchResults& results) override;
    // A fetch of the list shown that failed is no empty list: the notice
    // (TQKListNotReadNotice) stands over the table until the next fetch.
    bool implementsHandleFetchError() const override { return true; }
    void handleFetchErrorFromResults(results::TQMSearchResults& results, const fnd::Error& error) override;
    // TQKListNotReadNotice::kText while shown, else empty.
    std::string readFailureNotice() const { return notReadNotice_.shownText(); }

    // ---- Compose bar
    bool implementsDidPressButton() const override { return true; }
    void composeBarViewDidPressButton(QevComposeBarView& bar) override;
    bool implementsDidPressUtilityButton() const override { return true; }
    void composeBarViewDidPressUtilityButton(QevComposeBarView&) override { fetchData(); }
    bool implementsWillChangeFrame() const override { return true; }
    void composeBarViewWillChangeFromFrame(QevComposeBarView&, const fnd::Rect& from, const fnd::Rect& to,
                                           double duration, int animationCurve) override;

  private:
    // A keyboard notification with end frame, duration and curve moves the bar.
    void keyboardWillChange(const fnd::Value& userInfo, bool showing);
    void layoutComposeBar();
    bool isExpanded(const ItemPtr& message) const;
    std::weak_ptr<TQKOrigDiscussionViewController> weakSelf();

    ItemPtr parentItem_;
    ItemPtr detailFormAction_;
    std::shared_ptr<TQMQueryFilter> queryFilter_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<QevComposeBarView> composeBarView_;
    std::shared_ptr<ui::LayoutConstraint> barBottom_;
    std::shared_ptr<ui::LayoutConstraint> barHeight_;
    std::shared_ptr<results::TQMSearchResults> results_;
    ItemPtr user_;
    std::shared_ptr<TQMDimension> chatTypeDimension_;
    std::optional<fnd::ObserverToken> discussionObserver_;
    fnd::ObserverToken keyboardWillShowObserver_;
    fnd::ObserverToken keyboardWillHideObserver_;
    std::map<std::string, ItemPtr> userCache_;
    ItemPtr expandedDiscussion_;
    ItemPtr deletedDiscussion_;
    // The number of the latest fetch; results of an earlier one are dropped.
    std::uint64_t fetchGeneration_ = 0;
    TQKListNotReadNotice notReadNotice_;
};

}  // namespace tq
