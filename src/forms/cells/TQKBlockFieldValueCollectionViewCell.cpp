/*
 * Shows the blocks held in one field of an item as a stack of field value rows, with toolbars to
 * add blocks, a Remove button under a list row and a camera button that finds a block by a scanned
 * code. The item's value is the source of truth: layoutSubviews() reads it through
 * readOnlyBlockList(), builds or reuses a row for each block, stacks them and asks the delegate
 * for a new size. User changes take the other path, through blockList() or a row's callback, back
 * into the item and then to the delegate by reportModified(). The slots of rows_ and
 * removeButtons_ follow the order of the blocks, so code that changes one must change the others
 * alike. A field whose data type is "block" holds one block, which is cached and stored in the
 * item once the user has changed something.
 */
#include "forms/cells/TQKBlockFieldValueCollectionViewCell.h"

#include "controls/TQKCaptureViewController.h"
#include "core/StringHelpers.h"
#include "datamodel/ItemArrayHelpers.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "device/SystemSound.h"
#include "forms/FormKeys.h"
#include "forms/FormSeams.h"
#include "forms/FormSupport.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Text.h"
#include "navigation/TQKNavigationViewController.h"
#include "shell/TQCVisibilityManager.h"
#include "statements/TQMFilter.h"
#include "statements/TQMItemLanguageParsingExtensions.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/Toolbar.h"
#include "uikit/AlertTQKExtensions.h"
#include "uikit/TQKInsetLabel.h"
#include "uikit/TQKLayerEffects.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ToolbarTQKExtensions.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

// The size a cell has when it comes from the interface. Layout later stretches rows and toolbars
// to the real width and works out the height from the blocks.
constexpr double kBlockCellWidth = 320;
constexpr double kBlockCellHeight = 132;
constexpr float kBlockRowBorder = 3.0f;

// Nil and null become empty text, so callers can test a missing statement result with empty(). A
// non-string, such as a number, goes through its description.
std::string blockValueText(const fnd::Value& value) {
    if (value.isNilOrNull()) return {};
    return value.isString() ? value.stringValue() : value.description();
}

}  // namespace

TQKBlockFieldValueCollectionViewCell::TQKBlockFieldValueCollectionViewCell()
    : TQKEditDetailCollectionViewCell(kReuseIdentifier) {
    // A limit that is already set is kept; the default fills in when there is none.
    if (!maxNumOfBlocks()) setMaxNumOfBlocks(kDefaultMaxBlocks);
}

// Registers a factory that builds the cell in code, under the name fromInterface() looks up. The
// factory creates the outlets, adds the visible ones to the content view and hands them over in
// one piece.
void TQKBlockFieldValueCollectionViewCell::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder*) {
        auto cell = std::make_shared<TQKBlockFieldValueCollectionViewCell>();
        cell->setFrame({0, 0, kBlockCellWidth, kBlockCellHeight});
        // The bar items end up owned by the cell through its toolbars, so their actions hold it
        // weakly. A strong pointer here would form a cycle and the cell would never be freed.
        std::weak_ptr<TQKBlockFieldValueCollectionViewCell> weak = cell;
        // Turns a member function into a bar item action that does nothing once the cell is gone.
        auto action = [weak](void (TQKBlockFieldValueCollectionViewCell::*method)()) {
            return [weak, method](ui::BarButtonItem&) {
                if (auto target = weak.lock()) ((*target).*method)();
            };
        };
        Outlets o;
        // The title is inset by 8 on both sides: 320 - 16 leaves a width of 304.
        o.title = std::make_shared<ui::Label>(fnd::Rect{8, 0, kBlockCellWidth - 16, kTitleHeight});
        o.topToolbar = std::make_shared<ui::Toolbar>(fnd::Rect{0, kTitleHeight, kBlockCellWidth, kToolbarHeight});
        // This position is provisional, as layoutSubviews() moves the bar below the last block.
        o.bottomToolbar = std::make_shared<ui::Toolbar>(
            fnd::Rect{0, kTitleHeight + kToolbarHeight + 14, kBlockCellWidth, kToolbarHeight});
        o.topAdd = std::make_shared<ui::BarButtonItem>(ui::SystemItem::Add,
                                                       action(&TQKBlockFieldValueCollectionViewCell::topAddButtonPressed));
        o.bottomAdd = std::make_shared<ui::BarButtonItem>(
            ui::SystemItem::Add, action(&TQKBlockFieldValueCollectionViewCell::bottomAddButtonPressed));
        o.topCamera = std::make_shared<ui::BarButtonItem>(
            ui::SystemItem::Camera, action(&TQKBlockFieldValueCollectionViewCell::topCameraButtonPressed));
        o.bottomCamera = std::make_shared<ui::BarButtonItem>(
            ui::SystemItem::Camera, action(&TQKBlockFieldValueCollectionViewCell::bottomCameraButtonPressed));
        // The flexible space pushes the add item to the left edge and the camera item to the
        // right.
        o.topToolbar->setItems({o.topAdd, std::make_shared<ui::BarButtonItem>(ui::SystemItem::FlexibleSpace), o.topCamera});
        o.bottomToolbar->setItems(
            {o.bottomAdd, std::make_shared<ui::BarButtonItem>(ui::SystemItem::FlexibleSpace), o.bottomCamera});
        // Takes the strip right under the top toolbar, the same place layoutSubviews() gives it
        // when there is a scan label to show.
        o.scanLabel = std::make_shared<TQKInsetLabel>(fnd::Rect{0, kTitleHeight + kToolbarHeight, kBlockCellWidth, kToolbarHeight});
        for (const std::shared_ptr<ui::View>& view : std::vector<std::shared_ptr<ui::View>>{
                 o.title, o.topToolbar, o.bottomToolbar, o.scanLabel})
            cell->contentView().addSubview(view);
        cell->setOutlets(o);
        return cell;
    });
}

