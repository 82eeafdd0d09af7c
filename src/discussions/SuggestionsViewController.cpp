/*
 * Turns the parser's open match into a list of chips, and a chosen chip or item back into parser
 * text. Text enters through updateSuggestions; shouldEndMatch starts a lookup by token kind, and
 * its answer passes through showSuggestions to the list, whose reported height then sizes the
 * panel. The counter asked_ ties the asynchronous parts together: lookups, immediate answers and
 * collapses raise it, and an answer carrying an older number is dropped. viewDidLoad has to run
 * before text is fed, because it connects the parser and the list to the panel.
 */
#include "discussions/SuggestionsViewController.h"

#include <algorithm>
#include <mutex>

#include "controls/TQKItemSelectViewController.h"
#include "controls/TQKTextSelectViewController.h"
#include "core/StringExtensions.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "forms/FormSupport.h"
#include "foundation/ClassRegistry.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Text.h"
#include "graphics/Path.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "ui/Layer.h"
#include "uikit/AttributedStringTQKExtensions.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewControllerTQKExtensions.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

constexpr unsigned kPrefixComparison = 5;
constexpr unsigned kEqualsComparison = 8;
constexpr const char* kMentionChipColour = "#62ADEF";
constexpr const char* kTagChipColour = "#efc362";
constexpr const char* kTypeChipColour = "#6AC953";

gfx::AttributedString suggestionChip(const std::string& text, const gfx::Font& font, const char* colour) {
    const gfx::Color background = TQKStyleManager::colorFromString(colour).value_or(gfx::Color::white(1));
    return AttributedStringTQKExtensions::attributedStringWithText(text, font, gfx::Color::white(1),
                                                                   background);
}

// A value that is not text gives nullopt, so the lookups need no type check of their own.
std::optional<std::string> textField(const TQMItem& item, const char* name) {
    const fnd::Value value = item.valueForKey(name);
    if (!value.isString()) return std::nullopt;
    return value.string();
}

// Both names are needed for the long form: "Ann" and "Lee" give "Ann Lee". With only one of them
// the row shows the userId, and without that an empty string, which fetchMentionSuggestions skips.
std::string userRowText(const TQMItem& user) {
    auto first = textField(user, "firstName");
    auto last = textField(user, "lastName");
    if (first && last) return *first + " " + *last;
    return textField(user, "userId").value_or(std::string());
}

}  // namespace

void SuggestionsViewController::registerClass() {
    static std::once_flag once;
    // Repeated calls add the factory once only.
    std::call_once(once, [] {
        fnd::ClassRegistry<ui::ViewController>::shared().add("TQKSuggestionsViewController", [] {
            return std::static_pointer_cast<ui::ViewController>(
                std::make_shared<SuggestionsViewController>());
        });
    });
}

// No delegates are set here: self() needs an owning shared_ptr, which does not exist during
// construction, so that wiring waits for viewDidLoad.
SuggestionsViewController::SuggestionsViewController()
    : navController_(std::make_shared<ui::NavigationController>()),
      textSelectController_(std::make_shared<TQKTextSelectViewController>()),
      itemSelectViewController_(std::make_shared<TQKItemSelectViewController>()),
      font_(gfx::Font::namedOrSystem("SourceSansPro-Regular", 15)),
      messageParser_(LiveMessageParser::init()) {}

SuggestionsViewController::~SuggestionsViewController() = default;

std::shared_ptr<SuggestionsViewController> SuggestionsViewController::self() {
    return std::static_pointer_cast<SuggestionsViewController>(shared_from_this());
}

