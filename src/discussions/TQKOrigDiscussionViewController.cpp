/*
 * Shows the discussion messages attached to a parent item in a table, with a compose bar below for
 * writing new ones. Opening the screen, a change notice, a send and a delete all lead to
 * fetchData, which queries the store off the main thread and brings a result set back to the main
 * queue. That set becomes results_, from which the table callbacks read their rows. The members
 * are shared by these paths and are changed on the main queue, so background blocks carry copies
 * and a weak pointer to the screen. Keyboard and compose bar changes take a separate path: they
 * store two constraint constants, and layoutComposeBar turns these into frames.
 */
#include "discussions/TQKOrigDiscussionViewController.h"

#include <cmath>
#include <utility>

#include "core/TQCLog.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "device/Pasteboard.h"
#include "discussions/DiscussionDateLine.h"
#include "discussions/QevComposeBarView.h"
#include "discussions/TQKOrigDiscussionMessageTableViewCell.h"
#include "foundation/Bundle.h"
#include "foundation/Date.h"
#include "foundation/DispatchQueue.h"
#include "graphics/Image.h"
#include "results/TQMDataManagerRDS.h"
#include "results/TQMSearchResults.h"
#include "results/TQMSearchResultsRDSPaginated.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/NotificationCenterTQMExtensions.h"
#include "store/TQMDataManager.h"
#include "ui/Animator.h"
#include "ui/Autoresizing.h"
#include "ui/Keyboard.h"
#include "ui/LayoutConstraint.h"
#include "ui/TableViewCell.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/InterfaceRegistry.h"

namespace tq {

namespace {

// Operator codes for TQMFilter::initWithField: fetchData uses the first to keep one discussionType
// and the second to leave out one h_id.
constexpr unsigned kOrigScreenEquals = 8;
constexpr unsigned kOrigScreenNotEquals = 9;

// A null item, an absent field and a value that is not a string all come back as "", so a caller
// cannot tell these cases from a field that is really empty.
std::string origScreenText(const std::shared_ptr<TQMItem>& item, const std::string& field) {
    if (!item) return "";
    const fnd::Value value = item->valueForKey(field);
    return value.isString() ? value.string() : std::string();
}

}  // namespace

TQKOrigDiscussionViewController::TQKOrigDiscussionViewController()
    : ui::ViewController(kInterfaceName, TQMDataManager::TPKBundle()) {}

// The constructor merely names the interface, so its builder is registered first. The screen has
// to be owned by a shared_ptr, because viewDidLoad and weakSelf call shared_from_this.
std::shared_ptr<TQKOrigDiscussionViewController> TQKOrigDiscussionViewController::make() {
    registerInterface();
    return std::make_shared<TQKOrigDiscussionViewController>();
}

TQKOrigDiscussionViewController::~TQKOrigDiscussionViewController() {
    auto& center = fnd::NotificationCenter::defaultCenter();
    // The exchange empties the optional before the token is used, so the same observer cannot be
    // removed twice.
    if (discussionObserver_) center.removeObserver(*std::exchange(discussionObserver_, std::nullopt));
    center.removeObserver(keyboardWillShowObserver_);
    center.removeObserver(keyboardWillHideObserver_);
}

// Blocks that outlive a call capture this pointer instead of the screen itself: pending work then
// neither keeps a closed screen alive nor touches a destroyed one. It needs an existing shared_ptr
// owner, so it cannot be used in the constructor.
std::weak_ptr<TQKOrigDiscussionViewController> TQKOrigDiscussionViewController::weakSelf() {
    return std::static_pointer_cast<TQKOrigDiscussionViewController>(shared_from_this());
}

void TQKOrigDiscussionViewController::registerInterface() {
    auto& registry = ui::InterfaceRegistry::shared();
    const auto bundle = TQMDataManager::TPKBundle();
    // One builder serves all instances, as the instance to connect arrives as its owner argument;
    // later calls therefore have nothing to add.
    if (registry.contains(bundle, kInterfaceName)) return;
    registry.add(bundle, kInterfaceName, [](ui::Responder* owner) -> std::shared_ptr<ui::View> {
        constexpr double kWidth = 768, kHeight = 1024;
        const double barHeight = QevComposeBarViewInitialHeight;
        auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, kWidth, kHeight));
        root->setBackgroundColor(gfx::Color::white(1));
        // Table and bar split the height without overlap: the table ends at kHeight - barHeight,
        // exactly where the bar starts. The masks let the table absorb height changes while the
        // bar keeps to the bottom edge.
        auto table = std::make_shared<ui::TableView>(fnd::Rect(0, 0, kWidth, kHeight - barHeight));
        table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(table);
        auto bar = QevComposeBarView::make(fnd::Rect(0, kHeight - barHeight, kWidth, barHeight));
        bar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
        root->addSubview(bar);
        // With an owner of another class the views are still built and returned, but nothing is
        // connected to it. The methods below therefore check the table, the bar and the
        // constraints for null before using them.
        if (auto* screen = dynamic_cast<TQKOrigDiscussionViewController*>(owner)) {
            screen->setTableView(table);
            screen->setComposeBarView(bar);
            // The constant is the gap between the bar's bottom and the root's bottom, 0 at rest
            // and the keyboard's height while it shows. This constraint and the next are not added
            // to a view here; layoutComposeBar reads their constants and sets the frames itself.
            screen->barBottom_ = std::make_shared<ui::LayoutConstraint>(
                root.get(), ui::LayoutAttribute::Bottom, bar.get(), ui::LayoutAttribute::Bottom, 1, 0);
            screen->barHeight_ = std::make_shared<ui::LayoutConstraint>(bar.get(), ui::LayoutAttribute::Height, barHeight);
        }
        return root;
    });
}

void TQKOrigDiscussionViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto self = std::static_pointer_cast<TQKOrigDiscussionViewController>(shared_from_this());
    userCache_.clear();
    if (tableView_) {
        tableView_->registerCell(kCellReuseIdentifier, [] {
            return std::static_pointer_cast<ui::TableViewCell>(TQKOrigDiscussionMessageTableViewCell::fromInterface());
        });
        tableView_->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
        tableView_->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
        tableView_->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
    }
    if (composeBarView_) {
        composeBarView_->setPlaceholder(kPlaceholder);
        composeBarView_->setDelegate(self);
        if (auto bundle = fnd::Bundle::main())
            composeBarView_->setUtilityButtonImage(gfx::Image::named(kRefreshImageName, *bundle));
    }
    fetchData();

    auto& center = fnd::NotificationCenter::defaultCenter();
    // If the view loads again, the earlier observer goes first; otherwise one change notice would
    // start two fetches.
    if (discussionObserver_) center.removeObserver(*std::exchange(discussionObserver_, std::nullopt));
    std::weak_ptr<TQKOrigDiscussionViewController> weak = self;
    discussionObserver_ =
        NotificationCenterTQMExtensions::addObserverForItemType("Discussion", [weak](const fnd::Value&, const fnd::Value&) {
            // fetchData reads and changes members of the screen, so it is moved to the main queue
            // whatever thread posts the notice. The weak pointer is locked there, at the last
            // moment, since the screen may close in between.
            fnd::DispatchQueue::main()->async([weak] {
                if (auto screen = weak.lock()) screen->fetchData();
            });
        });
    keyboardWillShowObserver_ = center.addObserver(ui::Keyboard::kWillShowNotification, fnd::Value(), nullptr,
                                                   [weak](const fnd::Notification& note) {
                                                       if (auto s = weak.lock()) s->keyboardWillChange(note.userInfo, true);
                                                   });
    keyboardWillHideObserver_ = center.addObserver(ui::Keyboard::kWillHideNotification, fnd::Value(), nullptr,
                                                   [weak](const fnd::Notification& note) {
                                                       if (auto s = weak.lock()) s->keyboardWillChange(note.userInfo, false);
                                                   });
}

void TQKOrigDiscussionViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (!composeBarView_) return;
    fnd::Rect frame = composeBarView_->frame();
    // The interface was built for a height of 1024, so the bar's origin is taken again from the
    // real height of the view. Its x, width and height stay as they were.
    frame.origin.y = view()->bounds().height() - QevComposeBarViewInitialHeight;
    composeBarView_->setFrame(frame);
    composeBarView_->setAutoresizingMask(ui::FlexibleHeight);
}

// Moves the compose bar along with the keyboard, using the keyboard's own duration and curve. If
// the notice lacks the end frame, the duration or the curve, the layout stays untouched.
void TQKOrigDiscussionViewController::keyboardWillChange(const fnd::Value& userInfo, bool showing) {
    const auto frame = fnd::unboxRect(userInfo[ui::Keyboard::kFrameEndKey]);
    const fnd::Value duration = userInfo[ui::Keyboard::kAnimationDurationKey];
    const fnd::Value curve = userInfo[ui::Keyboard::kAnimationCurveKey];
    if (!frame || !duration.isNumber() || !curve.isNumber() || !barBottom_) return;
    // The constant changes before the animation starts and the frames change inside its block, so
    // the move itself is what gets animated.
    barBottom_->setConstant(showing ? frame->height() : 0);
    auto weak = weakSelf();
    // The curve number is shifted into the bits where UIKit's animation options keep the curve: a
    // curve of 7 becomes 7 << 16 = 458752. Passed unshifted, it would be read as other option
    // flags.
    ui::Animator::animate(duration.doubleValue(), 0, static_cast<unsigned>(curve.integerValue()) << 16, [weak] {
        if (auto screen = weak.lock()) screen->layoutComposeBar();
    });
}

void TQKOrigDiscussionViewController::composeBarViewWillChangeFromFrame(QevComposeBarView&, const fnd::Rect&,
                                                                       const fnd::Rect& to, double duration,
                                                                       int animationCurve) {
    if (!barHeight_) return;
    // Keeps the announced height in the constraint, so that a later keyboard change, which also
    // goes through layoutComposeBar, still uses the grown or shrunken bar.
    barHeight_->setConstant(to.height());
    auto weak = weakSelf();
    ui::Animator::animate(duration, 0, static_cast<unsigned>(animationCurve) << 16, [weak] {
        if (auto screen = weak.lock()) screen->layoutComposeBar();
    });
}

// Works out both frames from the two stored constants, so keyboard and bar height changes can come
// in either order. In a view 1024 high, with a bar of 50 and a keyboard of 264, the bar starts at
// 1024 - 50 - 264 = 710, and a table starting at 0 becomes 710 high.
void TQKOrigDiscussionViewController::layoutComposeBar() {
    if (!composeBarView_ || !isViewLoaded() || !barBottom_ || !barHeight_) return;
    const fnd::Rect bounds = view()->bounds();
    fnd::Rect bar = composeBarView_->frame();
    bar.size.height = barHeight_->constant();
    bar.origin.y = bounds.height() - bar.size.height - barBottom_->constant();
    composeBarView_->setFrame(bar);
    if (tableView_) {
        fnd::Rect table = tableView_->frame();
        // When keyboard and bar leave no room the difference turns negative; the table then gets
        // height 0.
        table.size.height = std::max(0.0, bar.origin.y - table.origin.y);
        tableView_->setFrame(table);
    }
    view()->layoutIfNeeded();
}

