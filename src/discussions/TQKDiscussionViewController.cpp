/*
 * Shows the messages of one discussion in a table above a compose bar, and finds or creates that
 * discussion for the item it was opened with. Loading the view starts an asynchronous store
 * look-up; its results return to the main thread, which fills in the discussion, the right
 * drawer's form and the message model. The model's callbacks then reload the table, while sending
 * builds a message, clears the bar and saves. The discussion held by the screen is the state most
 * steps share, so it has to be set before the title, the message filter or a new message is worked
 * out.
 */
#include "discussions/TQKDiscussionViewController.h"

#include <algorithm>
#include <cmath>

#include "core/TQCLog.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "discussions/QevComposeBarView.h"
#include "discussions/SuggestionsViewController.h"
#include "forms/FormSupport.h"
#include "forms/formview/TQKFormViewController.h"
#include "forms/views/DetailFormViewController.h"
#include "foundation/DispatchQueue.h"
#include "navigation/TQKNavigationViewController.h"
#include "results/TQKFilteredItemModel.h"
#include "statements/TQMFilter.h"
#include "statements/TQMStatementEvaluator.h"
#include "store/TQMDataManager.h"
#include "store/model/TQKItemReporter.h"
#include "ui/Animator.h"
#include "ui/Autoresizing.h"
#include "ui/Device.h"
#include "ui/Keyboard.h"
#include "ui/Label.h"
#include "ui/LayoutConstraint.h"
#include "ui/TableViewCell.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "uikit/AlertTQKExtensions.h"
#include "zelmore/SequenceManager.h"

namespace tq {

namespace {

// A message belongs to a discussion when its "discussions" list holds the id
// itself: a like match would also take ids that contain it ("d2" in "d22"),
// and SQL's like ignores case besides.
constexpr unsigned kMessageInDiscussionComparison = 8;

// A value that is not a list gives an empty result, and elements that are not strings are skipped,
// so callers need no checks of their own.
std::vector<std::string> stringsOfList(const fnd::Value& value) {
    std::vector<std::string> strings;
    if (!value.isArray()) return strings;
    for (const auto& element : value.array()) {
        if (element.isString()) strings.push_back(element.string());
    }
    return strings;
}

// The text split at every ":" and every "!", empty parts kept.
std::vector<std::string> targetParts(const std::string& text) {
    // The list starts with one empty part, so "Task:42" gives "Task" and "42", "Task" gives one
    // part, and an empty text gives one empty part rather than none.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == ':' || c == '!') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// Any device that is not a phone has the shell's drawers.
bool discussionScreenOnTablet() {
    return ui::Device::current().idiom() != ui::Idiom::Phone;
}

}  // namespace

// Only stores the item. The discussion is looked up in viewDidLoad, so building a screen costs no
// store access.
TQKDiscussionViewController::TQKDiscussionViewController(ItemPtr item)
    : ui::ViewController(kInterfaceName, TQMDataManager::TPKBundle()), initItem_(std::move(item)) {}

// The screen must be owned by a shared pointer, because viewDidLoad, fetchData, send and others
// call shared_from_this.
std::shared_ptr<TQKDiscussionViewController> TQKDiscussionViewController::initWithItem(ItemPtr item) {
    return std::make_shared<TQKDiscussionViewController>(std::move(item));
}

// The observers hold the screen weakly and so do not keep it alive, but their registrations would
// stay in the notification center if they were not removed here. The model is null when the screen
// goes before fetchData has made one.
TQKDiscussionViewController::~TQKDiscussionViewController() {
    if (model_) model_->destroy();
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.removeObserver(keyboardWillShowObserver_);
    center.removeObserver(keyboardWillBeHiddenObserver_);
}

// Moves the bar along with the keyboard, using the duration and curve the notification carries, so
// that both travel together.
void TQKDiscussionViewController::keyboardWillChange(const fnd::Value& userInfo, bool showing) {
    const auto frame = fnd::unboxRect(userInfo[ui::Keyboard::kFrameEndKey]);
    const fnd::Value duration = userInfo[ui::Keyboard::kAnimationDurationKey];
    const fnd::Value curve = userInfo[ui::Keyboard::kAnimationCurveKey];
    // With the frame, duration or curve missing, the old offset and layout stay as they are.
    if (!frame || !duration.isNumber() || !curve.isNumber()) return;
    // The keyboard's full height becomes the gap below the bar, for instance 300 for a keyboard
    // 300 points high, and 0 again once it hides.
    composeBarBottomOffset_ = showing ? frame->height() : 0;
    std::weak_ptr<TQKDiscussionViewController> weak =
        std::static_pointer_cast<TQKDiscussionViewController>(shared_from_this());
    // UIKit's animation options keep the curve in the bits from 16 upward, so the curve number
    // from the notification is shifted there: curve 2 becomes 131072.
    ui::Animator::animate(duration.doubleValue(), 0, static_cast<unsigned>(curve.integerValue()) << 16,
                          [weak] {
                              if (auto screen = weak.lock()) screen->layoutComposeBar();
                          });
}

// Places bar and table by hand from the stored constraint constants and the keyboard offset. In a
// view 1024 high with a bar of 44 and a keyboard of 300, the bar starts at 680 and a table
// starting at 0 becomes 680 high. Whoever changes one of those values has to call this for it to
// show.
void TQKDiscussionViewController::layoutComposeBar() {
    if (!composerBarView_ || !isViewLoaded()) return;
    const fnd::Rect bounds = view()->bounds();
    fnd::Rect bar = composerBarView_->frame();
    if (composerBarHeightConstraint_) bar.size.height = composerBarHeightConstraint_->constant();
    bar.origin.y = bounds.height() - bar.height() - composeBarBottomOffset_;
    // The trailing constant is the free space on the right: with a view 768 wide, a constant of
    // 256 and a bar starting at 0, the bar becomes 512 wide. The lower limit of 0 keeps a wide gap
    // from giving a negative width.
    if (composeBarTrailingConstraint_)
        bar.size.width =
            std::max(0.0, bounds.width() - composeBarTrailingConstraint_->constant() - bar.origin.x);
    composerBarView_->setFrame(bar);
    if (tableView_) {
        fnd::Rect table = tableView_->frame();
        // The table ends where the bar begins, so the last rows are not hidden behind the bar.
        // This needs the bar's new position, hence the order.
        table.size.height = std::max(0.0, bar.origin.y - table.origin.y);
        if (tableViewTrailingConstraint_)
            table.size.width =
                std::max(0.0, bounds.width() - tableViewTrailingConstraint_->constant() - table.origin.x);
        tableView_->setFrame(table);
    }
    view()->layoutIfNeeded();
}

// Registers a builder for the view under the name the constructor passes on. The builder hands the
// table, bar and constraints to the screen, and the other methods check these for null because
// they exist only once it has run.
void TQKDiscussionViewController::registerInterface() {
    auto& registry = ui::InterfaceRegistry::shared();
    const auto bundle = TQMDataManager::TPKBundle();
    // A name that is already registered keeps its builder, so repeated calls change nothing.
    if (registry.contains(bundle, kInterfaceName)) return;
    registry.add(bundle, kInterfaceName, [](ui::Responder* owner) -> std::shared_ptr<ui::View> {
        constexpr double kWidth = 768, kHeight = 1024, kBarHeight = 44;
        auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, kWidth, kHeight));
        root->setBackgroundColor(gfx::Color::white(1));
        auto table = std::make_shared<ui::TableView>(fnd::Rect(0, 0, kWidth, kHeight - kBarHeight));
        table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(table);
        // The bar takes the lowest 44 points, from 980 to 1024, directly below the table. Its
        // flexible top margin keeps it at the bottom when the root grows, while the table takes up
        // the extra height.
        auto bar = QevComposeBarView::make(fnd::Rect(0, kHeight - kBarHeight, kWidth, kBarHeight));
        bar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
        root->addSubview(bar);
        // An owner of another class still gets the views, but nothing is wired to it.
        if (auto* screen = dynamic_cast<TQKDiscussionViewController*>(owner)) {
            screen->setTableView(table);
            screen->setComposerBarView(bar);
            // The constants serve as stored numbers that layoutComposeBar reads. The height starts
            // at the bar's own 44 points so that the first layout leaves its size alone.
            screen->composerBarHeightConstraint_ =
                std::make_shared<ui::LayoutConstraint>(bar.get(), ui::LayoutAttribute::Height, kBarHeight);
            // The trailing gaps of table and bar, which a right drawer widens.
            screen->tableViewTrailingConstraint_ =
                std::make_shared<ui::LayoutConstraint>(table.get(), ui::LayoutAttribute::Trailing, 0);
            screen->composeBarTrailingConstraint_ =
                std::make_shared<ui::LayoutConstraint>(bar.get(), ui::LayoutAttribute::Trailing, 0);
        }
        return root;
    });
}