SuggestionsViewController::Installation SuggestionsViewController::suggestionsViewController(
    ui::ViewController& host, ui::View& targetView) {
    Installation installed;
    auto panel = std::make_shared<SuggestionsViewController>();
    installed.viewController = panel;
    // Otherwise the autoresizing mask would produce constraints that compete with the four made
    // below.
    panel->view()->setTranslatesAutoresizingMaskIntoConstraints(false);
    host.addChild(panel);
    // The panel's view has to be in the host's view before constraints relating the two are added
    // there.
    host.view()->addSubview(panel->view());
    panel->didMoveToParent(&host);
    ui::View* panelView = panel->view().get();
    ui::View* hostView = host.view().get();
    installed.leftConstraint = std::make_shared<ui::LayoutConstraint>(
        panelView, ui::LayoutAttribute::Left, hostView, ui::LayoutAttribute::Left, 1, 0);
    installed.rightConstraint = std::make_shared<ui::LayoutConstraint>(
        panelView, ui::LayoutAttribute::Right, hostView, ui::LayoutAttribute::Right, 1, 0);
    // Height relates to no other view: it is a plain constant, 0 at first, which setPanelHeight
    // changes later.
    installed.heightConstraint =
        std::make_shared<ui::LayoutConstraint>(panelView, ui::LayoutAttribute::Height, 0);
    // With the bottom edge held at the target's top, a larger height makes the panel grow upwards.
    installed.bottomConstraint = std::make_shared<ui::LayoutConstraint>(
        panelView, ui::LayoutAttribute::Bottom, &targetView, ui::LayoutAttribute::Top, 1, 0);
    for (const auto& constraint : {installed.leftConstraint, installed.rightConstraint,
                                   installed.heightConstraint, installed.bottomConstraint})
        host.view()->addConstraint(constraint);
    // The panel and the caller share this one constraint object. Without it setPanelHeight could
    // not change the panel's size.
    panel->heightConstraint_ = installed.heightConstraint;
    return installed;
}

void SuggestionsViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    messageParser_->setDelegate(self());
    // The list is the root of the stack, so each popToRoot in this class leads back to it.
    navController_->setViewControllers({textSelectController_}, false);
    navController_->setNavigationBarHidden(true);
    // Stays hidden until showSuggestions delivers the first answer.
    navController_->view()->setHidden(true);
    textSelectController_->setMaxHeight(kListRows);
    textSelectController_->setDelegate(std::static_pointer_cast<TQKTextSelectViewControllerDelegate>(self()));
    ViewControllerTQKExtensions::safeAddChildViewController(*this, navController_, *view());
}

void SuggestionsViewController::setDiscussionConfigs(std::vector<std::shared_ptr<TQMItem>> configs) {
    discussionConfigs_ = std::move(configs);
    itemTypes_.clear();
    for (const auto& config : discussionConfigs_) {
        // Null configurations are skipped too. Equal types are kept, so two configurations of one
        // type give two entries.
        if (auto type = config ? textField(*config, "itemType") : std::nullopt) itemTypes_.push_back(*type);
    }
    // The order is by code unit and thus case-sensitive: "Task" comes before "bug".
    // fetchRefSuggestions keeps this order, so it also decides which type is the top result.
    std::sort(itemTypes_.begin(), itemTypes_.end(), [](const std::string& a, const std::string& b) {
        return fnd::text::compareCodeUnits(a, b) < 0;
    });
}

void SuggestionsViewController::updateSuggestions(const std::string& text, bool submit) {
    messageParser_->update(text, submit);
    // match() is asked only after the parser has taken in the new text. A submit collapses the
    // panel even while a match is open.
    if (!submit && messageParser_->match()) return;
    collapse();
}

void SuggestionsViewController::setPanelHeight(double height) {
    // The constraint is null for a panel that was not made by suggestionsViewController; then only
    // the layout pass runs.
    if (heightConstraint_) heightConstraint_->setConstant(height);
    // The height constraint sits on the host's view, which is the superview here, so the layout is
    // run from there and the new height takes effect at once.
    if (auto* superview = view()->superview()) superview->layoutIfNeeded();
}

void SuggestionsViewController::removeBorder() {
    // The layer is held weakly, so it may already have gone with its view; then only the reference
    // is reset.
    if (auto border = borderShape_.lock()) border->removeFromSuperlayer();
    borderShape_.reset();
}