// Registers before looking up, so callers need no setup of their own. The result is null if the
// name is not found or the instance is of another type.
std::shared_ptr<TQKBlockFieldValueCollectionViewCell> TQKBlockFieldValueCollectionViewCell::fromInterface() {
    registerInterface();
    const auto* nib = ui::InterfaceRegistry::shared().find(kInterfaceName);
    return nib ? std::dynamic_pointer_cast<TQKBlockFieldValueCollectionViewCell>(nib->instantiate(nullptr)) : nullptr;
}

std::string TQKBlockFieldValueCollectionViewCell::blockField() const { return FormKeys::entryText(config(), "blockField"); }

std::optional<fnd::Dictionary> TQKBlockFieldValueCollectionViewCell::createOptions() const {
    return FormKeys::dictionary(FormKeys::entry(config(), "createOptions"));
}

// The scan settings if scanning applies to the current item, else nothing. A missing or null
// visibilityClause counts as visible; one that evaluates to false hides the whole action. The
// clause is evaluated again on each call, so the answer can change with the item.
std::optional<fnd::Dictionary> TQKBlockFieldValueCollectionViewCell::scanAction() const {
    auto action = FormKeys::dictionary(FormKeys::entry(config(), "scanAction"));
    if (!action) return std::nullopt;
    const fnd::Value& clause = FormKeys::entry(*action, "visibilityClause");
    if (!clause.isNilOrNull() && !TQCVisibilityManager::evaluateVisibility(clause, item())) return std::nullopt;
    return action;
}

// A label whose action is hidden by its clause does not count, so no room is kept for it.
bool TQKBlockFieldValueCollectionViewCell::hasScanLabel() const {
    auto action = scanAction();
    return action && !FormKeys::entryText(*action, "scanLabel").empty();
}

// Looks the field up in the item's schema on first use and keeps it. A failed lookup leaves the
// cache empty and is tried again on the next call, and setItem() clears it because another item
// may have another schema.
std::shared_ptr<TQMSchemaField> TQKBlockFieldValueCollectionViewCell::blockSchemaField() {
    if (!blockSchemaField_ && item()) {
        const auto schema = item()->itemSchema();
        const auto byName = schema ? schema->fieldsByName() : nullptr;
        if (byName) blockSchemaField_ = byName->find(blockField());
    }
    return blockSchemaField_;
}

// Tells the two modes of the cell apart, ignoring case. While the schema field can't be found the
// answer is false, so the value is treated as a list.
bool TQKBlockFieldValueCollectionViewCell::isSingleBlock() {
    auto field = blockSchemaField();
    return field && fnd::text::equalsIgnoringCase(field->dataType(), "block");
}

// Makes an empty block of the type the schema field names. Null comes back if the field, its block
// type or the schema for that type is missing, and callers must check for it.
std::shared_ptr<TQMItem> TQKBlockFieldValueCollectionViewCell::newBlockItem() {
    auto field = blockSchemaField();
    if (!field || field->blockType().empty()) return nullptr;
    auto store = TQMDataManager::installedOrSharedInstance();
    auto schema = store->itemSchemaByNameForItemType(field->blockType());
    return schema ? store->itemInstanceForItemSchema(schema) : nullptr;
}