// Without a discussion, or with a type that is not an enumeration, the answer is false, so the bar
// is open for writing in those cases.
bool TQKDiscussionViewController::isTagDiscussion() const {
    if (!discussion_) return false;
    const fnd::Value type = discussion_->valueForKey("discussionType");
    if (auto enumeration = type.objectAs<TQMEnumeration>()) return enumeration->element() == "TagDiscussion";
    return false;
}

// Switches the bar and its placeholder together, so that a closed bar shows the tag text instead
// of inviting a message.
void TQKDiscussionViewController::replyEnabled(bool enabled) {
    if (!composerBarView_) return;
    composerBarView_->setEnabled(enabled);
    composerBarView_->setPlaceholder(enabled ? kMessagePlaceholder : kTagPlaceholder);
}

// Wires the views first and then starts the load, whose main-thread block completes the set-up.
// Until that block has run there is no discussion and no model: the table is empty and send
// returns without saving.
void TQKDiscussionViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto self = std::static_pointer_cast<TQKDiscussionViewController>(shared_from_this());
    if (composerBarView_) {
        // The panel sits on the bar, inset by 100 points on each side, closed.
        auto installed = SuggestionsViewController::suggestionsViewController(*this, *composerBarView_);
        installed.leftConstraint->setConstant(100);
        installed.rightConstraint->setConstant(-100);
        installed.heightConstraint->setConstant(0);
        installed.viewController->setDelegate(self);
        suggestionViewController_ = installed.viewController;
        suggestionViewLeftConstraint_ = installed.leftConstraint;
        suggestionViewRightConstraint_ = installed.rightConstraint;
    }
    view()->layoutIfNeeded();
    prepareRightDrawer();
    if (tableView_) {
        tableView_->registerCell(kCellReuseIdentifier, [] {
            return std::static_pointer_cast<ui::TableViewCell>(
                TQKDiscussionMessageTableViewCell::fromInterface());
        });
        tableView_->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
        tableView_->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
    }
    if (composerBarView_) {
        composerBarView_->setPlaceholder(kMessagePlaceholder);
        composerBarView_->setDelegate(self);
    }
    auto& center = fnd::NotificationCenter::defaultCenter();
    // The observers and the load below capture the screen weakly. A strong capture would let the
    // notification center keep a closed screen alive, and its destructor, which removes the
    // observers, would not run.
    std::weak_ptr<TQKDiscussionViewController> observer = self;
    keyboardWillShowObserver_ = center.addObserver(ui::Keyboard::kWillShowNotification, fnd::Value(), nullptr,
                                                   [observer](const fnd::Notification& note) {
                                                       if (auto s = observer.lock())
                                                           s->keyboardWillChange(note.userInfo, true);
                                                   });
    keyboardWillBeHiddenObserver_ = center.addObserver(ui::Keyboard::kWillHideNotification, fnd::Value(),
                                                       nullptr, [observer](const fnd::Notification& note) {
                                                           if (auto s = observer.lock())
                                                               s->keyboardWillChange(note.userInfo, false);
                                                       });
    // Without a user name user_ stays empty, and fillNewMessage then writes no author.
    if (auto sync = SyncServices::shared()) {
        if (auto name = sync->zelmoreUserName()) user_ = userItemForUserId(*name);
    }
    std::weak_ptr<TQKDiscussionViewController> weak = self;
    const ItemPtr item = initItem_;
    auto store = TQMDataManager::installedOrSharedInstance();
    // The look-ups may read much and may even save a new discussion, so they run in the store's
    // asynchronous block. Views are touched only in the main-queue block that follows.
    store->executeAsynch([weak, item] {
        auto screen = weak.lock();
        if (!screen) return;
        auto configs = loadDiscussionConfigs();
        auto detailFormConfig =
            TQMDataManager::installedOrSharedInstance()->itemOfType(kDetailFormType, kDetailFormId);
        // The display rule reads the configurations just loaded.
        screen->discussionConfigs_ = configs;
        bool createFailed = false;
        auto discussion = screen->findItemDiscussionForItem(item, &createFailed);
        // Closed during the load, the screen may have no other owner left:
        // it is let go on the main thread, ahead of the block below, so it is
        // destroyed there and the block finds it gone.
        fnd::DispatchQueue::main()->async([held = std::move(screen)]() mutable { held.reset(); });
        fnd::DispatchQueue::main()->async([weak, configs, detailFormConfig, discussion, createFailed] {
            auto screen = weak.lock();
            if (!screen) return;
            // The flag covers both a failed look-up and a failed save of the discussion. The rest
            // of the block still runs, with no discussion, so the list stays empty.
            if (createFailed)
                AlertTQKExtensions::alertViewWithCompletionBlock("Error", "The discussion could not be saved.", {},
                                                                 "Ok", {})
                    ->show();
            screen->discussionConfigs_ = configs;
            screen->detailFormConfig_ = detailFormConfig;
            // Has to come before replyEnabled, updateDetailForm and fetchData below, which read
            // the discussion for its type, topic and id.
            screen->discussion_ = discussion;
            if (auto panel = screen->suggestionViewController_) {
                panel->setDiscussionConfigs(configs);
                if (discussion) {
                    const fnd::Value discussionId = discussion->valueForKey("discussionId");
                    if (discussionId.isString()) panel->setDiscussionId(discussionId.string());
                }
            }
            screen->replyEnabled(!screen->isTagDiscussion());
            screen->updateDetailForm();
            screen->loaded_ = true;
            screen->fetchData();
        });
    });
}