void SuggestionsViewController::collapse() {
    // Makes answers still on their way stale, so that a late one cannot fill the list of a
    // collapsed panel. Unlike close, this leaves the navigation stack as it is.
    ++asked_;
    setPanelHeight(0);
    removeBorder();
}

void SuggestionsViewController::close() {
    ++asked_;
    // Pops without animation, so the list is back in place before the height drops to 0.
    navController_->popToRoot(false);
    setPanelHeight(0);
}

bool SuggestionsViewController::pickerOnTop() const {
    return navController_->topViewController() == itemSelectViewController_.get();
}

void SuggestionsViewController::popToListIfPickerOnTop() {
    if (pickerOnTop()) navController_->popToRoot(false);
}

// ---- Parser call-backs

void SuggestionsViewController::shouldEndMatch(const TokenType& kind, const std::string& matchText,
                                               std::function<void(bool end)> callback) {
    // The parser is answered before any lookup starts, and the answer is the same for each kind:
    // the match stays open while the user types.
    callback(false);
    // Clears the "#" chip of an earlier tag match; fetchHashSuggestions sets it again for its own
    // rows.
    textSelectController_->setPrefix(std::nullopt);
    // The cases are positions in the TokenType variant, so reordering its alternatives would send
    // matches to the wrong lookup without a compile error.
    switch (kind.index()) {
        case 1:
            fetchHashSuggestions(matchText);
            break;
        case 2:
            fetchMentionSuggestions(matchText);
            break;
        case 3:
            fetchRefSuggestions(matchText);
            break;
        default:
            break;
    }
}

void SuggestionsViewController::replacementTextForMatch(
    const TokenType& kind, const std::string& matchText,
    std::function<void(const std::string& replacement)> callback) {
    // The first chip of the last list shown replaces what was typed. With "Task" on top, a typed
    // "ta" becomes "Task:" for an item reference, where the colon leads on to the item step; a tag
    // or mention takes the top result unchanged. An empty match, or a list without rows, keeps the
    // typed text.
    if (previousTopResult_ && !matchText.empty()) {
        callback(std::holds_alternative<TokenRef>(kind) ? *previousTopResult_ + ":" : *previousTopResult_);
        return;
    }
    callback(matchText);
}

void SuggestionsViewController::didParseToken(const MessageToken& token, const std::string& fullText,
                                              std::function<void(bool complete)> callback) {
    // The delegate hears the token first, item references included, even though those are answered
    // as incomplete below.
    if (auto d = delegate_.lock()) d->didParseToken(token, fullText);
    const auto* ref = std::get_if<TokenRef>(&token.type);
    if (!ref) {
        callback(true);
        return;
    }
    // Set before the picker opens, because its selection handler joins this type with the chosen
    // item's client id.
    currentValue_ = ref->itemType;
    selectItemOfType(ref->itemType);
    callback(false);
}

void SuggestionsViewController::didCancelMatch(const std::optional<TokenType>&) {
    collapse();
}

// ---- Lookups

void SuggestionsViewController::lookUp(std::function<Chips()> lookup) {
    // A lookup must not keep the panel alive; if the panel has gone, the answer is discarded.
    std::weak_ptr<SuggestionsViewController> weak = self();
    // Lookups run side by side and may answer in any order: only the answer
    // to the newest ask is shown.
    const std::uint64_t ask = ++asked_;
    // The number is taken by the caller and compared again on the main queue, so asked_ needs no
    // lock. If "a" was ask 1 and "an" is ask 2, the answer to 1 finds asked_ at 2 and is dropped,
    // whichever finishes first.
    TQMDataManager::installedOrSharedInstance()->executeAsynch([weak, ask, lookup = std::move(lookup)] {
        Chips chips = lookup();
        fnd::DispatchQueue::main()->async([weak, ask, chips = std::move(chips)] {
            auto panel = weak.lock();
            if (panel && panel->asked_ == ask) panel->showSuggestions(chips);
        });
    });
}