// The blocks to display, read without writing to the item, so that layout alone never modifies it.
// blockList() is its counterpart for edits.
fnd::Array TQKBlockFieldValueCollectionViewCell::readOnlyBlockList() {
    if (!item()) return {};
    const std::string field = blockField();
    const fnd::Value value = item()->valueForKey(field);
    if (isSingleBlock()) {
        // The cached block comes first so that repeated layout passes show the same instance.
        // Without it, an empty field would get a new made-up block in each pass and lose what the
        // user had typed.
        auto cached = blockItemsByField_.find(field);
        if (cached != blockItemsByField_.end() && cached->second) return {fnd::Value(cached->second)};
        std::shared_ptr<TQMItem> block;
        // A single block may be stored as an array or as a bare item. The first array entry is
        // tried, then the value itself, and a new block is made if neither is an item.
        if (value.isArray() && !value.array().empty()) block = value.array().front().objectAs<TQMItem>();
        if (!block) block = value.objectAs<TQMItem>();
        if (!block) block = newBlockItem();
        if (!block) return {};
        blockItemsByField_[field] = block;
        return {fnd::Value(block)};
    }
    // A list shows its blocks; a lone item shows as one row, a text as none.
    if (value.isArray()) return value.array();
    if (value.objectAs<TQMItem>()) return {value};
    return {};
}

// The blocks as a list to edit. Unless editing is disabled, the item also gets the value back in
// normal form: a lone item X becomes the list {X}, and a nil value becomes an empty list. The
// returned array is a copy, so a caller that changes it must set it on the item itself.
fnd::Array TQKBlockFieldValueCollectionViewCell::blockList() {
    if (!item()) return {};
    const std::string field = blockField();
    const fnd::Value value = item()->valueForKey(field);
    if (isSingleBlock()) {
        std::shared_ptr<TQMItem> block;
        if (value.isArray() && !value.array().empty()) block = value.array().front().objectAs<TQMItem>();
        if (!block) block = value.objectAs<TQMItem>();
        if (!block) block = newBlockItem();
        if (!block) return {};
        if (!editDisabled_) item()->setValueForKey(field, fnd::Value(block));
        return {fnd::Value(block)};
    }
    if (value.isArray()) blockList_ = value.array();
    else if (value.objectAs<TQMItem>()) blockList_ = {value};
    else blockList_ = {};
    if (!editDisabled_) item()->setValueForKey(field, fnd::Value(blockList_));
    return blockList_;
}

// The y at which the first block starts. It reads the current frames of the title and top toolbar,
// so layoutSubviews() must place the toolbar before calling it.
float TQKBlockFieldValueCollectionViewCell::contentStartHeight() {
    float start = 0;
    if (!titleLabelDisabled() && outlets_.title) {
        const fnd::Rect f = outlets_.title->frame();
        start = static_cast<float>(f.origin.y + f.size.height);
    }
    if (!editDisabled_ && !isSingleBlock() && !disableCreateBlock() && outlets_.topToolbar) {
        const fnd::Rect f = outlets_.topToolbar->frame();
        // Replaces the title's bottom edge instead of adding to it, since the toolbar's frame
        // already lies below the title. With a title 30 high and a toolbar at y 30 of height 44,
        // start is 74, not 104.
        start = static_cast<float>(f.origin.y + f.size.height);
        // The scan label sits under the toolbar at the same height, so the blocks move down by one
        // more bar.
        if (hasScanLabel()) start += static_cast<float>(kToolbarHeight);
    }
    return start;
}

void TQKBlockFieldValueCollectionViewCell::setItem(std::shared_ptr<TQMItem> newItem) {
    // Setting the same item again must not throw away rows, which may hold an edit in progress,
    // nor the cached single block.
    if (newItem == item()) {
        TQKEditDetailCollectionViewCell::setItem(std::move(newItem));
        return;
    }
    TQKEditDetailCollectionViewCell::setItem(std::move(newItem));
    // Another item: its rows, remove buttons and single block start afresh.
    for (const auto& row : rows_)
        if (row) row->removeFromSuperview();
    for (const auto& button : removeButtons_)
        if (button) button->removeFromSuperview();
    rows_.clear();
    removeButtons_.clear();
    blockItemsByField_.clear();
    blockSchemaField_.reset();
    // Changes made to the previous item must not cause a made-up block to be stored in this one.
    userModified_ = false;
    // No rows are left at this point, so this just requests the layout that builds them.
    refresh();
}

// Also overwrites editDisabled_, which decides whether blockList() writes to the item and whether
// toolbars and Remove buttons get room. Existing rows are switched at once; rows made later get
// the state during layout.
void TQKBlockFieldValueCollectionViewCell::setEditing(bool editing) {
    TQKEditDetailCollectionViewCell::setEditing(editing);
    editDisabled_ = !editing;
    for (const auto& row : rows_)
        if (row) row->setEditing(editing);
    setNeedsLayout();
}

void TQKBlockFieldValueCollectionViewCell::refresh() {
    for (const auto& row : rows_)
        if (row) row->refresh();
    setNeedsLayout();
}