// Tells whether the screen sits in the shared navigation controller, whose right drawer it would
// then use. It first searches the chain of parents, then asks a direct parent that is a named
// container.
bool TQKDiscussionViewController::isInNavigationShell() const {
    ui::ViewController* container = parent();
    if (!container) return false;
    for (ui::ViewController* ancestor = container; ancestor; ancestor = ancestor->parent()) {
        // The nearest navigation controller above decides: if it is not the shared one, the answer
        // is false and the search goes no further.
        if (dynamic_cast<TQKNavigationViewController*>(ancestor))
            return ancestor == TQKNavigationViewController::sharedInstance().get();
    }
    if (auto* named = dynamic_cast<NavigationViewControllerContainer*>(container))
        return named->childViewController(*TQKNavigationViewController::sharedInstance()) != nullptr;
    return false;
}

// Called from viewDidLoad, so the drawer's mode is set before the load ends and updateDetailForm
// puts the form into it. Phones, and screens outside the shell, leave the drawer alone.
void TQKDiscussionViewController::prepareRightDrawer() {
    if (!discussionScreenOnTablet() || !isInNavigationShell()) return;
    TQKNavigationViewController::sharedInstance()->setModeForRightDrawer(TQKDrawerMode::OneThird, false,
                                                                         true);
}