// Starts a new query and returns before its results are there; without a detailFormAction_ there
// is no relation to follow and nothing happens. Call it on the main thread, as it reads members
// and counts fetchGeneration_ up without a lock.
void TQKOrigDiscussionViewController::fetchData() {
    if (!detailFormAction_) return;
    const std::string relation = origScreenText(detailFormAction_, "relation");
    // The clauses go into a fresh filter into which queryFilter_ is merged, so they do not pile up
    // in queryFilter_ from one fetch to the next.
    auto filter = TQMQueryFilter::queryFilter();
    if (queryFilter_) filter->mergeWith(queryFilter_);
    // Keeps a message just deleted out of the list even if the store still returns it. The pointer
    // is cleared at once, so the clause applies to this one fetch.
    if (deletedDiscussion_) {
        const std::string deletedId = deletedDiscussion_->header() ? deletedDiscussion_->header()->id() : std::string();
        filter->addClauseWithFilters({TQMFilter::initWithField("h_id", fnd::Value(deletedId), kOrigScreenNotEquals)});
        deletedDiscussion_.reset();
    }
    auto weak = weakSelf();
    const ItemPtr parent = parentItem_;
    auto store = TQMDataManager::installedOrSharedInstance();
    // Fetches overlap (a change notice and a send or delete each start one);
    // only the latest one's results are shown.
    const std::uint64_t generation = ++fetchGeneration_;
    // The block works on its captured values and does not read the screen's members, which belong
    // to the main thread. The filter is shared with it, so the main thread must leave the filter
    // alone after this call.
    store->executeAsynch([weak, relation, parent, filter, store, generation] {
        // The dimension is looked up inside the block, so its clause can be added no earlier than
        // here, and it has to be added before the query runs.
        auto dimension = TQMDimension::dimensionForPath(kChatTypePath);
        filter->addClauseWithFilters(
            {TQMFilter::initWithField("discussionType", fnd::Value(dimension), kOrigScreenEquals)});
        std::shared_ptr<results::TQMSearchResults> fetched = results::TQMDataManagerRDS::itemsFromRDSWithRelationNamed(
            store, relation, parent, filter, std::string("h_processedAt"), false, false);
        auto user = store->getUser();
        // The number taken at the start is compared with the current one. If fetch 4 ends after
        // fetch 5 has started, it finds 5 and drops its results; fetch 5 finds its own number and
        // is shown.
        fnd::DispatchQueue::main()->async([weak, fetched, user, dimension, generation] {
            auto screen = weak.lock();
            if (!screen || generation != screen->fetchGeneration_) return;
            // The replaced set may still report pages on their way; they
            // are not this list's.
            if (screen->results_) screen->results_->setDelegate(nullptr);
            // The delegate is what lets the set report further rows and errors to this screen. A
            // null set is accepted too: results_ becomes null and the table has no rows.
            if (fetched) fetched->setDelegate(std::static_pointer_cast<results::TQMSearchResultsDelegate>(screen));
            screen->results_ = fetched;
            screen->notReadNotice_.hide();
            screen->user_ = user;
            screen->chatTypeDimension_ = dimension;
            // Collapses the open message and reloads the table. It comes after results_ and user_
            // are replaced because the row callbacks read both.
            screen->setExpandedDiscussion(nullptr);
            screen->refresh();
        });
    });
}

// Reloads the rows and, from kScrollRowCount messages on, jumps to the newest end of the table.
// The reload comes first so that the section and row counts asked for next belong to the current
// set.
void TQKOrigDiscussionViewController::refresh() {
    if (!tableView_) return;
    tableView_->reloadData();
    if (!results_ || results_->count() < kScrollRowCount) return;
    const int lastSection = tableView_->numberOfSections() - 1;
    // An empty table gives -1 here, and an empty section gives -1 for lastRow. Both must stop
    // before the casts below, where -1 would become a huge unsigned index.
    if (lastSection < 0) return;
    const int lastRow = tableView_->numberOfRows(lastSection) - 1;
    if (lastRow < 0) return;
    tableView_->scrollToRow(fnd::IndexPath::forRow(static_cast<std::uint64_t>(lastRow), static_cast<std::uint64_t>(lastSection)), ui::TableViewScrollPosition::Bottom, false);
}