// Adds up the heights of the rows shown by the last layout, plus the controls that editing brings.
// Blocks without a row are not counted until layout has built one.
fnd::Size TQKBlockFieldValueCollectionViewCell::sizeNeeded() const {
    // contentStartHeight() is not const because it may fill the schema field cache on the way.
    auto* self = const_cast<TQKBlockFieldValueCollectionViewCell*>(this);
    double height = self->contentStartHeight();
    for (const auto& row : rows_) {
        // addBlock() leaves a null slot at the front for a new block until the next layout.
        if (!row) continue;
        height += row->sizeNeeded().height;
        if (!editDisabled_) height += kRemoveButtonHeight;
    }
    if (!editDisabled_) height += kToolbarHeight;
    return {bounds().width(), height};
}

void TQKBlockFieldValueCollectionViewCell::sizeToFit() {
    ui::CollectionViewCell::sizeToFit();
    setFrame({frame().origin, sizeNeeded()});
}

// Done once per cell, from the first layout that has an item, because the visibility clauses need
// an item to be evaluated against.
void TQKBlockFieldValueCollectionViewCell::initialLayout() {
    rows_.clear();
    removeButtons_.clear();
    // The sheet's modal header colour is one that white labels read on (as
    // on modal headers), so the add and camera items are white there; on the
    // light fallback bar they keep the default tint.
    const auto sheetHeader = TQKStyleManager::colorForKey("defaultModalHeaderColor");
    const gfx::Color header = sheetHeader.value_or(gfx::Color::white(0.9));
    const std::optional<gfx::Color> itemTint =
        sheetHeader ? std::optional<gfx::Color>(gfx::Color::white(1)) : std::nullopt;
    if (outlets_.topToolbar) {
        outlets_.topToolbar->setBackgroundColor(header);
        outlets_.topToolbar->setBarTintColor(header);
        outlets_.topToolbar->setTintColor(itemTint);
    }
    if (outlets_.bottomToolbar) {
        outlets_.bottomToolbar->setBackgroundColor(header);
        outlets_.bottomToolbar->setTintColor(itemTint);
    }
    if (outlets_.scanLabel) outlets_.scanLabel->setHidden(true);
    if (outlets_.title) {
        const std::string label = FormKeys::entryText(config(), "label");
        // Without a label in the configuration, the title is made from the words of the field
        // name.
        outlets_.title->setText(label.empty() ? wordsFromCamelCase(blockField()) : label);
    }
    // No scan action, or one hidden by its clause, takes the camera item off both bars for good,
    // since this setup is not repeated.
    if (!scanAction()) {
        if (outlets_.topToolbar) ToolbarTQKExtensions::removeItem(*outlets_.topToolbar, outlets_.topCamera, false);
        if (outlets_.bottomToolbar) ToolbarTQKExtensions::removeItem(*outlets_.bottomToolbar, outlets_.bottomCamera, false);
    }
    // Without createOptions the add items stay. They go when a visibility clause exists and
    // evaluates to false.
    if (auto options = createOptions()) {
        const fnd::Value& clause = FormKeys::entry(*options, "visibilityClause");
        if (!clause.isNilOrNull() && !TQCVisibilityManager::evaluateVisibility(clause, item())) {
            if (outlets_.topToolbar) ToolbarTQKExtensions::removeItem(*outlets_.topToolbar, outlets_.topAdd, false);
            if (outlets_.bottomToolbar) ToolbarTQKExtensions::removeItem(*outlets_.bottomToolbar, outlets_.bottomAdd, false);
        }
    }
    hasDoneInitialLayout_ = true;
}