void SuggestionsViewController::fetchMentionSuggestions(const std::string& matchText) {
    popToListIfPickerOnTop();
    // Copied, because the lookup runs on the store's queue and must not read the panel's fields
    // there.
    const gfx::Font font = font_;
    lookUp([matchText, font] {
        auto store = TQMDataManager::installedOrSharedInstance();
        std::shared_ptr<TQMQueryFilter> filter;
        // For an empty match the filter stays null, so no condition is put on the users.
        if (!matchText.empty()) {
            const fnd::Value prefix(ext::stringByTrimmingSingleEndSpace(matchText));
            // One matching field is enough: "le" can find a user by last name even when the first
            // name and userId differ.
            filter = TQMQueryFilter::queryFilterOrFilters(
                {TQMFilter::initWithField("firstName", prefix, kPrefixComparison),
                 TQMFilter::initWithField("lastName", prefix, kPrefixComparison),
                 TQMFilter::initWithField("userId", prefix, kPrefixComparison)});
            for (const auto& typed : filter->allFilters()) typed->setValueIsTyped(true);
        }
        Chips chips;
        for (const auto& value : store->allItemsOfType("User", filter)) {
            auto user = value.objectAs<TQMItem>();
            if (!user) continue;
            const std::string row = userRowText(*user);
            if (!row.empty()) chips.push_back(suggestionChip(row, font, kMentionChipColour));
        }
        return chips;
    });
}

void SuggestionsViewController::fetchHashSuggestions(const std::string& matchText) {
    popToListIfPickerOnTop();
    textSelectController_->setPrefix(suggestionChip("#", font_, kTagChipColour));
    const gfx::Font font = font_;
    // The id is copied for the background lookup, so a later setDiscussionId does not affect one
    // already started.
    const std::optional<std::string> discussionId = discussionId_;
    lookUp([matchText, font, discussionId] {
        std::vector<TQMFilter::Ptr> filters;
        // The conditions are joined with "and": with discussion "d1" and the match "ur", a tag
        // must belong to d1 and also start with "ur". Without an id, tags of all discussions
        // qualify.
        if (discussionId)
            filters.push_back(
                TQMFilter::initWithField("discussionId", fnd::Value(*discussionId), kEqualsComparison));
        if (!matchText.empty()) {
            filters.push_back(TQMFilter::initWithField(
                "tag", fnd::Value(ext::stringByTrimmingSingleEndSpace(matchText)), kPrefixComparison));
        }
        // With neither condition the filter is null instead of an "and" over nothing.
        auto filter = filters.empty() ? nullptr : TQMQueryFilter::queryFilterAndFilters(filters);
        Chips chips;
        for (const auto& value :
             TQMDataManager::installedOrSharedInstance()->allItemsOfType("LabeledTextSearchTag", filter)) {
            auto tag = value.objectAs<TQMItem>();
            // A missing item and a tag that is not text both end as an empty row, which is
            // skipped.
            const std::string row = tag ? textField(*tag, "tag").value_or(std::string()) : std::string();
            if (!row.empty()) chips.push_back(suggestionChip(row, font, kTagChipColour));
        }
        return chips;
    });
}

void SuggestionsViewController::fetchRefSuggestions(const std::string& matchText) {
    // "Task:" and "Task:12" both give the type "Task", and ":a" gives an empty type. A lone ":" is
    // only one character long, so it goes on to the type list below as an ordinary prefix.
    if (matchText.find(':') != std::string::npos && fnd::text::characterCount(matchText) >= 2) {
        // A match past its ":" names its type; one starting with ":" names
        // none and lists nothing.
        const std::string itemType = matchText.substr(0, matchText.find(':'));
        ++asked_;  // answered here: a lookup still on its way is older
        if (itemType.empty()) {
            showSuggestions({});
            return;
        }
        currentValue_ = itemType;
        if (pickerOnTop()) {
            // The picker is already up, so further characters neither push nor reload it; the
            // height is set again because a collapse may have brought it to 0.
            setPanelHeight(kPickerHeight);
            return;
        }
        selectItemOfType(itemType);
        return;
    }
    popToListIfPickerOnTop();
    const gfx::Font font = font_;
    const std::vector<std::string> itemTypes = itemTypes_;
    lookUp([matchText, font, itemTypes] {
        const std::string prefix = ext::stringByTrimmingSingleEndSpace(matchText);
        Chips chips;
        // Runs on the copied types. Case and accents do not count, so "ta" lists "Task"; an empty
        // match lists every type.
        for (const auto& type : itemTypes) {
            if (matchText.empty() || fnd::text::hasPrefixIgnoringCaseAndDiacritics(type, prefix))
                chips.push_back(suggestionChip(type, font, kTypeChipColour));
        }
        return chips;
    });
}