void TQKOrigDiscussionViewController::searchResultsDidAddNewRows(results::TQMSearchResults& reporting) {
    auto weak = weakSelf();
    // The set arrives as a plain reference, which may be gone by the time the main queue runs the
    // block. A weak pointer detects that without prolonging the set's life.
    std::weak_ptr<results::TQMSearchResults> reporter = reporting.weak_from_this();
    fnd::DispatchQueue::main()->async([weak, reporter] {
        auto screen = weak.lock();
        auto set = reporter.lock();
        // A replaced set's late report would scroll the current list.
        if (screen && set && set == screen->results_) screen->refresh();
    });
}

void TQKOrigDiscussionViewController::handleFetchErrorFromResults(results::TQMSearchResults& failing,
                                                                  const fnd::Error& error) {
    auto weak = weakSelf();
    std::weak_ptr<results::TQMSearchResults> reporter = failing.weak_from_this();
    // The text is copied now because the error reference is not guaranteed to outlive this call,
    // while the block runs later.
    const std::string description = error.localizedDescription();
    fnd::DispatchQueue::main()->async([weak, reporter, description] {
        auto screen = weak.lock();
        auto set = reporter.lock();
        // A replaced set's failure is not this list's.
        if (!screen || !set || set != screen->results_ || !screen->isViewLoaded()) return;
        TQLogWithFlag(kTQCLogFlagError, "The messages could not be read: %@", description);
        screen->notReadNotice_.show(screen->view(), 0);
    });
}

// At most one message is open at a time, and null closes it. The table is reloaded because opening
// or closing changes row heights as well as cells.
void TQKOrigDiscussionViewController::setExpandedDiscussion(ItemPtr message) {
    expandedDiscussion_ = std::move(message);
    if (tableView_) tableView_->reloadData();
}

// Compares with isEqual and not by address, as the row's object need not be the one that was
// tapped. A null on either side counts as not expanded.
bool TQKOrigDiscussionViewController::isExpanded(const ItemPtr& message) const {
    return expandedDiscussion_ && message && expandedDiscussion_->isEqual(*message);
}

void TQKOrigDiscussionViewController::send() {
    if (!composeBarView_) return;
    auto store = TQMDataManager::installedOrSharedInstance();
    auto message = store->itemInstanceForTypeName("Discussion");
    if (!message) return;
    // The text is copied before the save starts, since composeBarViewDidPressButton empties the
    // bar as soon as this method returns.
    const std::string text = composeBarView_->text();
    const fnd::Value userId = user_ ? user_->valueForKey("userId") : fnd::Value();
    if (userId.isString()) message->setValueForKey("userId", userId);
    message->setValueForKey("message", fnd::Value(text));
    if (parentItem_) {
        const std::string itemType = parentItem_->itemSchema() ? parentItem_->itemSchema()->inhereitedType() : "";
        message->setValueForKey("itemType", fnd::Value(itemType));
        message->setValueForKey("itemId", fnd::Value(parentItem_->header()->clientId()));
        // Before the first fetch has ended the dimension is made from its path.
        auto dimension = chatTypeDimension_ ? chatTypeDimension_ : std::make_shared<TQMDimension>(kChatTypePath);
        message->setValueForKey("discussionType", fnd::Value(dimension));
        message->setValueForKey("discussionId", fnd::Value(TQMItem::generateId()));
    }
    auto weak = weakSelf();
    store->transactCreateOrUpdateWithItem(message, [weak, text](bool saved) {
        if (!saved) TQLog("The message could not be saved; its text goes back to the compose bar.");
        fnd::DispatchQueue::main()->async([weak, text, saved] {
            auto screen = weak.lock();
            // A failed message returns to the bar only while the bar is empty, so anything the
            // user has typed since is not overwritten.
            if (!saved && screen && screen->composeBarView_ && screen->composeBarView_->text().empty())
                screen->composeBarView_->setText(text);
        });
        // The refetch is scheduled after a failed save as well as after a good one. It waits
        // kRefetchDelay and is a separate step from the change notice, whose fetch may overlap
        // with it.
        fnd::DispatchQueue::main()->after(kRefetchDelay, [weak] {
            if (auto screen = weak.lock()) screen->fetchData();
        });
    });
}

