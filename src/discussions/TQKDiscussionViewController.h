#pragma once
// The chat screen of one discussion, opened on any item: a Discussion, an
// item whose discussion is wanted, an Insight, or a hash tag item.
//
// The record rules below (finding or creating the discussion, the display
// rules, users, the label, the identity and filling of a new message, and
// the in-memory message query) touch the store synchronously on the calling
// thread and need no view, so they can be used and tested over a store alone.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discussions/QevComposeBarViewDelegate.h"
#include "discussions/SuggestionsViewControllerDelegate.h"
#include "discussions/TQKDiscussionMessageTableViewCell.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"
#include "navigation/TQKScreenProtocols.h"
#include "results/TQKFilteredItemModelDelegate.h"
#include "ui/TableView.h"
#include "ui/controllers/ViewController.h"
#include "uikit/TQKListNotReadNotice.h"

namespace ui {
class Alert;
class LayoutConstraint;
}  // namespace ui

namespace tq {

class TQMItem;
class TQMFilter;
class QevComposeBarView;
class DetailFormViewController;
class TQKFormViewController;
class SuggestionsViewController;
namespace results {
class TQKFilteredItemModel;
}

// The table's and the navigation shell's protocols each ask which optional
// calls a screen has through an implements() of its own type; each is
// answered in its own base so that the answers cannot clash.
namespace discussionscreen {
class TableSource : public ui::TableViewDataSource {
  public:
    std::uint64_t implements() const final { return CanEditRow | CommitEditingStyle; }
};
class TableDelegate : public ui::TableViewDelegate {
  public:
    std::uint64_t implements() const final {
        return HeightForRow | DidSelectRow | EditActionsForRow | ShouldShowMenu | CanPerformAction |
               PerformAction;
    }
};
class NavigationEvents : public TQCNavigationEventDelegate {
  public:
    unsigned implements() const final { return WillOpenRightDrawer; }
};
}  // namespace discussionscreen

class TQKDiscussionViewController : public ui::ViewController,
                                    public results::TQKFilteredItemModelDelegate,
                                    public QevComposeBarViewDelegate,
                                    public SuggestionsViewControllerDelegate,
                                    public discussionscreen::TableSource,
                                    public discussionscreen::TableDelegate,
                                    public TQKDiscussionMessageTableViewCellDelegate,
                                    public discussionscreen::NavigationEvents {
  public:
    using ItemPtr = std::shared_ptr<TQMItem>;

    static constexpr const char* kInterfaceName = "TQKDiscussionViewController";
    static constexpr const char* kCellReuseIdentifier = "DiscussionCell";
    static constexpr const char* kMessagePlaceholder = "Message";
    static constexpr const char* kTagPlaceholder =
        "In a Tag discussion, you can only reply to an existing message";

    // Makes nothing and reads nothing: loading starts with the view.
    explicit TQKDiscussionViewController(ItemPtr item);
    static std::shared_ptr<TQKDiscussionViewController> initWithItem(ItemPtr item);
    ~TQKDiscussionViewController() override;
    // The screen's interface, built in code: the message table above the
    // compose bar, which sits on the bottom edge.
    static void registerInterface();

    // ---- Outlets (set by the interface)
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    void setTableView(std::shared_ptr<ui::TableView> table) { tableView_ = std::move(table); }
    const std::shared_ptr<QevComposeBarView>& composerBarView() const { return composerBarView_; }
    void setComposerBarView(std::shared_ptr<QevComposeBarView> bar) { composerBarView_ = std::move(bar); }

    // ---- Screen state (main thread)
    const ItemPtr& user() const { return user_; }
    // The mention, tag and reference panel above the compose bar.
    const std::shared_ptr<SuggestionsViewController>& suggestionViewController() const {
        return suggestionViewController_;
    }
    const std::shared_ptr<results::TQKFilteredItemModel>& model() const { return model_; }
    const ItemPtr& replyMessage() const { return replyMessage_; }
    void setReplyMessage(ItemPtr message) { replyMessage_ = std::move(message); }
    // How far the compose bar sits above the bottom edge: the keyboard's
    // height while it shows, else 0.
    double composeBarBottomOffset() const { return composeBarBottomOffset_; }
    // True once the initial load has handed its results to the screen.
    bool isLoaded() const { return loaded_; }
    // The discussion's type element is "TagDiscussion".
    bool isTagDiscussion() const;

    // Enables the bar with "Message", or disables it with the tag placeholder.
    void replyEnabled(bool enabled);
    // Sets the breadcrumb and makes a new live model of the messages.
    void fetchData();
    // Sends the compose bar's text as a new Message. The send changes no
    // field of the discussion and writes none: the screen's copy is saved
    // with the message only when the store does not hold the discussion, so
    // a newer copy from the server stands. A failed save puts the text back
    // into the bar when the bar is still empty, so nothing typed is lost; a
    // failed look-up of the discussion saves nothing and puts it back too.
    void send();

    // ---- View life
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // ---- Live model
    void didInsertItem(const ItemPtr& item, std::int64_t index) override;
    void didRemoveItem(const ItemPtr& item, std::int64_t index) override;
    void didUpdateItem(const ItemPtr& item, std::int64_t index) override;
    void didUpdateData(const std::vector<ItemPtr>& items) override;
    // A load of the messages that failed is no empty discussion: the notice
    // (TQKListNotReadNotice) stands over the table until a load succeeds.
    void didFailToLoad() override;
    // TQKListNotReadNotice::kText while shown, else empty.
    std::string readFailureNotice() const { return notReadNotice_.shownText(); }

    // ---- Compose bar
    bool implementsDidPressButton() const override { return true; }
    void composeBarViewDidPressButton(QevComposeBarView&) override { send(); }
    bool implementsDidPressUtilityButton() const override { return true; }
    void composeBarViewDidPressUtilityButton(QevComposeBarView&) override { fetchData(); }
    // The bar growing or shrinking: its height constraint takes the new
    // height and the screen lays out over the bar's own duration.
    bool implementsWillChangeFrame() const override { return true; }
    void composeBarViewWillChangeFromFrame(QevComposeBarView& bar, const fnd::Rect& from, const fnd::Rect& to,
                                           double duration, int animationCurve) override;
    const std::shared_ptr<ui::LayoutConstraint>& composerBarHeightConstraint() const {
        return composerBarHeightConstraint_;
    }
    bool implementsDidChangeText() const override { return true; }
    void didChangeText(const std::string& text) override;

    // ---- Suggestions panel: a completed token rewrites the bar's text.
    void didParseToken(const MessageToken& token, const std::string& fullText) override;

    // ---- Table
    int numberOfRows(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override;
    double heightForRow(ui::TableView& table, const fnd::IndexPath& path) override;
    // Selecting a row expands its message, or collapses it again.
    void didSelectRow(ui::TableView& table, const fnd::IndexPath& path) override;
    // The first row shows its date; a later one when it was processed more
    // than 300 s (messages up to a day old), 3600 s (up to a week) or
    // 21600 s (older) after the row before.
    bool shouldShowDateForDiscussionAtIndexPath(const fnd::IndexPath& path) const;
    // A row can be changed by the signed-in user who wrote it, within one
    // hour of its processing time either way.
    bool canEditRow(ui::TableView& table, const fnd::IndexPath& path) override;
    // Rows change only through their swipe actions.
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle, const fnd::IndexPath&) override {}
    // "Edit" (not built yet: it says so) and "Delete", which removes the
    // message at once, without a question.
    std::vector<ui::TableRowAction> editActionsForRow(ui::TableView& table,
                                                      const fnd::IndexPath& path) override;
    // The row menu offers Copy only; it copies the stored markup text.
    bool shouldShowMenu(ui::TableView&, const fnd::IndexPath&) override { return true; }
    bool canPerformAction(ui::TableView& table, const std::string& action,
                          const fnd::IndexPath& path) override;
    void performAction(ui::TableView& table, const std::string& action, const fnd::IndexPath& path) override;
    // The one message shown expanded, if any.
    const ItemPtr& expandedMessage() const { return expandedMessage_; }

    // ---- Message cells
    void replyButtonPressed(TQKDiscussionMessageTableViewCell& cell, const ItemPtr& discussion,
                            ui::Button& sender, CellReplyMode replyMode) override;
    void textViewWasTapped(TQKDiscussionMessageTableViewCell& cell, const ItemPtr& discussion) override;
    // A mention or tag offers its person's or tag's discussion; a
    // reference runs the touch actions its type's configuration names.
    void tokenWasPressed(TQKDiscussionMessageTableViewCell& cell, const MessageToken& token,
                         const fnd::Rect& rect) override;

    // ---- Right drawer: the table and the bar leave room for it.
    void willOpenRightDrawer(ui::ViewController& controller, bool animated, TQKDrawerMode mode,
                             double width) override;
    // How far the table's and the bar's trailing edges sit from the screen's.
    const std::shared_ptr<ui::LayoutConstraint>& tableViewTrailingConstraint() const {
        return tableViewTrailingConstraint_;
    }
    const std::shared_ptr<ui::LayoutConstraint>& composeBarTrailingConstraint() const {
        return composeBarTrailingConstraint_;
    }
    // The suggestion panel's left and right constraints, kept at set-up.
    const std::shared_ptr<ui::LayoutConstraint>& suggestionViewLeftConstraint() const {
        return suggestionViewLeftConstraint_;
    }
    const std::shared_ptr<ui::LayoutConstraint>& suggestionViewRightConstraint() const {
        return suggestionViewRightConstraint_;
    }

    const ItemPtr& initItem() const { return initItem_; }
    const ItemPtr& discussion() const { return discussion_; }
    void setDiscussion(ItemPtr discussion) { discussion_ = std::move(discussion); }
    const std::vector<ItemPtr>& discussionConfigs() const { return discussionConfigs_; }
    void setDiscussionConfigs(std::vector<ItemPtr> configs) { discussionConfigs_ = std::move(configs); }

    // ---- Detail form: on a tablet, the "discussionDetail" form of the
    // discussion in the navigation shell's right drawer, one third wide.
    static constexpr const char* kDetailFormType = "DetailForm";
    static constexpr const char* kDetailFormId = "discussionDetail";
    // The form definition read by the initial load; none when the store has
    // no "discussionDetail" DetailForm.
    const ItemPtr& detailFormConfig() const { return detailFormConfig_; }
    // The form and its header container. Both are made when the form is
    // first shown, so that making the screen reads nothing of the store (a
    // form draws its transaction id from the store when it is made) and a
    // phone makes neither.
    const std::shared_ptr<TQKFormViewController>& detailForm() const { return detailForm_; }
    const std::shared_ptr<DetailFormViewController>& detailFormContainer() const {
        return detailFormContainer_;
    }
    // The screen sits in the navigation shell: the shell is among its
    // parents (in the shell the screen's parent is the shell's main stack),
    // or its parent is a container that names a child for the shell.
    bool isInNavigationShell() const;
    // Every DiscussionConfig item of the store, in the store's order.
    static std::vector<ItemPtr> loadDiscussionConfigs();

    // ---- Records
    // The Discussion to show for the item, or none. For an ordinary item
    // without one, creates and saves the item's discussion (its topic from
    // the type's display rule). A tag item's discussion is only looked up.
    // An item without a server id, or a store without a "Discussion" schema,
    // gives none; so does a discussion the store refused to save, or one
    // whose look-up failed (none is made then), with *createFailed set (the
    // screen shows the failure in an alert).
    ItemPtr findItemDiscussionForItem(const ItemPtr& item, bool* createFailed = nullptr);
    // The one "targetItem" text the decisions agree on, or none.
    static std::optional<std::string> findSingleTargetItemFromDecisions(const fnd::Array& decisions);
    // The first loaded DiscussionConfig whose "itemType" equals the type exactly.
    ItemPtr discussionConfigForType(const std::string& itemType) const;
    // The User of that id; found ones are cached, misses asked again.
    ItemPtr userItemForUserId(const std::string& userId);
    // The discussion's "topic" text, else "Discussion".
    std::string label() const;

    // ---- A new message
    // The next number of the "primaryKey" sequence in base 36, else a UUID.
    static std::string newMessageId();
    // Fills a new Message for the shown discussion: its "discussions" (those
    // it holds, the replied-to message's, then this discussion's id once),
    // text, new "messageId", "author", processing time now and
    // "parentMessageId". False, and nothing filled, without a discussion
    // whose "discussionId" is text.
    bool fillNewMessage(const ItemPtr& message, const std::string& text, const ItemPtr& replyMessage,
                        const ItemPtr& user) const;
    // The "Function" item, never stored, that reads every Message ordered by
    // processing time; none without a "Function" schema.
    static ItemPtr messageFunction();
    // The filter that keeps the messages of one discussion: those whose
    // "discussions" list holds the id exactly (case as stored), alike in
    // memory and as SQL over the store's list table.
    static std::shared_ptr<TQMFilter> messageFilterForDiscussionId(const std::string& discussionId);

  private:
    // A keyboard notification with end frame, duration and curve moves the
    // bar; one that lacks any of them changes nothing.
    void keyboardWillChange(const fnd::Value& userInfo, bool showing);
    // Places the bar the offset above the bottom and the table above it.
    void layoutComposeBar();
    void toggleExpansionOfRow(const fnd::IndexPath& path);
    ItemPtr messageAtRow(const fnd::IndexPath& path) const;
    void handleTokenPressed(TQKDiscussionMessageTableViewCell& cell, const MessageToken& token,
                            const fnd::Rect& rect);
    void handleRefTokenPressed(TQKDiscussionMessageTableViewCell& cell, const ItemPtr& refItem,
                               const fnd::Rect& rect);
    // Shows a "Please Select" sheet pointing at the token's text.
    void presentSheet(const std::shared_ptr<ui::Alert>& sheet, TQKDiscussionMessageTableViewCell& cell,
                      const fnd::Rect& rect);
    // The screen as the sender of a touch action.
    fnd::Value senderValue();
    bool isExpanded(const ItemPtr& message) const;
    // On a tablet inside the navigation shell, sizes the right drawer to one
    // third before anything is shown in it.
    void prepareRightDrawer();
    // On a tablet inside the navigation shell and with a detail form
    // definition, shows the discussion in that form in the right drawer.
    void updateDetailForm();

    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<QevComposeBarView> composerBarView_;
    ItemPtr user_;
    std::shared_ptr<SuggestionsViewController> suggestionViewController_;
    ItemPtr replyMessage_;
    std::shared_ptr<results::TQKFilteredItemModel> model_;
    TQKListNotReadNotice notReadNotice_;
    bool loaded_ = false;
    double composeBarBottomOffset_ = 0;
    fnd::ObserverToken keyboardWillShowObserver_;
    fnd::ObserverToken keyboardWillBeHiddenObserver_;
    ItemPtr initItem_;
    ItemPtr discussion_;
    std::vector<ItemPtr> discussionConfigs_;
    ItemPtr detailFormConfig_;
    std::shared_ptr<TQKFormViewController> detailForm_;
    std::shared_ptr<DetailFormViewController> detailFormContainer_;
    std::map<std::string, ItemPtr> userCache_;
    ItemPtr expandedMessage_;
    std::shared_ptr<ui::LayoutConstraint> composerBarHeightConstraint_;
    std::shared_ptr<ui::LayoutConstraint> tableViewTrailingConstraint_;
    std::shared_ptr<ui::LayoutConstraint> composeBarTrailingConstraint_;
    std::shared_ptr<ui::LayoutConstraint> suggestionViewLeftConstraint_;
    std::shared_ptr<ui::LayoutConstraint> suggestionViewRightConstraint_;
};

}  // namespace tq