void SuggestionsViewController::selectItemOfType(const std::string& itemType) {
    // A picker already on the stack is not pushed a second time; it only gets the type and
    // reloads.
    if (pickerOnTop()) {
        itemSelectViewController_->setItemType(itemType);
        itemSelectViewController_->reloadData();
        return;
    }
    itemSelectViewController_->setItemType(itemType);
    itemSelectViewController_->setOnline(false);
    // The panel owns the picker and the picker keeps this handler, so a strong reference would
    // form a cycle and neither would be freed.
    std::weak_ptr<SuggestionsViewController> weak = self();
    itemSelectViewController_->setDidSelectItem(
        [weak](TQKItemSelectViewController&, const std::shared_ptr<TQMItem>& item) {
            auto panel = weak.lock();
            // An item without a client id cannot be written as a reference, so choosing it does
            // nothing and the picker stays open.
            if (!panel || !item || item->header()->clientId().empty() || !panel->currentValue_) return;
            // Type and client id form the reference: "Task" and "7" give "Task:7". The text is
            // handed over before clearMatch, while there is still a match to update.
            panel->messageParser_->updateMatch(*panel->currentValue_ + ":" + item->header()->clientId());
            panel->messageParser_->clearMatch();
            panel->close();
            panel->navController_->popToRoot(false);
        });
    // The picker gets a fixed height; only the list's height follows its content.
    setPanelHeight(kPickerHeight);
    navController_->push(itemSelectViewController_, true);
    itemSelectViewController_->reloadData();
}

void SuggestionsViewController::showSuggestions(const Chips& chips) {
    if (chips.empty()) {
        // Without this reset, replacementTextForMatch would insert the top row of an earlier list
        // for text that now matches nothing.
        previousTopResult_.reset();
    } else {
        previousTopResult_ = chips.front().string();
    }
    std::vector<TQKTextSelectViewController::Row> rows(chips.begin(), chips.end());
    textSelectController_->setStrings(std::move(rows));
    // No height is set here: the panel opens when the list reports the height it needs to
    // textSelectViewControllerDidCalculateHeightNeeded.
    textSelectController_->reloadData();
    navController_->view()->setHidden(false);
}

// ---- The list

void SuggestionsViewController::textSelectViewControllerDidCalculateHeightNeeded(
    TQKTextSelectViewController& list, float height) {
    // The old border goes first, since borderShape_ remembers just one layer and a second would
    // leave the first behind.
    removeBorder();
    // A needed height of 620 is cut to 500, while 180 is used as it is. The layout runs inside
    // this call, before the corners are rounded.
    setPanelHeight(std::min(static_cast<double>(height), kMaximumHeight));
    borderShape_ = ViewTQKExtensions::maskByRoundingCorners(
        *list.view(), gfx::CornerTopLeft | gfx::CornerTopRight, 10, 2, gfx::Color::white(2.0 / 3.0));
}

void SuggestionsViewController::textSelectViewControllerDidSelectValue(TQKTextSelectViewController&,
                                                                       const std::string& value) {
    // For an item type the value is the first half of a reference, which the picker's handler
    // reads from currentValue_.
    currentValue_ = value;
    messageParser_->updateMatch(value);
    collapse();
}

}  // namespace tq