// The order matters: send has to read the text before it is cleared. Even a save that fails at
// once queues its restore on the main queue, so the restore runs after this clearing and finds the
// bar empty.
void TQKOrigDiscussionViewController::composeBarViewDidPressButton(QevComposeBarView& bar) {
    send();
    bar.setText("");
}

// Asks the store once for each sender found, so scrolling does not repeat the lookup for every
// cell. A missing user is not cached and is looked up again the next time; viewDidLoad empties the
// cache.
TQKOrigDiscussionViewController::ItemPtr TQKOrigDiscussionViewController::userItemForUserId(const std::string& userId) {
    if (auto found = userCache_.find(userId); found != userCache_.end()) return found->second;
    auto user = TQMDataManager::installedOrSharedInstance()->itemOfType("User", userId);
    if (user) userCache_[userId] = user;
    return user;
}

TQKOrigDiscussionViewController::ItemPtr TQKOrigDiscussionViewController::discussionItemForIndexPath(
    const fnd::IndexPath& path) {
    return results_ ? results_->objectForRowAtIndexPath(path) : nullptr;
}

bool TQKOrigDiscussionViewController::shouldShowDateForDiscussionAtIndexPath(const fnd::IndexPath& path) {
    // The first row of a section has no message before it to compare with. Returning here also
    // keeps row() - 1 from being formed for row 0.
    if (path.row() == 0) return true;
    return DiscussionDateLine::showsDate(discussionItemForIndexPath(path),
                                         discussionItemForIndexPath(fnd::IndexPath::forRow(path.row() - 1, path.section())));
}

// True for the current user's own recent messages. Without a known time or a loaded user the
// answer is no, so nothing can be edited before the first fetch has delivered user_.
bool TQKOrigDiscussionViewController::canEditMessage(const ItemPtr& message) const {
    const auto processedAt = DiscussionDateLine::processedAt(message);
    if (!processedAt || !user_) return false;
    // The absolute value treats a time ahead of this device's clock like one in the past. A
    // difference of exactly kEditableSeconds still counts as editable.
    if (std::fabs(*processedAt - fnd::Date::now().timeIntervalSince1970()) > kEditableSeconds) return false;
    const fnd::Value sender = message->valueForKey("userId");
    const fnd::Value own = user_->valueForKey("userId");
    // Both ids must be strings before they are compared, so two missing ids do not pass as the
    // same user.
    return sender.isString() && own.isString() && sender.string() == own.string();
}

void TQKOrigDiscussionViewController::deleteMessage(const ItemPtr& message) {
    if (!message) return;
    auto weak = weakSelf();
    // The block holds the message itself, not a weak pointer, because fetchData needs its id after
    // the delete has finished.
    TQMDataManager::installedOrSharedInstance()->transactDeleteWithItem(message, [weak, message](bool deleted) {
        if (!deleted) return;
        fnd::DispatchQueue::main()->async([weak, message] {
            auto screen = weak.lock();
            if (!screen) return;
            // Must be set before fetchData, which turns it into the excluding clause and clears
            // it. Both happen in one main queue block, so no other fetch can use it up in between.
            screen->deletedDiscussion_ = message;
            screen->fetchData();
        });
    });
}

// One answer serves the table's delegate and its data source; the data
// source flag (can edit a row) shares its bit with the delegate's will-select,
// whose default keeps every selection.
std::uint64_t TQKOrigDiscussionViewController::implements() const {
    return HeightForRow | DidSelectRow | EditActionsForRow | ShouldShowMenu | CanPerformAction | PerformAction |
           ui::TableViewDataSource::CanEditRow;
}

int TQKOrigDiscussionViewController::numberOfRows(ui::TableView&, int section) {
    if (!results_) return 0;
    const auto rows = results_->numberOfRowsInSection(section);
    // A set may count one row in its first section and have no item for it; the table then shows
    // no row instead of a blank bubble.
    if (section == 0 && rows == 1 && !results_->objectForRowAtIndexPath(fnd::IndexPath::forRow(0, 0))) return 0;
    return static_cast<int>(rows);
}