void TQKDiscussionViewController::updateDetailForm() {
    // A screen that has left the shell before its load ended shows nothing
    // in the drawer of the screen now on top.
    if (!discussionScreenOnTablet() || !detailFormConfig_ || !isInNavigationShell()) return;
    // Form and container are made once and used again on later calls, which only give them new
    // content.
    if (!detailForm_)
        detailForm_ = std::make_shared<TQKFormViewController>(TQKFormViewController::kInterfaceName,
                                                              TQMDataManager::TPKBundle());
    if (!detailFormContainer_) detailFormContainer_ = std::make_shared<DetailFormViewController>();
    // The discussion may be null here, when none was found or made. The form is still shown, and
    // the title is then left unset.
    detailForm_->setItem(discussion_);
    detailForm_->setForm(detailFormConfig_);
    detailForm_->setExecuteCreateOptions(false);
    detailForm_->setAutoEdit(false);
    detailForm_->setDrawerMode(static_cast<int>(TQKDrawerMode::OneThird));
    detailFormContainer_->setContentViewController(detailForm_);
    // The title goes in first: once the container's view has loaded, only
    // a reload puts a title into its header.
    if (discussion_) {
        const fnd::Value topic = discussion_->valueForKey("topic");
        if (topic.isString()) detailFormContainer_->setTitle(topic.string());
    }
    detailFormContainer_->reloadData();
    TQKNavigationViewController::sharedInstance()->showViewControllerInRightDrawer(
        detailFormContainer_, false, TQKDrawerMode::OneThird);
}

void TQKDiscussionViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The first appearance can come before the load has made a model, hence the check. Later
    // appearances switch on again what viewDidDisappear switched off.
    if (model_) model_->setEnabled(true);
}

void TQKDiscussionViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    if (model_) model_->setEnabled(false);
}

// Sets the breadcrumb and builds a new model for the discussion's messages. The breadcrumb comes
// first, so it is set even when there is no discussion to list.
void TQKDiscussionViewController::fetchData() {
    if (parent()) TQKNavigationViewController::sharedInstance()->setBreadCrumbLabel(label(), *parent());
    auto function = messageFunction();
    if (!function || !discussion_) return;
    const fnd::Value discussionId = discussion_->valueForKey("discussionId");
    if (!discussionId.isString()) return;
    auto self = std::static_pointer_cast<TQKDiscussionViewController>(shared_from_this());
    if (model_) {
        // A load of the model replaced is not this list's.
        model_->setDelegate({});
        model_->destroy();
    }
    // The function supplies the query and the filter narrows it to this discussion. The screen is
    // passed weakly as delegate, so model and screen do not keep each other alive.
    model_ = results::TQKFilteredItemModel::create(
        function, messageFilterForDiscussionId(discussionId.string()), false,
        std::weak_ptr<results::TQKFilteredItemModelDelegate>(self));
    // Shows the new model's rows at once, in place of those of the model just destroyed. Later
    // changes arrive through the delegate methods.
    if (tableView_) tableView_->reloadData();
}

// Turns the bar's text into a message and saves it. The bar is cleared at once for the next
// message, and the text is put back if the look-up or the save fails.
void TQKDiscussionViewController::send() {
    if (!composerBarView_) return;
    composerBarView_->setButtonTitle("Send");
    // A reply opens the bar even in a tag discussion, so sending it closes the bar again there.
    replyEnabled(!isTagDiscussion());
    const std::string text = composerBarView_->text();
    if (text.empty()) return;
    auto store = TQMDataManager::installedOrSharedInstance();
    auto message = store->itemInstanceForTypeName("Message");
    // Checked before the bar is cleared, so the text stays in place when there is nothing to send
    // it to. The same conditions make fillNewMessage succeed, which is why its result is not read
    // below.
    if (!message || !discussion_ || !discussion_->valueForKey("discussionId").isString()) return;
    std::string sent = text;
    if (suggestionViewController_) {
        // Submitting ends an open match, which may rewrite the bar's text.
        suggestionViewController_->updateSuggestions(text, true);
        sent = composerBarView_->text();
    }
    composerBarView_->setText("");
    fillNewMessage(message, sent, replyMessage_, user_);
    std::weak_ptr<TQKDiscussionViewController> weak =
        std::static_pointer_cast<TQKDiscussionViewController>(shared_from_this());
    // Sending changes no field of the discussion, so only the message is
    // written: the screen's copy of the discussion, read when it opened,
    // would replace a newer one the server sent since and be submitted over
    // the server's. It is written only when the store does not hold it (its
    // creation's save failed), so that the message never names a discussion
    // the server is not sent.
    // A failed look-up writes nothing: the text goes back to the bar.
    const auto stored = store->itemOfTypeOrFailure("Discussion", discussion_->valueForKey("discussionId").string());
    // The result has two levels: no value means the look-up failed, while a value holding null
    // means the store has no such discussion. The first stops here, the second adds the discussion
    // to the save.
    if (!stored) {
        TQLog("The discussion could not be read; the message is not saved and its text goes back to the compose bar.");
        composerBarView_->setText(sent);
        return;
    }
    fnd::Array items{fnd::Value(message)};
    // Message and discussion go into one call, so a discussion missing from the store is saved
    // along with the message that names it.
    if (!*stored) items.push_back(fnd::Value(discussion_));
    // The bar was cleared before the save ends; a failed save gives the text
    // back unless something new has been typed meanwhile.
    store->transactCreateOrUpdateWithItems(items, [weak, sent](bool saved) {
        if (saved) return;
        TQLog("The message could not be saved; its text goes back to the compose bar.");
        // The text goes back on the main queue, since the bar is a view. The check for an empty
        // bar is made there too, right before writing, so newer typing is not overwritten.
        fnd::DispatchQueue::main()->async([weak, sent] {
            auto screen = weak.lock();
            if (!screen || !screen->composerBarView_ || !screen->composerBarView_->text().empty()) return;
            screen->composerBarView_->setText(sent);
        });
    });
    // The reply ends without waiting for the save. Reloading lets cellForRow put the cells back
    // into reply mode, which it does only when no reply is open.
    if (replyMessage_) {
        replyMessage_.reset();
        if (tableView_) tableView_->reloadData();
    }
}

