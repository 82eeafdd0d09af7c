/*
 * Edits one text field of the form's item in a text view that grows with its text. The text is
 * loaded by refresh, either from the item itself or, through the store, from a related item, and
 * loadedText_ remembers what was loaded. Layout sizes the text view first and then reports the
 * height to the delegate; typing repeats these two steps. The text goes back into the item at the
 * end of editing or when the form asks the cell to accept a save, and just when it differs from
 * what was there.
 */
#include "forms/cells/TQKMultiLineTextCollectionViewCell.h"

#include "core/StringHelpers.h"
#include "datamodel/TQMItem.h"
#include "forms/FormKeys.h"
#include "forms/FormSupport.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "store/TQMDataManager.h"
#include "ui/Label.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "uikit/LabelTQKExtensions.h"
#include "uikit/TQKLayerEffects.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

const gfx::Color kMultiLineRed = gfx::Color::rgba(1, 0, 0);
constexpr double kMultiLineCellWidth = 320;
constexpr double kMultiLineCellHeight = 120;

// Falls back to the 17-point system font when the style manager has no font under key 0.
gfx::Font multiLineStandardFont() { return TQKStyleManager::standardFontForKey(0).value_or(gfx::Font::system(17)); }

}  // namespace

TQKMultiLineTextCollectionViewCell::TQKMultiLineTextCollectionViewCell()
    : TQKEditDetailCollectionViewCell(kReuseIdentifier), font_(multiLineStandardFont()) {}

void TQKMultiLineTextCollectionViewCell::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder*) {
        auto cell = std::make_shared<TQKMultiLineTextCollectionViewCell>();
        cell->setFrame({0, 0, kMultiLineCellWidth, kMultiLineCellHeight});
        auto title = std::make_shared<ui::Label>(fnd::Rect{kMargin, kMargin, kMultiLineCellWidth - 2 * kMargin, kTitleHeight});
        auto text = std::make_shared<ui::TextView>(
            fnd::Rect{kMargin, kTextTop, kMultiLineCellWidth - 2 * kMargin, kMultiLineCellHeight - kTextTop - kMargin});
        cell->contentView().addSubview(title);
        cell->contentView().addSubview(text);
        // Must come after make_shared has finished: setOutlets registers the cell as text view
        // delegate through shared_from_this, which does not work inside the constructor.
        cell->setOutlets(title, text);
        return cell;
    });
}

std::shared_ptr<TQKMultiLineTextCollectionViewCell> TQKMultiLineTextCollectionViewCell::fromInterface() {
    registerInterface();
    const auto* nib = ui::InterfaceRegistry::shared().find(kInterfaceName);
    return nib ? std::dynamic_pointer_cast<TQKMultiLineTextCollectionViewCell>(nib->instantiate(nullptr)) : nullptr;
}

void TQKMultiLineTextCollectionViewCell::setOutlets(const std::shared_ptr<ui::Label>& title,
                                                    const std::shared_ptr<ui::TextView>& text) {
    // Both members are weak pointers, so the views must be held elsewhere, here by the content
    // view they were added to. Code that uses them locks them and copes with null.
    titleLabel_ = title;
    textView_ = text;
    // Loading: an empty text view reporting to this cell, editable, in the
    // standard font.
    if (text) {
        text->setText("");
        text->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(self()));
    }
    editable_ = true;
    font_ = multiLineStandardFont();
}

std::string TQKMultiLineTextCollectionViewCell::title() const {
    const fnd::Dictionary c = config();
    const std::string label = FormKeys::entryText(c, "label");
    return label.empty() ? wordsFromCamelCase(FormKeys::entryText(c, "field")) : label;
}

void TQKMultiLineTextCollectionViewCell::refresh() {
    if (!item()) return;
    const fnd::Dictionary c = config();
    const std::string field = FormKeys::entryText(c, "field");
    const std::string relation = FormKeys::entryText(c, "relation");
    if (auto label = titleLabel()) label->setText(title() + ":");
    auto text = textView();
    if (relation.empty()) {
        const fnd::Value value = field.empty() ? fnd::Value() : item()->valueForKey(field);
        // A value that is not a string, null included, shows as empty text.
        loadedText_ = value.isString() ? value.stringValue() : std::string();
        if (text) text->setText(loadedText_);
    } else if (fetchedFor_ != item()) {
        // The related item's text arrives from the store's queue; until then
        // (and when there is none) the text view stays empty.
        fetchedFor_ = item();
        // Marking the item before asking means one fetch per item: later refreshes neither ask
        // again nor overwrite what the user has typed since. The weak pointer keeps a pending
        // fetch from holding a discarded cell alive.
        std::weak_ptr<TQKMultiLineTextCollectionViewCell> weakSelf = self();
        const auto asked = item();
        TQMDataManager::installedOrSharedInstance()->itemWithRelationNamed(
            relation, item(), [weakSelf, asked, field](const std::shared_ptr<TQMItem>& related) {
                fnd::DispatchQueue::main()->async([weakSelf, asked, field, related] {
                    auto cell = weakSelf.lock();
                    // By the time the answer arrives the cell may be gone or may show another
                    // item. Comparing with the item that was asked for keeps a late answer out of
                    // the wrong form.
                    if (!cell || cell->item() != asked || !related) return;
                    const fnd::Value value = related->valueForKey(field);
                    cell->loadedText_ = value.isString() ? value.stringValue() : std::string();
                    if (auto view = cell->textView()) view->setText(cell->loadedText_);
                    cell->setNeedsLayout();
                });
            });
    }
    setNeedsLayout();
}