// Brings rows and buttons in line with the item's blocks and stacks them from top to bottom, with
// y as the running bottom edge. Controls are placed or hidden first because the start height
// depends on the toolbar's frame.
void TQKBlockFieldValueCollectionViewCell::layoutSubviews() {
    TQKEditDetailCollectionViewCell::layoutSubviews();
    if (!item()) return;
    if (!hasDoneInitialLayout_) initialLayout();
    const double width = static_cast<float>(bounds().width());
    const fnd::Array blocks = readOnlyBlockList();
    const bool single = isSingleBlock();
    // Reaching the limit is enough to hide both bars: with a maximum of 3, the third block hides
    // them and removing one brings them back.
    const bool limitReached = static_cast<std::int64_t>(blocks.size()) >= maxNumOfBlocks().value_or(kDefaultMaxBlocks);
    auto& top = outlets_.topToolbar;
    auto& bottom = outlets_.bottomToolbar;
    // With no blocks the top bar is enough, so a second one below it is left out.
    if (bottom) bottom->setHidden(blocks.empty() || editDisabled_ || single || disableCreateBlock() || limitReached);
    if (top) {
        // Without a title the bar moves up to y 0. This has to happen before contentStartHeight()
        // reads its frame.
        if (titleLabelDisabled()) top->setFrame({0, 0, top->frame().size.width, top->frame().size.height});
        top->setFrame({top->frame().origin, {width, kToolbarHeight}});
        top->setHidden(editDisabled_ || single || disableCreateBlock() || limitReached);
    }
    if (outlets_.title) outlets_.title->setHidden(titleLabelDisabled());
    for (const auto& button : removeButtons_)
        if (button && !editing()) button->setHidden(true);
    if (auto& scan = outlets_.scanLabel) {
        if (hasScanLabel() && !editDisabled_ && editing() && top) {
            const fnd::Rect t = top->frame();
            scan->setFrame({t.origin.x, t.origin.y + t.size.height, t.size.width, kToolbarHeight});
            scan->setHidden(false);
            // The action can be dereferenced here because hasScanLabel() has just found it for the
            // same item.
            scan->setText(FormKeys::entryText(*scanAction(), "scanLabel"));
            scan->setTextEdgeInsets({0, kScanInset, 0, 0});
            if (top->barTintColor()) scan->setBackgroundColor(*top->barTintColor());
            scan->setTextColor(gfx::Color::white(1));
            contentView().bringSubviewToFront(scan.get());
        } else {
            scan->setHidden(true);
        }
    }
    double y = contentStartHeight();
    std::weak_ptr<TQKBlockFieldValueCollectionViewCell> weakSelf = self();
    // Slot i of rows_ and removeButtons_ belongs to block i. Existing views are reused, and a null
    // or missing slot gets a new one, which is how an added block receives its row without
    // disturbing the others.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        auto block = blocks[i].objectAs<TQMItem>();
        std::shared_ptr<TQKFieldValueCollectionViewCell> row = i < rows_.size() ? rows_[i] : nullptr;
        if (!row) {
            row = std::make_shared<TQKFieldValueCollectionViewCell>();
            // The height of 1 is a placeholder until the row has been measured below.
            row->setFrame({0, 0, width, 1});
            row->setSection(section());
            row->setNavigationController(navigationController());
            row->setTransactionId(transactionId());
            row->setContext(context());
            row->setPerformLocalQueries(performLocalQueries());
            // The cell is its rows' delegate, so their changes of size, content and focus pass
            // through here before they reach the cell's own delegate.
            row->setDelegate(std::static_pointer_cast<TQKEditDetailCollectionViewCellDelegate>(self()));
            TQKLayerEffects::borderOnLayer(row->layer(), gfx::Color::white(2.0 / 3.0), kBlockRowBorder,
                                           TQKLayerEffects::kBottom);
            if (i < rows_.size()) rows_[i] = row;
            else rows_.push_back(row);
            contentView().addSubview(row);
        }
        row->setDrawerMode(drawerMode());
        row->setEditing(editing());
        // The row is given its block on each pass, since a reused row may now stand for a
        // different one.
        row->setItem(block);
        row->setEditDisabled(editDisabled_);
        // The row gets its real width and is laid out before it is asked for its height, so the
        // answer reflects this width and block. The frame is then set again with that height.
        row->setFrame({0, y, width, row->frame().size.height});
        row->layoutIfNeeded();
        const double h = row->sizeNeeded().height;
        row->setFrame({0, y, width, h});
        y += h;
        // A single block belongs to its field and can't be removed, so it has no button.
        if (single) continue;
        std::shared_ptr<ui::Button> button = i < removeButtons_.size() ? removeButtons_[i] : nullptr;
        if (!button) {
            button = std::make_shared<ui::Button>(ui::ButtonType::System, fnd::Rect{0, 0, width, kRemoveButtonHeight});
            button->setTitle(std::string("Remove"));
            // The handler passes the button and not its index, because the index shifts when
            // blocks are added or removed. The weak pointer avoids a cycle through the button the
            // cell owns.
            button->addHandler(ui::ControlEventTouchUpInside, [weakSelf](ui::Control& control) {
                auto cell = weakSelf.lock();
                if (auto* pressed = dynamic_cast<ui::Button*>(&control); cell && pressed) cell->confirmRemoval(*pressed);
            });
            if (i < removeButtons_.size()) removeButtons_[i] = button;
            else removeButtons_.push_back(button);
            contentView().addSubview(button);
        }
        button->setFrame({0, y, width, kRemoveButtonHeight});
        button->setHidden(editDisabled_ || !editing());
        // The room goes with editDisabled_, the same test sizeNeeded() uses.
        if (!editDisabled_) y += kRemoveButtonHeight;
    }
    // A list shorter than the rows shown (a save or Cancel took lines away):
    // the rows and buttons past it go, or the size asked for would count
    // them while the layout does not, and each pass would ask again.
    for (std::size_t i = blocks.size(); i < rows_.size(); ++i)
        if (rows_[i]) rows_[i]->removeFromSuperview();
    if (rows_.size() > blocks.size()) rows_.resize(blocks.size());
    // A single block keeps no buttons, so those left from a list are removed as well.
    const std::size_t buttonsKept = single ? 0 : blocks.size();
    for (std::size_t i = buttonsKept; i < removeButtons_.size(); ++i)
        if (removeButtons_[i]) removeButtons_[i]->removeFromSuperview();
    if (removeButtons_.size() > buttonsKept) removeButtons_.resize(buttonsKept);
    // Follows the last block. While editing is enabled its height is counted even if the bar is
    // hidden, as sizeNeeded() does.
    if (bottom) {
        bottom->setFrame({0, y, width, bottom->frame().size.height});
        if (!editDisabled_) y += bottom->frame().size.height;
    }
    contentView().setFrame({0, 0, width, y});
    // The host is asked for a new size when the height differs from the last pass or from the
    // current bounds. If the last height was 132 and y is now 176 it is told; once both agree with
    // y, it stays quiet and layout settles. The first test uses float because lastHeight_ is
    // stored with that precision.
    if (auto d = delegate(); d && (static_cast<float>(y) != lastHeight_ || y != bounds().height()))
        d->collectionViewCellDidChangeSizeNeeded(*this, sizeNeeded(), false);
    lastHeight_ = static_cast<float>(y);
    if (top) {
        top->setFrame({top->frame().origin, {width, kToolbarHeight}});
        // Added rows come later in the view order, so the bar is raised above them again.
        contentView().bringSubviewToFront(top.get());
    }
}