void TQKDiscussionViewController::composeBarViewWillChangeFromFrame(QevComposeBarView&, const fnd::Rect&,
                                                                    const fnd::Rect& to, double duration,
                                                                    int) {
    // The new height is stored before the animation starts, because layoutComposeBar takes the
    // bar's height from this constant rather than from its frame.
    if (composerBarHeightConstraint_) composerBarHeightConstraint_->setConstant(to.height());
    std::weak_ptr<TQKDiscussionViewController> weak =
        std::static_pointer_cast<TQKDiscussionViewController>(shared_from_this());
    ui::Animator::animate(duration, [weak] {
        if (auto screen = weak.lock()) screen->layoutComposeBar();
    });
}

// Passes false while the user is typing; send passes true to end an open match.
void TQKDiscussionViewController::didChangeText(const std::string& text) {
    if (suggestionViewController_) suggestionViewController_->updateSuggestions(text, false);
}

// Puts the text with the parsed token into the bar. This is why send reads the bar's text again
// after its call to updateSuggestions.
void TQKDiscussionViewController::didParseToken(const MessageToken&, const std::string& fullText) {
    if (composerBarView_) composerBarView_->setText(fullText);
}

// The whole table is reloaded for a single change, because a row's date depends on the message
// before it: a new row can change the date and height of the next one.
void TQKDiscussionViewController::didInsertItem(const ItemPtr&, std::int64_t) {
    if (tableView_) tableView_->reloadData();
}

void TQKDiscussionViewController::didRemoveItem(const ItemPtr&, std::int64_t) {
    if (tableView_) tableView_->reloadData();
}

void TQKDiscussionViewController::didUpdateItem(const ItemPtr&, std::int64_t) {
    if (tableView_) tableView_->reloadData();
}

// A successful load also takes away the notice that didFailToLoad may have put up.
void TQKDiscussionViewController::didUpdateData(const std::vector<ItemPtr>&) {
    notReadNotice_.hide();
    if (tableView_) tableView_->reloadData();
}

void TQKDiscussionViewController::didFailToLoad() {
    TQLogWithFlag(kTQCLogFlagError, "The messages of the discussion could not be read");
    // The notice needs a view to sit in, and asking for the view of a screen not yet loaded could
    // load it.
    if (isViewLoaded()) notReadNotice_.show(view(), 0);
}

int TQKDiscussionViewController::numberOfRows(ui::TableView&, int) {
    return model_ ? static_cast<int>(model_->count()) : 0;
}

// Fills a reused cell step by step and returns it as it stands when the model, message or author
// is missing, so a gap in the data leaves a plainer row rather than none.
std::shared_ptr<ui::TableViewCell> TQKDiscussionViewController::cellForRow(ui::TableView& table,
                                                                           const fnd::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<TQKDiscussionMessageTableViewCell>(
        table.dequeue(kCellReuseIdentifier, path));
    if (!cell) return nullptr;
    cell->setCurrentUser(user_);
    cell->setDelegate(std::static_pointer_cast<TQKDiscussionViewController>(shared_from_this()));
    if (!model_) return cell;
    auto message = model_->itemAtIndex(static_cast<std::int64_t>(path.row()));
    if (!message) return cell;
    TQKItemReporter::sharedInstance()->reportItem(message);
    const fnd::Value parentMessageId = message->valueForKey("parentMessageId");
    // A missing value and an explicit null both mean that the message answers no other.
    cell->setIsSubMessage(!parentMessageId.isNil() && !parentMessageId.isNull());
    // Resets reused cells once no reply is open. While one is open the mode is left alone, so that
    // a reload does not undo the cancel state of the cell being answered.
    if (!replyMessage_) cell->setReplyMode(CellReplyMode::reply);
    cell->setDiscussion(message, isExpanded(message), shouldShowDateForDiscussionAtIndexPath(path));
    const fnd::Value author = message->valueForKey("author");
    const fnd::Value createdBy =
        message->header() ? message->header()->valueForKey("createdBy") : fnd::Value();
    // The message's own author comes first and the header's creator second. With neither, the cell
    // is returned without another user's item.
    std::optional<std::string> authorId;
    if (author.isString()) {
        authorId = author.string();
    } else if (createdBy.isString()) {
        authorId = createdBy.string();
    }
    if (!authorId) return cell;
    // The look-up goes through the cache, as this runs for a row each time it comes into view.
    cell->setOtherUserItem(userItemForUserId(*authorId));
    return cell;
}