// The height ends at the text view's bottom edge, so a text view at top 37 that is 60 high gives
// 97. It is right only after sizeTextView has fitted the text.
fnd::Size TQKMultiLineTextCollectionViewCell::sizeNeeded() const {
    auto text = textView();
    const double height = text ? text->frame().origin.y + text->frame().size.height : 0;
    return {bounds().width(), height};
}

void TQKMultiLineTextCollectionViewCell::sizeToFit() {
    // The order matters: the text must be loaded before it is measured, and measured before
    // sizeNeeded reads the text view's frame.
    refresh();
    sizeTextView();
    setFrame({frame().origin, sizeNeeded()});
}

void TQKMultiLineTextCollectionViewCell::sizeTextView() {
    auto text = textView();
    if (!text) return;
    text->setFont(font_);
    const fnd::Rect f = text->frame();
    // The left margin is repeated on the right: a 320-wide cell with the text view at x 8 gives
    // 304. The huge height lets the text take as many lines as it needs.
    const double width = bounds().width() - 2 * f.origin.x;
    const fnd::Size fitted = text->sizeThatFits({width, 1e9});
    text->setFrame({f.origin.x, f.origin.y, width, fitted.height});
    const auto length = fnd::text::length(text->text());
    // An empty range after the last character brings the end of the text into view.
    text->scrollRangeToVisible({length, 0});
}

void TQKMultiLineTextCollectionViewCell::initialLayout() {
    hasDoneInitialLayout_ = true;
    refresh();
    auto text = textView();
    if (text && editable_) {
        text->setFont(multiLineStandardFont());
        TQKLayerEffects::roundedCornersOnLayer(text->layer(), kCornerRadius);
        text->setBackgroundColor(TQKStyleManager::standardColorForKey(9, gfx::Color::white(1)));
    }
    if (text) text->setScrollEnabled(false);
    if (hideTitleLabel_) {
        if (auto label = titleLabel()) label->setHidden(true);
        if (text) {
            const fnd::Rect f = text->frame();
            // Moves the text view up into the hidden title's place. The old height stays until
            // sizeTextView, later in the same layout pass, sets the fitted one.
            text->setFrame({f.origin.x, kMargin, f.size.width, f.size.height});
        }
    }
}

void TQKMultiLineTextCollectionViewCell::layoutSubviews() {
    TQKEditDetailCollectionViewCell::layoutSubviews();
    contentView().setFrame(bounds());
    auto text = textView();
    if (text) text->setFont(font_);
    // Waits for an item, because the first layout also loads the text. The flag set there makes it
    // run once per cell.
    if (!hasDoneInitialLayout_ && item()) initialLayout();
    if (text) text->setEditable(editable_);
    sizeTextView();
    reportSize();
}

void TQKMultiLineTextCollectionViewCell::reportSize() {
    if (auto d = delegate()) d->collectionViewCellDidChangeSizeNeeded(*this, sizeNeeded(), false);
}

void TQKMultiLineTextCollectionViewCell::didChange(ui::TextView&) {
    sizeTextView();
    reportSize();
    auto label = titleLabel();
    // A title turned red by a refused save goes back to black as soon as the user types.
    if (label && label->textColor() == kMultiLineRed) LabelTQKExtensions::animateTextToColor(label, gfx::Color::white(0), 0);
}

void TQKMultiLineTextCollectionViewCell::storeText() {
    auto text = textView();
    if (!text || !item()) return;
    const fnd::Dictionary c = config();
    const std::string field = FormKeys::entryText(c, "field");
    if (field.empty()) return;
    // Stored only when the user changed the text here: an untouched box (empty
    // for a field without a value) writes nothing. Another item's text is
    // measured against what was loaded of it, the item's own against what
    // the field holds now.
    if (!FormKeys::entryText(c, "relation").empty()) {
        if (text->text() == loadedText_) return;
    } else {
        const fnd::Value current = item()->valueForKey(field);
        if (text->text() == (current.isString() ? current.stringValue() : std::string())) return;
    }
    item()->setValueForKey(field, fnd::Value(text->text()));
    if (auto d = delegate()) d->collectionViewCellDidModifyItem(*this, item(), {field});
}

void TQKMultiLineTextCollectionViewCell::didEndEditing(ui::TextView&) { storeText(); }

bool TQKMultiLineTextCollectionViewCell::editDetailViewController(TQKEditDetailViewController*, const std::string&,
                                                                  std::string& message) {
    auto text = textView();
    if (text) text->resignFirstResponder();
    // A missing text view is refused like an empty one. Text made of blanks alone counts as filled
    // in.
    if (FormKeys::truthy(config().count("required") ? config().at("required") : fnd::Value()) &&
        (!text || text->text().empty())) {
        message += "\n* " + title();
        if (auto label = titleLabel()) LabelTQKExtensions::animateTextToColor(label, kMultiLineRed, 0);
        return false;
    }
    // Text already stored when editing ended equals the item's field now, so without a relation
    // nothing is written or reported twice.
    storeText();
    return true;
}

}  // namespace tq