// The single block shown goes into the item once its user changed it; one
// made up for an empty field is the screen's own, not the user's change.
void TQKBlockFieldValueCollectionViewCell::storeSingleBlock() {
    // The cache is filled only for a single block field, so for a list this returns here and
    // leaves the value alone.
    auto cached = blockItemsByField_.find(blockField());
    if (cached == blockItemsByField_.end() || !cached->second || !item() || !userModified_) return;
    // The item already holds this very block, so writing it again would change nothing.
    if (item()->valueForKey(blockField()).objectAs<TQMItem>() == cached->second) return;
    item()->setValueForKey(blockField(), fnd::Value(cached->second));
}

void TQKBlockFieldValueCollectionViewCell::reportModified(const std::shared_ptr<TQMItem>& changed,
                                                          const std::vector<std::string>& fields) {
    // Set before anyone is told, because storeSingleBlock() refuses to write until it is true.
    userModified_ = true;
    if (auto d = delegate()) d->collectionViewCellDidModifyItem(*this, changed, fields);
}

// Creates a block, fills in the configured start values, puts it at the front or end of the list
// and reports the change. Nothing happens if no block can be made. The block limit is not checked
// here: layout enforces it by hiding the bars.
void TQKBlockFieldValueCollectionViewCell::addBlock(bool top) {
    auto block = newBlockItem();
    if (!block) return;
    std::vector<std::string> names;
    if (auto options = createOptions()) {
        // "set" wins over "setFields" here.
        const fnd::Value& set = options->count("set") ? FormKeys::entry(*options, "set")
                                                      : FormKeys::entry(*options, "setFields");
        // The names of the fields set on the new block are kept for the report to the delegate.
        if (auto list = FormKeys::list(set)) names = TQMItemLanguageParsingExtensions::setKeyValuesFromSet(block, *list);
    }
    fnd::Array list = blockList();
    if (top) {
        // Null slots at the front keep the existing views with their blocks. Rows {A, B} become
        // {null, A, B} beside the list {new, a, b}, and layout fills slot 0. At the end no
        // placeholder is needed, since layout appends what is missing.
        removeButtons_.insert(removeButtons_.begin(), nullptr);
        rows_.insert(rows_.begin(), nullptr);
        list.insert(list.begin(), fnd::Value(block));
    } else {
        list.push_back(fnd::Value(block));
    }
    // The list is a value: the item gets the changed one back.
    blockList_ = list;
    item()->setValueForKey(blockField(), fnd::Value(list));
    // The block field itself is reported too, after the fields set inside the new block.
    names.push_back(blockField());
    reportModified(item(), names);
    setNeedsLayout();
}

// Asks before removing. The index is looked up when the answer comes, by finding the button in
// removeButtons_, as the list may have changed while the alert was open. A button that is gone by
// then removes nothing.
void TQKBlockFieldValueCollectionViewCell::confirmRemoval(ui::Button& button) {
    std::weak_ptr<TQKBlockFieldValueCollectionViewCell> weakSelf = self();
    std::weak_ptr<ui::View> weakButton = button.shared_from_this();
    AlertTQKExtensions::alertViewWithCompletionBlock(
        "Are you Sure?", "Are you sure you wish to remove this block?",
        [weakSelf, weakButton](int index) {
            auto cell = weakSelf.lock();
            auto pressed = weakButton.lock();
            // Index 0 is "No" and 1 is "Yes", so any other answer leaves the block in place.
            if (!cell || !pressed || index != 1) return;
            for (std::size_t i = 0; i < cell->removeButtons_.size(); ++i)
                if (cell->removeButtons_[i] == pressed) {
                    cell->removeBlockAtIndex(i);
                    return;
                }
        },
        "No", {"Yes"})
        ->show();
}