// Uses the same expansion and date answers as cellForRow, so the height fits what the cell draws.
// A change to one method's inputs has to be made in the other too.
double TQKDiscussionViewController::heightForRow(ui::TableView&, const fnd::IndexPath& path) {
    if (!model_) return 0;
    auto message = model_->itemAtIndex(static_cast<std::int64_t>(path.row()));
    return TQKDiscussionMessageTableViewCell::cellHeightToFitMessage(
        message, isExpanded(message), shouldShowDateForDiscussionAtIndexPath(path));
}

// Compares with isEqual rather than by pointer, so the match does not depend on the model
// returning the same object after a reload. A null message counts as not expanded.
bool TQKDiscussionViewController::isExpanded(const ItemPtr& message) const {
    return expandedMessage_ && message && expandedMessage_->isEqual(*message);
}

// Shows a date when the gap to the previous message is large for the message's age: over 5 minutes
// up to a day old, over 1 hour up to a week, over 6 hours beyond that. A message 2 hours old that
// came 400 seconds after the last gets a date, while one 3 days old with a gap of 30 minutes does
// not.
bool TQKDiscussionViewController::shouldShowDateForDiscussionAtIndexPath(const fnd::IndexPath& path) const {
    if (!model_) return false;
    // The first row has no message before it, so it gets a date whatever its own values are.
    if (path.row() == 0) return true;
    auto current = model_->itemAtIndex(static_cast<std::int64_t>(path.row()));
    auto previous = model_->itemAtIndex(static_cast<std::int64_t>(path.row()) - 1);
    auto processedAt = [](const ItemPtr& message) -> std::optional<double> {
        if (!message || !message->header()) return std::nullopt;
        const fnd::Value value = message->header()->valueForKey("processedAt");
        if (!value.isDate()) return std::nullopt;
        return value.date().timeIntervalSince1970();
    };
    const auto currentAt = processedAt(current);
    const auto previousAt = processedAt(previous);
    // Without both dates there is no gap to measure.
    if (!currentAt || !previousAt) return false;
    constexpr double kOneHour = 3600, kSixHours = 6 * kOneHour, kOneDay = 24 * kOneHour,
                     kOneWeek = 7 * kOneDay;
    // The absolute value treats a time slightly in the future, as differing clocks can give, as
    // recent.
    const double age = std::fabs(*currentAt - fnd::Date::now().timeIntervalSince1970());
    double threshold = kSixHours;
    if (age <= kOneDay) {
        threshold = 300;
    } else if (age <= kOneWeek) {
        threshold = kOneHour;
    }
    // The gap must exceed the limit, so exactly 300 seconds shows no date. A message dated before
    // its predecessor gives a negative gap and shows none either.
    return threshold < *currentAt - *previousAt;
}

// One message at most is expanded: opening another replaces it, and a second tap closes it. The
// reload makes the table ask for heights again.
void TQKDiscussionViewController::toggleExpansionOfRow(const fnd::IndexPath& path) {
    if (!model_) return;
    auto message = model_->itemAtIndex(static_cast<std::int64_t>(path.row()));
    if (isExpanded(message)) {
        expandedMessage_.reset();
    } else {
        expandedMessage_ = message;
    }
    if (tableView_) tableView_->reloadData();
}

// Deselecting first keeps the row from staying highlighted, since a tap here only expands or
// closes it.
void TQKDiscussionViewController::didSelectRow(ui::TableView& table, const fnd::IndexPath& path) {
    table.deselectRow(path, false);
    toggleExpansionOfRow(path);
}

void TQKDiscussionViewController::textViewWasTapped(TQKDiscussionMessageTableViewCell& cell, const ItemPtr&) {
    if (!tableView_) return;
    // The row is looked up from the cell at the time of the tap, since cells are reused and rows
    // move. A cell that is no longer in the table has no path, and the tap is ignored.
    if (auto path = tableView_->indexPathForCell(cell)) toggleExpansionOfRow(*path);
}

// Starts or cancels a reply. The item passed in is the message being answered; it is kept until
// send or a cancel clears it, and fillNewMessage takes the parent id and further discussions from
// it.
void TQKDiscussionViewController::replyButtonPressed(TQKDiscussionMessageTableViewCell&,
                                                     const ItemPtr& discussion, ui::Button&,
                                                     CellReplyMode replyMode) {
    if (replyMode == CellReplyMode::reply) {
        replyMessage_ = discussion;
        if (tableView_) tableView_->reloadData();
        if (composerBarView_) {
            composerBarView_->setButtonTitle("Reply");
            // Opens the bar directly rather than through replyEnabled, so that messages in a tag
            // discussion can be answered although new ones cannot be written there.
            composerBarView_->setEnabled(true);
            composerBarView_->setPlaceholder(kMessagePlaceholder);
            composerBarView_->textView()->becomeFirstResponder();
        }
        return;
    }
    if (replyMode == CellReplyMode::cancel) {
        replyMessage_.reset();
        if (tableView_) tableView_->reloadData();
        if (composerBarView_) composerBarView_->setButtonTitle("Send");
    }
    // After a cancel the bar goes back to what the discussion type allows, which closes it again
    // in a tag discussion.
    replyEnabled(!isTagDiscussion());
}