std::shared_ptr<ui::TableViewCell> TQKOrigDiscussionViewController::cellForRow(ui::TableView& table,
                                                                               const fnd::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<TQKOrigDiscussionMessageTableViewCell>(table.dequeue(kCellReuseIdentifier, path));
    if (!cell) return nullptr;
    // setCurrentUser just stores the user and lays nothing out. It comes first so that the cell
    // can tell own messages from others when the message is set.
    cell->setCurrentUser(user_);
    auto message = discussionItemForIndexPath(path);
    if (!message) return cell;
    // The expanded and date flags must be worked out as in heightForRow; if they differed, the
    // row's height would not match its content.
    cell->setDiscussion(message, isExpanded(message), shouldShowDateForDiscussionAtIndexPath(path));
    cell->setOtherUserItem(userItemForUserId(origScreenText(message, "userId")));
    return cell;
}

double TQKOrigDiscussionViewController::heightForRow(ui::TableView&, const fnd::IndexPath& path) {
    auto message = discussionItemForIndexPath(path);
    // For a text 40 high with the date line shown, the cell's chrome of 60 makes a row of 100.
    // Without the date line the row is lower, so the date rule is asked here as well.
    return TQKOrigDiscussionMessageTableViewCell::cellHeightToFitMessage(message, isExpanded(message),
                                                                         shouldShowDateForDiscussionAtIndexPath(path));
}

void TQKOrigDiscussionViewController::didSelectRow(ui::TableView& table, const fnd::IndexPath& path) {
    table.deselectRow(path, false);
    auto message = discussionItemForIndexPath(path);
    // A tap on the open message closes it, and a tap on another moves the expansion there. A row
    // without a message closes whatever is open.
    setExpandedDiscussion(isExpanded(message) ? nullptr : message);
}

bool TQKOrigDiscussionViewController::canEditRow(ui::TableView&, const fnd::IndexPath& path) {
    return canEditMessage(discussionItemForIndexPath(path));
}

std::vector<ui::TableRowAction> TQKOrigDiscussionViewController::editActionsForRow(ui::TableView& table,
                                                                                   const fnd::IndexPath& path) {
    // A row that cannot be edited offers nothing to a swipe.
    if (!canEditRow(table, path)) return {};
    auto weak = weakSelf();
    ui::TableRowAction remove;
    remove.title = "Delete";
    // The message is looked up when the button is pressed, from the path the table hands over. If
    // there is none at that path, deleteMessage ignores the null.
    remove.handler = [weak](const fnd::IndexPath& row) {
        auto screen = weak.lock();
        if (screen) screen->deleteMessage(screen->discussionItemForIndexPath(row));
    };
    ui::TableRowAction edit;
    edit.title = "Edit";
    // A light grey. The division is written with doubles because 2 / 3 in integers would be 0,
    // which is black.
    edit.backgroundColor = gfx::Color::white(2.0 / 3.0);
    edit.handler = [](const fnd::IndexPath&) {
        ui::Alert::alertView("Not Yet Implemented", "Editing Coming soon", std::string("OK"), {})->show();
    };
    return {remove, edit};
}

bool TQKOrigDiscussionViewController::canPerformAction(ui::TableView&, const std::string& action,
                                                       const fnd::IndexPath&) {
    // "copy:" is the UIKit selector name of the standard Copy command, colon included; answering
    // false to the rest keeps the row's menu to that one entry.
    return action == "copy:";
}

void TQKOrigDiscussionViewController::performAction(ui::TableView&, const std::string& action,
                                                    const fnd::IndexPath& path) {
    if (action != "copy:") return;
    // Copies the whole message text, even when the row shows it collapsed.
    if (auto pasteboard = dev::Pasteboard::general())
        pasteboard->setString(origScreenText(discussionItemForIndexPath(path), "message"));
}

}  // namespace tq