// Takes the block out of the item and its row and button out of the same slot, which keeps the
// three aligned: removing index 1 of 3 moves the third block, row and button to index 1. The
// bounds are checked separately because rows and buttons may not exist yet for a block that has
// not been laid out.
void TQKBlockFieldValueCollectionViewCell::removeBlockAtIndex(std::size_t index) {
    fnd::Array list = blockList();
    if (index < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    blockList_ = list;
    if (item()) item()->setValueForKey(blockField(), fnd::Value(list));
    if (index < rows_.size()) {
        if (rows_[index]) rows_[index]->removeFromSuperview();
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    if (index < removeButtons_.size()) {
        if (removeButtons_[index]) removeButtons_[index]->removeFromSuperview();
        removeButtons_.erase(removeButtons_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    reportModified(item(), {blockField()});
    setNeedsLayout();
}

// Passes the call on to the rows and answers false if one of them does. The loop goes on after a
// refusal, so the later rows are still called, and they share the same message string.
bool TQKBlockFieldValueCollectionViewCell::editDetailViewController(TQKEditDetailViewController* controller,
                                                                    const std::string& transactionId,
                                                                    std::string& message) {
    // Comes first, so a changed single block is already part of the item when the rows are called.
    storeSingleBlock();
    bool answer = true;
    for (const auto& row : rows_)
        if (row && !row->editDetailViewController(controller, transactionId, message)) answer = false;
    return answer;
}

void TQKBlockFieldValueCollectionViewCell::collectionViewCellDidChangeSizeNeeded(TQKEditDetailCollectionViewCell&,
                                                                                 fnd::Size, bool) {
    // A row that grew or shrank moves those below it. The next layout restacks them and tells the
    // host if the total changed.
    setNeedsLayout();
}

void TQKBlockFieldValueCollectionViewCell::collectionViewCellDidModifyItem(TQKEditDetailCollectionViewCell&,
                                                                           const std::shared_ptr<TQMItem>& changed,
                                                                           const std::vector<std::string>& fields) {
    // The order matters: reporting marks the user's change, and without that mark
    // storeSingleBlock() would return without writing the block.
    reportModified(changed, fields);
    storeSingleBlock();
}

void TQKBlockFieldValueCollectionViewCell::collectionViewCellDidChangeFirstResponder(
    TQKEditDetailCollectionViewCell&, const std::shared_ptr<ui::View>& view) {
    // Moving the focus is another moment to store a changed single block, before the host hears of
    // it.
    storeSingleBlock();
    auto d = delegate();
    if (d && d->implementsDidChangeFirstResponder()) d->collectionViewCellDidChangeFirstResponder(*this, view);
}

// ---- Scanning ----------------------------------------------------------------

void TQKBlockFieldValueCollectionViewCell::startScanning() {
    // The cell keeps the reader alive while it is on screen, and closeScanInterface() lets it go.
    reader_ = std::make_shared<TQKCaptureViewController>(std::string(), TQMDataManager::TPKBundle());
    reader_->setDelegate(std::static_pointer_cast<TQKCaptureViewControllerDelegate>(self()));
    reader_->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    TQKNavigationViewController::sharedInstance()->present(reader_, true);
}

void TQKBlockFieldValueCollectionViewCell::closeScanInterface() {
    TQKNavigationViewController::sharedInstance()->dismiss(true);
    reader_.reset();
}

void TQKBlockFieldValueCollectionViewCell::captureViewControllerDidCancel(TQKCaptureViewController& reader) {
    reader.stopReading();
    closeScanInterface();
}

void TQKBlockFieldValueCollectionViewCell::captureViewController(TQKCaptureViewController& reader,
                                                                 const std::string& value, const std::string&) {
    // An empty read is ignored and the reader keeps running.
    if (value.empty()) return;
    dev::SystemSound::play(dev::SystemSound::kCodeReadSound);
    // Stops before the lookup, so the same code is not read again while the search or an alert is
    // pending.
    reader.stopReading();
    didScanValue(value, reader);
}

void TQKBlockFieldValueCollectionViewCell::didScanValue(const std::string& code, TQKCaptureViewController& reader) {
    auto action = scanAction();
    if (!action) return;
    const auto setFields = FormKeys::list(FormKeys::entry(*action, "setFields"));
    if (!setFields) return;
    // Both values are bound as filter values, so a code cannot change the query.
    auto filter = TQMQueryFilter::queryFilterAndFilters(
        {TQMFilter::initWithField("itemType",
                                  fnd::Value(TQKCaptureViewController::capturableItemType(
                                      FormKeys::entryText(*action, "scanItemType"))),
                                  8),
         TQMFilter::initWithField("code", fnd::Value(code), 8)});
    // The search and the alerts finish later, possibly after the cell or reader has gone, so both
    // are held weakly and checked again in each callback.
    std::weak_ptr<TQKBlockFieldValueCollectionViewCell> weakSelf = self();
    std::weak_ptr<ui::ViewController> weakReader = reader.shared_from_this();
    // Copies for the callbacks, which run after this function's locals have gone.
    const fnd::Dictionary keys = *action;
    const fnd::Array set = *setFields;
    TQMDataManager::installedOrSharedInstance()->allItemsOfType(
        "ScanCode", filter, {}, true, [weakSelf, weakReader, keys, set](const std::shared_ptr<TQMSearchResultsStatic>& found) {
            const fnd::Array codes = found ? found->allItems() : fnd::Array{};
            if (codes.empty()) return;
            // Moves to the main queue, where the cell's state and the alerts may be touched. The
            // cell and its item are checked there, since either may have changed in the meantime.
            fnd::DispatchQueue::main()->async([weakSelf, weakReader, keys, set, codes] {
                auto cell = weakSelf.lock();
                if (!cell || !cell->item()) return;
                const fnd::Array blocks = cell->blockList();
                std::shared_ptr<TQMItem> block;
                std::string notFound;
                // The first scan code that matches a block wins. Otherwise notFound keeps the text
                // of the last code tried: with two codes that both fail, the second one's message
                // is shown.
                for (const auto& entry : codes) {
                    auto scanCode = entry.objectAs<TQMItem>();
                    if (!scanCode) continue;
                    const fnd::Value match = FormSupport::valueForStatement(scanCode, FormKeys::entryText(keys, "matchValue"));
                    // The match value is computed from the scan code and compared as text with
                    // matchField of each block.
                    block = itemWithField(blocks, FormKeys::entryText(keys, "matchField"), blockValueText(match))
                                .objectAs<TQMItem>();
                    if (block) break;
                    notFound = blockValueText(
                        FormSupport::valueForStatement(scanCode, FormKeys::entryText(keys, "notFoundStatement")));
                }
                if (block) {
                    const std::string confirm =
                        blockValueText(FormSupport::valueForStatement(block, FormKeys::entryText(keys, "confirmStatement")));
                    // No confirm text means no question: the values are set at once and the
                    // scanner closes.
                    if (confirm.empty()) {
                        cell->applyScan(block, set, cell->blockField());
                        cell->closeScanInterface();
                        cell->setNeedsLayout();
                        return;
                    }
                    AlertTQKExtensions::alertViewWithCompletionBlock(
                        "Confirm", confirm,
                        [weakSelf, block, set](int index) {
                            auto confirmed = weakSelf.lock();
                            if (!confirmed) return;
                            // Index 1 is "Ok". "Cancel" skips the change, but the scanner closes
                            // in both cases.
                            if (index == 1) confirmed->applyScan(block, set, confirmed->blockField());
                            confirmed->closeScanInterface();
                        },
                        "Cancel", {"Ok"})
                        ->show();
                    return;
                }
                // With no message to show, the scanner closes without an alert.
                if (notFound.empty()) {
                    cell->closeScanInterface();
                    return;
                }
                AlertTQKExtensions::alertViewWithCompletionBlock(
                    "Error", notFound,
                    [weakSelf, weakReader](int index) {
                        auto failed = weakSelf.lock();
                        if (!failed) return;
                        // "Try Again" restarts the reader that is still on screen, if it still
                        // exists. "Cancel" closes it.
                        if (index == 1) {
                            if (auto again = std::dynamic_pointer_cast<TQKCaptureViewController>(weakReader.lock()))
                                again->startReading();
                        } else {
                            failed->closeScanInterface();
                        }
                    },
                    "Cancel", {"Try Again"})
                    ->show();
            });
        });
}

// Sets the configured values on the matched block in place. The host is told that the block field
// of the owning item changed, not the fields inside the block, and hears nothing if no field was
// set.
void TQKBlockFieldValueCollectionViewCell::applyScan(const std::shared_ptr<TQMItem>& block, const fnd::Array& setFields,
                                                     const std::string& field) {
    const auto names = TQMItemLanguageParsingExtensions::setKeyValuesFromSet(block, setFields);
    if (!names.empty()) reportModified(item(), {field});
}

}  // namespace tq