// Works without a screen, so the load can call it in its own block. Values that are not items are
// left out, so discussionConfigForType can use the entries without a null check.
std::vector<TQKDiscussionViewController::ItemPtr> TQKDiscussionViewController::loadDiscussionConfigs() {
    std::vector<ItemPtr> configs;
    for (const auto& value :
         TQMDataManager::installedOrSharedInstance()->allItemsOfType("DiscussionConfig")) {
        if (auto config = value.objectAs<TQMItem>()) configs.push_back(config);
    }
    return configs;
}

// Finds the discussion for an item, or makes and saves one. An insight may first give way to the
// item its decisions point at, and a tag has a fixed id of its own. Null with createFailed
// untouched means there is none to show; the flag is set when reading or saving failed. It uses
// discussionConfigs_, so those must be assigned before the call.
TQKDiscussionViewController::ItemPtr TQKDiscussionViewController::findItemDiscussionForItem(
    const ItemPtr& item, bool* createFailed) {
    if (!item) return nullptr;
    auto store = TQMDataManager::installedOrSharedInstance();
    // Works on the base item where there is one, so that an item and its base share one
    // discussion.
    ItemPtr subject = item->baseItem();
    if (!subject) subject = item;
    if (subject->header()->type() == "Discussion") return subject;

    // If an insight's decisions agree on one target, such as "Task:42", the discussion is that of
    // Task 42. In the other cases the insight keeps its own.
    if (subject->header()->type() == "Insight") {
        const fnd::Value decisions = subject->valueForKey("decisions");
        // An empty list passes this test too, but yields no target, so the subject stays the
        // insight.
        const bool listOfDictionaries =
            decisions.isArray() && std::all_of(decisions.array().begin(), decisions.array().end(),
                                               [](const fnd::Value& v) { return v.isDictionary(); });
        if (listOfDictionaries) {
            if (auto target = findSingleTargetItemFromDecisions(decisions.array())) {
                const auto parts = targetParts(*target);
                // Exactly a type and an id are expected. "Task:42!7" splits into three parts and
                // is not followed, and neither is a target the store does not hold.
                if (parts.size() == 2) {
                    if (auto targetItem = store->itemOfType(parts[0], parts[1])) subject = targetItem;
                }
            }
        }
    }

    const std::string type = subject->header()->type();
    if (type == "TextSearchTag") {
        const fnd::Value tag = subject->valueForKey("tag");
        if (!tag.isString()) return nullptr;
        // The tag "sales" leads to the discussion with the id "HASHTAGsales". Tag discussions are
        // only looked up, not made here, so the result can be null.
        return store->itemOfType("Discussion", "HASHTAG" + tag.string());
    }

    // The item's id doubles as the id of its discussion, so an item without one cannot have a
    // discussion yet.
    const std::string id = subject->header()->id();
    if (id.empty()) {
        TQLog("No discussion for an item without a server id: %@ %@", type, subject->header()->clientId());
        return nullptr;
    }
    // A failed look-up is no "none": a discussion made now would be saved
    // over the stored one.
    const auto stored = store->itemOfTypeOrFailure("Discussion", id);
    if (!stored) {
        TQLogWithFlag(kTQCLogFlagError, "The discussion of %@ %@ could not be read", type, id);
        if (createFailed) *createFailed = true;
        return nullptr;
    }
    if (*stored) return *stored;

    auto discussion = store->itemInstanceForTypeName("Discussion");
    if (!discussion) {
        TQLog("No discussion for %@ %@: the store has no Discussion schema", type, id);
        return nullptr;
    }
    // Client id, discussionId and itemId take the same id the look-up above uses, so that opening
    // the item again leads to this discussion instead of a second one.
    discussion->header()->setValueForKey("clientId", fnd::Value(id));
    discussion->setValueForKey("discussionId", fnd::Value(id));
    discussion->setValueForKey("discussionType", fnd::Value("ItemDiscussion"));
    discussion->setValueForKey("itemType", fnd::Value(type));
    discussion->setValueForKey("itemId", fnd::Value(id));
    // Evaluated in two steps: the configuration's displayStatement yields a statement as text,
    // which is then run on the subject to give the topic. If either result is not a string the
    // topic stays unset, and label falls back to "Discussion".
    if (auto config = discussionConfigForType(type)) {
        const fnd::Value statement = TQMStatementEvaluator::valueForStatement(config, "displayStatement");
        if (statement.isString()) {
            const fnd::Value topic = TQMStatementEvaluator::valueForStatement(subject, statement.string());
            if (topic.isString()) discussion->setValueForKey("topic", topic);
        }
    }
    // A discussion the store refused is not shown as made: none, and the
    // failure reported.
    if (!store->transactCreateOrUpdateWithItem(discussion)) {
        TQLogWithFlag(kTQCLogFlagError, "The discussion of %@ %@ could not be saved", type, id);
        if (createFailed) *createFailed = true;
        return nullptr;
    }
    return discussion;
}

// Returns the target the decisions agree on. "Task:42" twice gives "Task:42", while "Task:42" and
// "Task:43" give nothing, since neither could be preferred. Decisions without a text target are
// passed over and do not count as disagreement.
std::optional<std::string> TQKDiscussionViewController::findSingleTargetItemFromDecisions(
    const fnd::Array& decisions) {
    std::optional<std::string> candidate;
    for (const auto& decision : decisions) {
        if (!decision.isDictionary()) continue;
        auto found = decision.dictionary().find("targetItem");
        if (found == decision.dictionary().end() || !found->second.isString()) continue;
        if (!candidate) {
            candidate = found->second.string();
        } else if (*candidate != found->second.string()) {
            return std::nullopt;
        }
    }
    return candidate;
}

// The first configuration for the type wins if several name it, so the result depends on the order
// the store returned them in.
TQKDiscussionViewController::ItemPtr TQKDiscussionViewController::discussionConfigForType(
    const std::string& itemType) const {
    for (const auto& config : discussionConfigs_) {
        const fnd::Value type = config->valueForKey("itemType");
        if (type.isString() && type.string() == itemType) return config;
    }
    return nullptr;
}

// Only users that were found are cached, so one still missing is looked up again next time. A
// cached user is kept for the life of the screen, and later changes to its stored item are not
// read again.
TQKDiscussionViewController::ItemPtr TQKDiscussionViewController::userItemForUserId(
    const std::string& userId) {
    if (auto cached = userCache_.find(userId); cached != userCache_.end()) return cached->second;
    auto user = TQMDataManager::installedOrSharedInstance()->itemOfType("User", userId);
    if (user) userCache_[userId] = user;
    return user;
}

std::string TQKDiscussionViewController::label() const {
    if (discussion_) {
        const fnd::Value topic = discussion_->valueForKey("topic");
        if (topic.isString()) return topic.string();
    }
    return "Discussion";
}

std::string TQKDiscussionViewController::newMessageId() {
    // Through the one locked taker: other threads take "primaryKey" numbers
    // for new items at the same time.
    return SequenceManager::nextValueBase36String("primaryKey");
}

// Fills the message in place and returns false before changing anything if there is no message,
// discussion or discussion id. It does not save; send does that afterwards.
bool TQKDiscussionViewController::fillNewMessage(const ItemPtr& message, const std::string& text,
                                                 const ItemPtr& replyMessage, const ItemPtr& user) const {
    if (!message || !discussion_) return false;
    const fnd::Value discussionId = discussion_->valueForKey("discussionId");
    if (!discussionId.isString()) return false;

    // The message keeps the discussions it already names, and a reply adds those of the message it
    // answers. Replying in "d7" to a message in "d1" and "d7" gives "d1" and "d7", so the answer
    // appears in both.
    std::vector<std::string> discussions = stringsOfList(message->valueForKey("discussions"));
    if (replyMessage) {
        const auto replied = stringsOfList(replyMessage->valueForKey("discussions"));
        discussions.insert(discussions.end(), replied.begin(), replied.end());
    }
    // The current discussion must be in the list, as the message filter looks for its id there. It
    // is added only if missing, so it is not listed twice on its account.
    if (std::find(discussions.begin(), discussions.end(), discussionId.string()) == discussions.end())
        discussions.push_back(discussionId.string());
    fnd::Array list;
    for (const auto& id : discussions) list.push_back(fnd::Value(id));
    message->setValueForKey("discussions", fnd::Value(list));
    message->setValueForKey("message", fnd::Value(text));
    message->setValueForKey("messageId", fnd::Value(newMessageId()));
    if (user) {
        const fnd::Value userId = user->valueForKey("userId");
        if (userId.isString()) message->setValueForKey("author", userId);
    }
    // The message list is ordered by this time and the date rows are worked out from it, so a new
    // message needs a value before it is saved.
    message->header()->setValueForKey("processedAt", fnd::Value(fnd::Date::now()));
    if (replyMessage) {
        const fnd::Value parent = replyMessage->valueForKey("messageId");
        // This field is what makes cellForRow show the message as an answer.
        if (parent.isString()) message->setValueForKey("parentMessageId", parent);
    }
    return true;
}

// Builds the query for messages as a Function item in memory, without saving it. The query itself
// takes in messages of any discussion, oldest first; fetchData adds the filter. Without a Function
// schema the result is null and fetchData makes no model.
TQKDiscussionViewController::ItemPtr TQKDiscussionViewController::messageFunction() {
    auto store = TQMDataManager::installedOrSharedInstance();
    auto schema = store->itemSchemaByNameForItemType("Function");
    if (!schema) return nullptr;
    return store->itemInstanceForItemSchema(
        schema,
        fnd::Dictionary{
            {"itemType", fnd::Value("Message")},
            {"function",
             fnd::Value(
                 R"({"selectCore":"from _chat_Message t", "orderedBy":"h_processedAt", "tableAlias": "t"})")},
            {"functionType", fnd::Value("/Function/functionType[SQLiteQuery]")}});
}

// Tests the same "discussions" list that fillNewMessage writes, so a message sent here matches the
// filter of this screen. The field name must stay the same in both places.
std::shared_ptr<TQMFilter> TQKDiscussionViewController::messageFilterForDiscussionId(
    const std::string& discussionId) {
    return TQMFilter::initWithField("discussions", fnd::Value(discussionId), kMessageInDiscussionComparison);
}

}  // namespace tq
