/*
 * Runs a data grid as one cell of a form: it loads the rows, sizes itself to them and writes adds,
 * toggles and deletes back to the form's item. The first layout calls refresh(), which reads the
 * grid definition on the store's queue and then calls reloadData(); fetchData() picks a source and
 * its result lands in results_. Store reads run on the store's queue, while the cell's state is
 * changed on the main queue. The create button opens a picker or a form whose callbacks change the
 * item and then bring the grid up to date.
 */
#include "grid/TQKDataGridCollectionViewCell.h"

#include <algorithm>

#include "controls/TQKDimensionSelectManager.h"
#include "controls/TQKItemSelectViewController.h"
#include "controls/TQKTextSelectViewController.h"
#include "core/StringHelpers.h"
#include "core/TQCLog.h"
#include "datamodel/SqlText.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "forms/FormSeams.h"
#include "forms/editdetail/TQKEditDetailViewController.h"
#include "forms/formview/TQKFormViewController.h"
#include "foundation/Bundle.h"
#include "foundation/ClassRegistry.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Text.h"
#include "grid/TQKColumnSort.h"
#include "grid/TQKDataGridDefinition.h"
#include "grid/TQKNewDataGridView.h"
#include "grid/TQMDataGridStyle.h"
#include "results/TQMDataManagerRDS.h"
#include "results/TQMDataManagerSearchAsync.h"
#include "results/TQMSearchResultsCollector.h"
#include "results/TQMSearchResultsRDSPaginated.h"
#include "results/TQMSearchResultsSQLitePaginated.h"
#include "results/TQMSearchResultsStatic.h"
#include "statements/TQMContext.h"
#include "statements/TQMFunction.h"
#include "statements/TQMItemLanguageParsingExtensions.h"
#include "statements/TQMItemPath.h"
#include "statements/TQMQueryFilter.h"
#include "statements/TQMStatementEvaluator.h"
#include "store/TQMDataManager.h"
#include "zelmore/TQKEndpoint.h"
#include "shell/TQCGadgetController.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"
#include "ui/controllers/PopoverController.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQKObjectHolder.h"
#include "uikit/TQKSimpleTextViewController.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/Toolbar.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

namespace {

// refresh() takes the text between the brackets as the kind of function to look for, so a
// replacement must keep the "...[Kind]" form.
constexpr const char* kGridCellLocalFunctionType = "/Function/functionType[SQLiteQuery]";
constexpr const char* kGridCellServerFunctionType = "/Function/functionType[RDSQuery]";
constexpr unsigned kGridCellEquals = 8;

// Anything that is not text becomes "", so a missing, null or wrongly typed config entry reads as
// not set and callers need a single empty() test.
std::string gridCellText(const fnd::Value& value) { return value.isString() ? value.string() : std::string(); }

// Gives a nil value for a missing key, which lets callers go straight on to isDictionary(),
// boolValue() or gridCellText().
fnd::Value gridCellConfigValue(const fnd::Dictionary& config, const std::string& key) {
    auto it = config.find(key);
    return it == config.end() ? fnd::Value() : it->second;
}

// Enumerations and dimensions sort by their text.
fnd::Value gridCellSortValue(const fnd::Value& value) {
    return value.isObject() ? fnd::Value(value.stringValue()) : value;
}

void gridCellSortRows(results::Items& rows, const std::string& field, bool ascending) {
    if (field.empty()) return;
    // The sort is stable and the descending case swaps the operands instead of negating the
    // result, so rows with equal values keep their order in both directions. A null row sorts as a
    // nil value.
    std::stable_sort(rows.begin(), rows.end(), [&](const results::ItemPtr& a, const results::ItemPtr& b) {
        const fnd::Value left = a ? gridCellSortValue(a->valueForKey(field)) : fnd::Value();
        const fnd::Value right = b ? gridCellSortValue(b->valueForKey(field)) : fnd::Value();
        return ascending ? left.compare(right) < 0 : right.compare(left) < 0;
    });
}

std::shared_ptr<TQMQueryFilter> gridCellJsonFilter(const fnd::Value& value) {
    return value.isArray() ? TQMQueryFilter::initWithArray(value) : nullptr;
}

results::Items gridCellItems(const fnd::Array& values) {
    results::Items items;
    // Values that are not items are dropped, so the result can be shorter than the array and its
    // indexes need not match.
    for (const auto& value : values)
        if (auto item = value.objectAs<TQMItem>()) items.push_back(item);
    return items;
}

TQMSchemaFieldPtr gridCellSchemaField(const TQMItemPtr& item, const std::string& name) {
    // Null for a missing item, name, schema or field, so callers can treat "no such field" as one
    // case.
    if (!item || name.empty() || !item->itemSchema()) return nullptr;
    auto fields = item->itemSchema()->fieldsByName();
    return fields ? fields->find(name) : nullptr;
}

// The cell's own interface: the title label, the toolbar and the grid view,
// the cell first. The title is 30 points high, the toolbar 44.
std::shared_ptr<ui::View> buildGridCellInterface(ui::Responder*) {
    auto cell = std::make_shared<TQKDataGridCollectionViewCell>();
    cell->setFrame(fnd::Rect(0, 0, 1024, 300));
    auto title = std::make_shared<ui::Label>();
    title->setFrame(fnd::Rect(10, 0, 1004, 30));
    auto toolbar = std::make_shared<ui::Toolbar>(fnd::Rect(0, 30, 1024, ui::Toolbar::kHeight));
    auto grid = TQKNewDataGridView::gridWithFrame(fnd::Rect(0, 30, 1024, 270));
    // The cell holds the toolbar, the toolbar its button and the button this handler; a strong
    // pointer here would close the circle and keep the cell from being freed.
    std::weak_ptr<TQKDataGridCollectionViewCell> weak = cell;
    toolbar->setItems({std::make_shared<ui::BarButtonItem>(ui::SystemItem::FlexibleSpace),
                       std::make_shared<ui::BarButtonItem>(ui::SystemItem::Add, [weak](ui::BarButtonItem&) {
                           if (auto self = weak.lock()) self->createButtonPressed();
                       })});
    cell->contentView().addSubview(title);
    cell->contentView().addSubview(toolbar);
    cell->contentView().addSubview(grid);
    cell->setOutlets(title, toolbar, grid);
    return cell;
}

// Lets form code that knows just a plain view hide a grid's header. The return value says whether
// the view was a data grid cell, so it is true even when that cell has no grid to change.
class GridCellHeaderSeam : public FormsGridHeader {
  public:
    bool setHideHeader(ui::View& view, bool hide) override {
        auto* cell = dynamic_cast<TQKDataGridCollectionViewCell*>(&view);
        if (!cell) return false;
        if (auto grid = cell->dataGridView()) grid->setHideHeader(hide);
        return true;
    }
};

}  // namespace

TQKDataGridCollectionViewCell::TQKDataGridCollectionViewCell() : TQKEditDetailCollectionViewCell(kReuseIdentifier) {}

TQKDataGridCollectionViewCell::~TQKDataGridCollectionViewCell() = default;

void TQKDataGridCollectionViewCell::registerClasses() {
    // Registers the builder together with a hook that calls awake() on the built cell, which is
    // what connects the grid to its host.
    ui::InterfaceRegistry::shared().add(fnd::Bundle::framework(), kInterfaceName, buildGridCellInterface,
                                        [](ui::View& top, ui::Responder*) {
                                            if (auto* cell = dynamic_cast<TQKDataGridCollectionViewCell*>(&top))
                                                cell->awake();
                                        });
    FormSeams::setGridHeader(std::make_shared<GridCellHeaderSeam>());
}

void TQKDataGridCollectionViewCell::setOutlets(const std::shared_ptr<ui::Label>& title,
                                               const std::shared_ptr<ui::Toolbar>& toolbar,
                                               const std::shared_ptr<TQKNewDataGridView>& grid) {
    titleLabel_ = title;
    toolbar_ = toolbar;
    dataGridView_ = grid;
}

// The delegate is set here and not in the constructor, because weakSelf() relies on
// shared_from_this(), which needs a shared_ptr that already owns the cell.
void TQKDataGridCollectionViewCell::awake() {
    if (auto grid = dataGridView()) grid->setDelegate(weakSelf());
}

std::weak_ptr<TQKDataGridCollectionViewCell> TQKDataGridCollectionViewCell::weakSelf() {
    return std::dynamic_pointer_cast<TQKDataGridCollectionViewCell>(shared_from_this());
}

std::shared_ptr<TQMDataManager> TQKDataGridCollectionViewCell::store() const {
    // The shared service wins when it is a TQMDataManager; the singleton is the fallback. The
    // loading methods still test the result for null.
    if (auto store = std::dynamic_pointer_cast<TQMDataManager>(StoreServices::shared())) return store;
    return TQMDataManager::sharedInstance();
}

// Reading prefers "field" and editField() prefers "blockField". With "field" set to "rows" and
// "blockField" to "lines", this returns "rows" and editField() returns "lines"; with one of them
// set, both methods return that one.
std::string TQKDataGridCollectionViewCell::fetchField() const {
    const auto cfg = config();
    const std::string field = gridCellText(gridCellConfigValue(cfg, "field"));
    return field.empty() ? gridCellText(gridCellConfigValue(cfg, "blockField")) : field;
}

std::string TQKDataGridCollectionViewCell::editField() const {
    const auto cfg = config();
    const std::string block = gridCellText(gridCellConfigValue(cfg, "blockField"));
    return block.empty() ? gridCellText(gridCellConfigValue(cfg, "field")) : block;
}

// ---- Layout -------------------------------------------------------------------------------

void TQKDataGridCollectionViewCell::layoutSubviews() {
    TQKEditDetailCollectionViewCell::layoutSubviews();
    // Runs once, at the first pass. The toolbar and the delete switch below are set again on each
    // pass, since editing can change in between.
    if (!hasDoneInitialLayout_) initialLayout();
    setToolbarHidden(!(editing() && createSupported()));
    if (auto grid = dataGridView()) grid->setIsDeleteEnabled(deleteAllowed());
}

void TQKDataGridCollectionViewCell::initialLayout() {
    // Set before the work starts, because telling the form about the size may lead to another
    // layout pass, which must not come back in here.
    hasDoneInitialLayout_ = true;
    auto title = titleLabel();
    // Without a title the toolbar moves up to the top corner and the title shrinks to nothing, so
    // the title's strip does not stay empty.
    if (titleLabelDisabled()) {
        if (auto bar = toolbar()) {
            fnd::Rect frame = bar->frame();
            frame.origin = fnd::Point{0, 0};
            bar->setFrame(frame);
        }
        if (title) title->setFrame(fnd::Rect());
    }
    if (title) {
        // Blank until fetchData() puts the definition's label here.
        title->setText("");
        if (auto font = TQKStyleManager::standardFontForKey(0)) title->setFont(*font);
    }
    tellSizeNeeded();
    // Defaults go first so that a style, if there is one already, overrides them. A style that is
    // still being read is applied later by refresh().
    applyGridDefaults();
    if (dataGridStyle_) applyStyle();
    const fnd::Value expanded = gridCellConfigValue(config(), "expanded");
    // A missing "expanded" counts as expanded. When it is present and false, this first layout
    // loads nothing and the grid waits for another call of refresh().
    if (expanded.isNilOrNull() || expanded.boolValue()) refresh();
}

void TQKDataGridCollectionViewCell::applyGridDefaults() {
    auto grid = dataGridView();
    if (!grid) return;
    const gfx::Color header = TQKStyleManager::colorForKey("defaultModalHeaderColor", gfx::Color::white(0));
    grid->setHeaderBackgroundColor(header);
    grid->setHeaderTextColor(gfx::Color::white(1));
    grid->setCellBorderColor(gfx::Color::white(2.0 / 3.0));
    grid->setLockedSeparatorColor(gfx::Color::white(1));
    grid->setHighlightBackgroundColor(gfx::Color::rgba(0, 0, 150.0 / 255.0, 1));
    // The grid itself does not scroll: reloadData() sizes it to its rows and reports the height,
    // so the form can make room for them.
    grid->setScrollEnabled(false);
    grid->setIsMultiSelectEnabled(false);
    if (gridCellConfigValue(config(), "sortingDisabled").boolValue()) grid->setSortingDisabled(true);
    if (auto bar = toolbar()) bar->setBarTintColor(header);
}

// Does nothing until both the grid and a style are there. It is called from initialLayout() and
// again from refresh() when the style arrives later, so it does not matter which of the two comes
// first.
void TQKDataGridCollectionViewCell::applyStyle() {
    auto grid = dataGridView();
    if (!grid || !dataGridStyle_) return;
    styleApplied_ = true;
    const auto& style = *dataGridStyle_;
    grid->setHeaderBackgroundColor(style.headerBackgroundColor());
    grid->setHeaderTextColor(style.headerTextColor());
    grid->setHeaderFont(style.headerTextFont());
    grid->setHighlightBackgroundColor(style.rowHighlightBackgroundColor());
    grid->setFooterBackgroundColor(style.footerBackgroundColor());
    grid->setFooterTextColor(style.footerTextColor());
    grid->setFooterFont(style.footerTextFont());
    grid->setCellBorderColor(style.rowBorderColor());
    grid->setLockedSeparatorColor(style.lockedRowBorderColor());
    grid->setCellEdgeInsets(style.valueInsets());
}

// Hidden, the grid fills the cell. Shown, the grid starts under the bar and takes the rest: a bar
// at y 30 and 44 high in a cell 300 high gives the grid y 74 and height 226. Without a bar or a
// grid nothing changes, not even the bar's visibility.
void TQKDataGridCollectionViewCell::setToolbarHidden(bool hidden) {
    auto bar = toolbar();
    auto grid = dataGridView();
    if (!bar || !grid) return;
    bar->setHidden(hidden);
    if (hidden) {
        grid->setFrame(bounds());
        return;
    }
    bringSubviewToFront(bar.get());
    fnd::Rect frame = grid->frame();
    const fnd::Rect barFrame = bar->frame();
    frame.origin.y = barFrame.origin.y + barFrame.size.height;
    frame.size.height = bounds().size.height - frame.origin.y;
    grid->setFrame(frame);
}

fnd::Size TQKDataGridCollectionViewCell::sizeNeeded() const {
    auto title = titleLabel();
    auto bar = toolbar();
    auto grid = dataGridView();
    const double t = (titleLabelDisabled() || !title) ? 0 : title->frame().size.height;
    const bool barShown = bar && !bar->isHidden();
    // The bar's height is added just when the grid starts at y 0; once setToolbarHidden() has
    // moved the grid down, the grid's y already includes the bar. With the title disabled, a bar
    // 44 high and a grid at y 44 and 200 high, the result is 0 + 0 + 44 + 200 = 244.
    const double b = (barShown && grid && grid->frame().origin.y == 0) ? bar->frame().size.height : 0;
    if (results_ && grid) {
        const fnd::Rect frame = grid->frame();
        return fnd::Size{frame.size.width, b + t + frame.origin.y + frame.size.height};
    }
    // Before there are results the grid has no meaningful height, so a fixed one is reported in
    // its place.
    return fnd::Size{bounds().size.width, t + kEmptyGridHeight + b};
}

void TQKDataGridCollectionViewCell::tellSizeNeeded() {
    if (auto form = delegate()) form->collectionViewCellDidChangeSizeNeeded(*this, sizeNeeded(), false);
}

// Deleting needs editing mode, a config that does not switch it off (a missing "enableDelete"
// allows it) and a field kind that dataGridViewDidDeleteRowAtIndexPath() knows how to shorten.
bool TQKDataGridCollectionViewCell::deleteAllowed() const {
    if (!editing()) return false;
    const fnd::Value enable = gridCellConfigValue(config(), "enableDelete");
    if (!enable.isNilOrNull() && !enable.boolValue()) return false;
    auto field = gridCellSchemaField(item(), editField());
    return field && (field->isBlock() || field->isListOfBlocks() || field->isListOfRefNum());
}

// ---- Loading ------------------------------------------------------------------------------

void TQKDataGridCollectionViewCell::refresh() {
    // Reads definition, style and function items on the store's queue, then returns to the main
    // queue to keep them and load the rows. Without a definition id or a store it returns with
    // nothing changed.
    const std::string defId = gridCellText(gridCellConfigValue(config(), "dataGridDefId"));
    auto dataManager = store();
    if (defId.empty() || !dataManager) return;
    const std::string queryKind = performLocalQueries() ? kGridCellLocalFunctionType : kGridCellServerFunctionType;
    // The block keeps just a weak pointer, so a cell that goes away during the read is not kept
    // alive; the main-queue part stops when it is gone.
    auto weak = weakSelf();
    dataManager->executeAsynch([weak, dataManager, defId, queryKind] {
        auto definition = dataManager->itemOfType(TQKDataGridDefinition::kType, defId);
        std::shared_ptr<TQMDataGridStyle> style;
        if (definition) {
            auto found = dataManager->itemOfType(TQMDataGridStyle::kType,
                                                 TQKDataGridDefinition::dataGridStyleId(*definition));
            style = std::dynamic_pointer_cast<TQMDataGridStyle>(found);
        } else {
            // Without a definition the default style is still looked up, so the grid can get its
            // colours even though no rows are loaded.
            auto found = dataManager->itemOfType(TQMDataGridStyle::kType, TQKDataGridDefinition::kDefaultStyleId);
            style = std::dynamic_pointer_cast<TQMDataGridStyle>(found);
        }
        TQMItemPtr chosen;
        TQMItemPtr first;
        if (definition) {
            const auto ids = TQKDataGridDefinition::functionIds(*definition);
            const std::vector<TQMItemPtr> candidates = TQKDataGridDefinition::functionItems(*dataManager, ids);
            // Cuts the kind out of the path: "/Function/functionType[SQLiteQuery]" becomes
            // "SQLiteQuery]" after the bracket, and dropping the last character leaves
            // "SQLiteQuery".
            const std::string wanted = queryKind.substr(queryKind.find('[') + 1);
            chosen = TQKDataGridDefinition::chooseFunction(candidates, wanted.substr(0, wanted.size() - 1), false);
            // Kept as a fallback for when no function is chosen for the wanted kind.
            if (!candidates.empty()) first = candidates.front();
        }
        fnd::DispatchQueue::main()->async([weak, definition, style, chosen, first] {
            auto self = weak.lock();
            if (!self) return;
            self->dataGridStyle_ = style;
            // A style that arrives after the first layout is applied now.
            if (style && self->hasDoneInitialLayout_) self->applyStyle();
            if (!definition) return;
            self->dataGridDef_ = definition;
            // A chosen function replaces the id in use. The fallback fills the id in just when
            // none is set, so an id set earlier wins over it.
            if (chosen)
                self->functionId_ = TQKDataGridDefinition::functionIdOf(*chosen);
            else if (first && self->functionId_.empty())
                self->functionId_ = TQKDataGridDefinition::functionIdOf(*first);
            // Meant for the reloadData() call below alone: fetchDataWithFunctionId() copies it
            // before returning, which saves a second read. Clearing it afterwards makes later
            // reloads read the function again.
            self->refreshedFunctionItem_ = chosen ? chosen : first;
            self->reloadData();
            self->refreshedFunctionItem_ = nullptr;
        });
    });
}

void TQKDataGridCollectionViewCell::reloadData() {
    // A change of editing mode can show or hide the toolbar, which changes the height needed even
    // when the rows stay the same, so it is noted for the size check below.
    const bool editingChanged = wasEditing_ != editing();
    wasEditing_ = editing();
    auto weak = weakSelf();
    // Numbers this reload. If number 5 is still loading when number 6 starts, the callback of 5
    // finds 6 in fetchGeneration_ and gives up.
    const std::uint64_t generation = ++fetchGeneration_;
    fetchData([weak, editingChanged, generation](const ResultsPtr& fetched) {
        auto self = weak.lock();
        // Only the latest reload shows: an earlier fetch that ends later is dropped.
        if (!self || generation != self->fetchGeneration_) return;
        // Set before the grid sizes itself and reloads, so that both work on the new rows.
        self->results_ = fetched;
        auto grid = self->dataGridView();
        if (!grid) return;
        self->notReadNotice_.showFor(fetched, grid, 0);
        const double before = grid->frame().size.height;
        grid->sizeToFit();
        grid->reloadData();
        const double after = grid->frame().size.height;
        // The form is told when the grid's height changed, when the cell does not have that height
        // yet, or when editing changed. A grid that grows from 120 to 200 points is reported; a
        // reload that ends at 200 again in a cell 200 high is not.
        if (after != before || self->bounds().size.height != after || editingChanged) self->tellSizeNeeded();
    });
}

// Picks one source for the rows, tried in this order: the fault function, the relation, the id
// list, the block field, and last the function. The middle three are used just when no function id
// is set. Without a definition nothing is fetched and the completion is not called.
void TQKDataGridCollectionViewCell::fetchData(Completion completion) {
    if (!dataGridDef_) return;
    const auto& definition = *dataGridDef_;
    if (auto title = titleLabel()) title->setText(definition.valueForKey("label").stringValue());
    const auto cfg = config();
    const std::string itemType = gridCellText(definition.valueForKey("itemType"));
    const fnd::Array columnList = columns();
    const std::string field = fetchField();
    // A relation in the form's config overrides the one in the definition.
    std::string relation = gridCellText(gridCellConfigValue(cfg, "relation"));
    if (relation.empty()) relation = gridCellText(definition.valueForKey("relation"));
    const std::string faultFunctionId = gridCellText(gridCellConfigValue(cfg, "faultFunctionId"));
    // The definition's own function is used when no id has been set before. Once filled in, the id
    // stays for later reloads.
    if (functionId_.empty()) functionId_ = gridCellText(definition.valueForKey("functionId"));
    const std::string listField = gridCellText(gridCellConfigValue(cfg, "field"));
    auto listSchemaField = gridCellSchemaField(item(), listField);

    // The definition's base filter, its values resolved against the form item.
    const std::shared_ptr<TQMQueryFilter> base = TQKDataGridDefinition::baseFilter(definition, item());

    // The sort: the grid's state, or the first column ascending.
    std::string sortField;
    bool ascending = true;
    if (auto grid = dataGridView(); grid && !columnList.empty()) {
        auto sort = grid->columnSort();
        // A grid with no sort yet gets the default column, ascending. It is set on the grid too,
        // so that the column it marks and the order of the fetch agree.
        if (!sort || !sort->label() || sort->label()->empty()) {
            sort = TQKColumnSort::sortWithLabel(TQKDataGridDefinition::defaultSortLabel(columnList).value_or(""),
                                                true);
            grid->setColumnSort(sort);
        }
        sortField = TQKDataGridDefinition::sortFieldForLabel(columnList, sort->label().value_or(""), true);
        ascending = sort->ascending();
    }

    // The filters are merged into a new one, so neither filter_ nor search_ is the target of a
    // merge and both can be combined afresh at the next reload.
    auto fetchFilter = TQMQueryFilter::queryFilter();
    if (base) fetchFilter->mergeWith(base);
    if (filter_) fetchFilter->mergeWith(filter_);
    if (search_) fetchFilter->mergeWith(search_);

    // The fault function serves the time before the first results: once results_ is set, reloads
    // go on to the branches below.
    if (!faultFunctionId.empty() && !results_) {
        fetchDataWithFunctionId(faultFunctionId, sortField, ascending, fetchFilter, std::move(completion));
    } else if (functionId_.empty() && !relation.empty()) {
        fetchDataWithRelation(relation, sortField, ascending, fetchFilter, std::move(completion));
    } else if (functionId_.empty() && listSchemaField &&
               (listSchemaField->isListOfRefNum() || listSchemaField->isListOfDimensions())) {
        // The field holds references, not rows, so the ids are looked up as items of the
        // definition's type. A field without a list counts as no ids and gives an empty grid.
        const fnd::Value ids = item()->valueForKey(listField);
        fetchDataWithIds(ids.isArray() ? ids.array() : fnd::Array(), itemType, sortField, ascending,
                         std::move(completion));
    } else if (functionId_.empty() && !field.empty()) {
        fetchDataWithBlockField(field, sortField, ascending, fetchFilter, std::move(completion));
    } else if (functionId_.empty()) {
        // With no source at all, a null result still reaches reloadData(), which clears results_
        // and so brings back the fixed height of an empty grid.
        deliverOnMain(std::move(completion), nullptr);
    } else {
        // The function runs with a copy of this context, so it must point at the form's present
        // item first. An existing context is updated and not replaced, which keeps whatever else
        // it holds.
        if (context())
            context()->setItem(item());
        else
            setContext(TQMContext::contextWithItem(item()));
        fetchDataWithFunctionId(functionId_, sortField, ascending, fetchFilter, std::move(completion));
    }
}

// Queues the call even when already on the main queue, so the completion runs after fetchData()
// has returned, just as with the fetchers that read from the store.
void TQKDataGridCollectionViewCell::deliverOnMain(Completion completion, ResultsPtr fetched) {
    if (!completion) return;
    fnd::DispatchQueue::main()->async(
        [completion = std::move(completion), fetched = std::move(fetched)] { completion(fetched); });
}

std::string TQKDataGridCollectionViewCell::rdsUrl() const {
    // The endpoint can be plain text or a dictionary with a "url" entry; other forms give "".
    const fnd::Value endpoint = TQKEndpoint::endPointForName("salesHistoryReport");
    if (endpoint.isString()) return endpoint.string();
    return endpoint.isDictionary() ? gridCellText(endpoint["url"]) : std::string();
}

void TQKDataGridCollectionViewCell::searchResultsDidAddNewRows(results::TQMSearchResults& added) {
    // The work moves to the main queue, where the grid may be changed, and holds both cell and
    // results weakly. If either is gone by then nothing is drawn. The spinner in the last row
    // stays until the last page has come.
    std::weak_ptr<results::TQMSearchResults> weakResults = added.weak_from_this();
    auto weak = weakSelf();
    fnd::DispatchQueue::main()->async([weak, weakResults] {
        auto self = weak.lock();
        auto fetched = weakResults.lock();
        auto grid = self ? self->dataGridView() : nullptr;
        if (!grid || !fetched) return;
        grid->setShowLastRowSpinner(!fetched->didReceiveLastPage());
        grid->reloadData();
    });
}

// ---- Fetchers -----------------------------------------------------------------------------

void TQKDataGridCollectionViewCell::fetchDataWithFunctionId(const std::string& id, const std::string& orderBy,
                                                            bool ascending,
                                                            const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                            Completion completion) {
    auto dataManager = store();
    if (!dataManager) return;
    auto weak = weakSelf();
    // The runner reads the context on the store's queue while a later reload
    // may set the cell's context again on this one: it gets its own copy.
    auto context = this->context() ? this->context()->copy() : nullptr;
    // The item refresh() read a moment ago is as current as a second read.
    TQMItemPtr refreshed = refreshedFunctionItem_;
    // The remembered item is used just when its header id or its "functionId" equals the id asked
    // for. A fault function with another id is read from the store instead.
    if (refreshed && refreshed->header()->id() != id && refreshed->valueForKey("functionId").stringValue() != id)
        refreshed = nullptr;
    dataManager->executeAsynch([weak, dataManager, id, orderBy, ascending, queryFilter, context, completion,
                                refreshed] {
        TQMItemPtr function = refreshed;
        if (!function) {
            const auto found = TQKDataGridDefinition::functionItems(*dataManager, {id});
            if (!found.empty()) function = found.front();
        }
        // Kept for a later tap, which passes the function's type along with its touch action. It
        // is set on the main queue, where the tap reads it.
        fnd::DispatchQueue::main()->async([weak, function] {
            if (auto self = weak.lock()) self->cachedFunctionItem_ = function;
        });
        // The completion is not called here, so the grid goes on showing the rows it had.
        if (!function) {
            TQLogWithFlag(16, "Data grid: no Function item %@", id);
            return;
        }
        TQKDataGridDefinition::functionRunner()->runFunctionItem(
            function, kRowLimit, orderBy, ascending, queryFilter, false,
            [weak, dataManager, completion](const TQMFunction::Results& answer) {
                // An answer that is not a search result becomes null here, and collectRows() turns
                // that into an empty result.
                collectRows(weak, dataManager, std::dynamic_pointer_cast<results::TQMSearchResults>(answer),
                            completion);
            },
            context, false);  // the rows are collected into one section
    });
}

// Turns whatever a fetch returned into one static result of at most kRowLimit rows and hands it
// over on the main queue. Null gives no rows, the items of a static result are taken directly, and
// a paged result is first walked by a collector.
void TQKDataGridCollectionViewCell::collectRows(std::weak_ptr<TQKDataGridCollectionViewCell> weak,
                                                std::shared_ptr<TQMDataManager> dataManager, ResultsPtr fetched,
                                                Completion completion) {
    // Each fetch keeps its own collector until it calls back; a reload does
    // not drop the collector of a fetch still running. The collector holds
    // this callback, so the callback names its collector only weakly: a
    // collector that called back (with rows or with a failure) goes once the
    // cell lets it go, and the result it holds with it.
    auto identity = std::make_shared<std::weak_ptr<results::TQMSearchResultsCollector>>();
    // Tells the block at the end whether the rows were already delivered, since either of the two
    // can be first on the main queue.
    auto done = std::make_shared<bool>(false);
    auto deliver = [weak, dataManager, completion, identity, done](const std::optional<results::Items>& rows,
                                                                    bool readFailed) {
        // collectors_ and the done flag are touched on the main queue alone, which is why they
        // need no lock.
        fnd::DispatchQueue::main()->async([weak, dataManager, completion, rows, readFailed, identity, done] {
            auto self = weak.lock();
            if (!self) return;
            const auto finished = identity->lock();
            std::erase_if(self->collectors_, [&](const auto& held) { return held == finished; });
            *done = true;
            // A result that is not paged may hold more; the grid keeps the first rows.
            results::Items kept = rows.value_or(results::Items());
            if (kept.size() > static_cast<std::size_t>(kRowLimit)) kept.resize(kRowLimit);
            auto collected = std::make_shared<results::TQMSearchResultsStatic>(kept, nullptr, dataManager);
            // The failure travels with the rows, so reloadData() can hand both to notReadNotice_
            // and still show what was read.
            if (readFailed) collected->setReadFailed();
            if (completion) completion(collected);
        });
    };
    if (!fetched) {
        deliver(std::nullopt, false);
        return;
    }
    // A static result is complete as it is; the collector waits for paged results.
    if (auto kept = std::dynamic_pointer_cast<results::TQMSearchResultsStatic>(fetched)) {
        deliver(kept->items(), kept->failedToRead());
        return;
    }
    // The grid shows no more than its row limit: the walk stops there and asks
    // for no page beyond it (the result's own read-ahead may still have asked
    // for the next one). A page that fails ends the cell with the rows read
    // before it.
    auto collector = results::TQMSearchResultsCollector::collect(
        fetched,
        [deliver](results::TQMSearchResultsCollector& walked, const std::optional<results::Items>& rows) {
            // No rows from the collector means that a page failed: the ones gathered before it are
            // delivered, with the failure flag set.
            deliver(rows ? *rows : walked.allValues(), !rows);
        },
        static_cast<std::size_t>(kRowLimit), {});
    // Keeps the collector alive until it delivers. When its delivery ran before this block, the
    // done flag is true and the collector is not stored, since nothing would take it out of
    // collectors_ again.
    fnd::DispatchQueue::main()->async([weak, collector, identity, done] {
        *identity = collector;
        if (auto self = weak.lock(); self && !*done) self->collectors_.push_back(collector);
    });
}

void TQKDataGridCollectionViewCell::fetchDataWithRelation(const std::string& relation, const std::string& orderBy,
                                                          bool ascending,
                                                          const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                          Completion completion) {
    auto dataManager = store();
    auto formItem = item();
    // With no store or no form item there is nothing to follow the relation from, and the
    // completion is not called.
    if (!dataManager || !formItem) return;
    auto weak = weakSelf();
    // Read here and passed in by value, so the block does not touch the cell from the store's
    // queue.
    const bool local = performLocalQueries();
    dataManager->executeAsynch([weak, dataManager, formItem, relation, orderBy, ascending, queryFilter, local,
                                completion] {
        ResultsPtr fetched;
        // Both searches get the same relation, item and filter, and both take the direction as
        // !ascending. With an empty sort field the server search gets no order at all, while the
        // local one gets the empty text.
        if (local)
            fetched = results::TQMDataManagerSearchAsync::itemsFromSQLiteWithRelationNamed(
                dataManager, relation, formItem, queryFilter, orderBy, !ascending, true);
        else
            fetched = results::TQMDataManagerRDS::itemsFromRDSWithRelationNamed(
                dataManager, relation, formItem, queryFilter,
                orderBy.empty() ? std::nullopt : std::optional<std::string>(orderBy), !ascending, true);
        collectRows(weak, dataManager, fetched, completion);
    });
}

void TQKDataGridCollectionViewCell::fetchDataWithIds(const fnd::Array& ids, const std::string& itemType,
                                                     const std::string& orderBy, bool ascending,
                                                     Completion completion) {
    auto dataManager = store();
    // With no ids there is nothing to ask the store for, so an empty section is delivered through
    // the main queue.
    if (ids.empty() || !dataManager) {
        deliverOnMain(std::move(completion), results::TQMSearchResultsStatic::singleSection(results::Items()));
        return;
    }
    // Stays in use when the type has no schema or its schema names no primary field.
    std::string primary = "h_id";
    if (auto schema = dataManager->itemSchemaByNameForItemType(itemType))
        primary = schema->primaryFieldName().value_or("h_id");
    if (primary.empty()) primary = "h_id";
    std::vector<TQMFilter::Ptr> filters;
    // A reference may hold the primary key, the header id or the client id, so each id is compared
    // with all three. Two ids make 2 x 3 = 6 conditions, and a row that meets one of them is
    // found.
    for (const auto& id : ids) {
        const fnd::Value value(id.stringValue());
        for (const std::string& key : {primary, std::string("h_id"), std::string("h_clientId")})
            filters.push_back(TQMFilter::filterWithField(key, value, kGridCellEquals));
    }
    auto queryFilter = TQMQueryFilter::queryFilterOrFilters(filters);
    auto weak = weakSelf();
    // Shared by both reads below: it sorts by the grid's column on the queue the read answers on,
    // then delivers on the main queue if the cell still exists.
    auto sortAndDeliver = [weak, orderBy, ascending, completion](results::Items rows) {
        gridCellSortRows(rows, orderBy, ascending);
        fnd::DispatchQueue::main()->async([weak, rows, completion] {
            if (!weak.lock() || !completion) return;
            completion(results::TQMSearchResultsStatic::singleSection(rows));
        });
    };
    if (!performLocalQueries()) {
        results::TQMDataManagerRDS::allItemsFromRDSofType(
            dataManager, itemType, queryFilter, {sqlBareColumnName(primary)}, true,
            [sortAndDeliver](const results::Items& rows, bool, const std::optional<fnd::Error>&) {
                sortAndDeliver(rows);
            });
        return;
    }
    // The local read answers with a result set and not with plain rows, so the items are taken out
    // of it before sorting.
    dataManager->allItemsOfType(
        itemType, queryFilter, {}, true,
        [sortAndDeliver](const std::shared_ptr<tq::TQMSearchResultsStatic>& found) {
            // A local read that made no result set ends the fetch.
            if (found) sortAndDeliver(gridCellItems(found->allItems()));
        });
}

void TQKDataGridCollectionViewCell::fetchDataWithBlockField(const std::string& blockField,
                                                            const std::string& orderBy, bool ascending,
                                                            const std::shared_ptr<TQMQueryFilter>&,
                                                            Completion completion) {
    results::Items rows;
    // Block rows are part of the form item itself, so no store read is needed. A missing item or a
    // field without a list gives an empty grid.
    if (auto formItem = item()) {
        const fnd::Value list = formItem->valueForKey(blockField);
        if (list.isArray()) rows = gridCellItems(list.array());
    }
    // Sorts this copy of the rows; the order in the item's own list stays as it was.
    gridCellSortRows(rows, orderBy, ascending);
    deliverOnMain(std::move(completion), results::TQMSearchResultsStatic::singleSection(rows));
}

// ---- Creates ------------------------------------------------------------------------------

bool TQKDataGridCollectionViewCell::createSupported() const {
    // A "create" entry in the config is enough whatever its value. Without one the loaded
    // definition decides, so the answer is no until the definition has arrived.
    const auto cfg = config();
    if (cfg.count("create")) return true;
    return dataGridDef_ && TQKDataGridDefinition::offersCreate(*dataGridDef_);
}

void TQKDataGridCollectionViewCell::createButtonPressed() {
    // The first press starts the record of added rows and notes the rows held until then. While
    // that record exists later presses keep both, so originalResults_ still has the rows from
    // before the first add.
    if (!addedItems_) {
        addedItems_ = results::Items();
        originalResults_ = results_ ? results_->items() : results::Items();
    }
    const auto cfg = config();
    const fnd::Value create = gridCellConfigValue(cfg, "create");
    // Without a "create" dictionary the button falls back to the "select" entry; with neither, it
    // does nothing more.
    if (!create.isDictionary()) {
        const fnd::Value select = gridCellConfigValue(cfg, "select");
        if (select.isDictionary()) selectFromSelectEntry(select.dictionary());
        return;
    }
    const fnd::Dictionary entry = create.dictionary();
    const std::string field = editField();
    // The form hears about the field at the press, before anything is picked or filled in.
    if (auto form = delegate(); form && !field.empty() && item())
        form->collectionViewCellDidModifyItem(*this, item(), {field});
    // The ways to create are tried in a fixed order and the first that fits ends the method: pick
    // items, pick by dimension, open a detail form, open an edit-detail form.
    if (gridCellConfigValue(entry, "selectItem").boolValue()) {
        auto weak = weakSelf();
        createSelectItemMultiSelect(entry, [weak, entry](const std::optional<fnd::Array>& picked) {
            // A pick without a value means that nothing was chosen, and the item is left alone.
            if (auto self = weak.lock(); self && picked) self->addPickedItems(entry, *picked);
        });
        return;
    }
    if (auto selectType = entry.find("selectType"); selectType != entry.end()) {
        if (selectType->second.isDictionary())
            createSelectDimension(selectType->second.dictionary(),
                                  gridCellText(gridCellConfigValue(entry, "function")));
        return;
    }
    // A row of a relation is saved through the opened form's own transaction. Without a relation
    // the form does not do that, and formCreated() adds the new item to the block field, to be
    // saved with the form's item.
    const bool transact = !gridCellText(gridCellConfigValue(cfg, "relation")).empty();
    auto weak = weakSelf();
    auto completion = [weak, entry](bool saved, const TQMItemPtr& created) {
        if (auto self = weak.lock()) self->formCreated(entry, saved, created);
    };
    const std::string detailFormId = gridCellText(gridCellConfigValue(entry, "detailFormId"));
    if (!detailFormId.empty()) {
        showDetailForm(detailFormId, entry, transact, completion);
        return;
    }
    const std::string editDetailFormId = gridCellText(gridCellConfigValue(entry, "editDetailFormId"));
    const std::string itemType = gridCellText(gridCellConfigValue(cfg, "itemType"));
    auto dataManager = store();
    if (editDetailFormId.empty() || itemType.empty() || !dataManager) return;
    // Null when the store cannot make an item of this type, in which case no form opens.
    if (auto created = newItemOfType(*dataManager, itemType, gridCellConfigValue(entry, "setFields")))
        showEditDetailForm(editDetailFormId, created, transact, completion);
}

TQMItemPtr TQKDataGridCollectionViewCell::newItemOfType(TQMDataManager& dataManager, const std::string& type,
                                                        const fnd::Value& setFields) const {
    auto schema = dataManager.itemSchemaByNameForItemType(type);
    auto created = schema ? dataManager.itemInstanceForItemSchema(schema) : nullptr;
    if (!created) return nullptr;
    // A fresh client id gives the item an identity of its own before anything is saved.
    created->header()->setClientId(TQMItem::generateId());
    // The entries are evaluated against the form's item, so they are skipped when there is none.
    // The context and its path are optional.
    if (setFields.isArray() && item()) {
        auto ctx = context();
        TQMItemLanguageParsingExtensions::setKeyValuesFromSet(created, setFields.array(), item(), ctx,
                                                              ctx ? ctx->path() : nullptr);
    }
    return created;
}

void TQKDataGridCollectionViewCell::showDetailForm(const std::string& detailFormId, const fnd::Dictionary& create,
                                                   bool transact, FormCompletion completion) {
    auto dataManager = store();
    if (!dataManager) return;
    auto weak = weakSelf();
    // The form definition is read on the store's queue; the new item and the screen are made back
    // on the main queue. It ends without a screen when the definition is not found or the cell is
    // gone.
    dataManager->executeAsynch([weak, dataManager, detailFormId, create, transact, completion] {
        auto formDef = dataManager->itemOfType("DetailForm", detailFormId);
        if (!formDef) return;
        fnd::DispatchQueue::main()->async([weak, dataManager, formDef, create, transact, completion] {
            auto self = weak.lock();
            if (!self) return;
            // The type comes from the detail form's own definition here, while
            // createButtonPressed() takes it from the config for an edit-detail form.
            auto created = self->newItemOfType(*dataManager, formDef->valueForKey("itemType").stringValue(),
                                               gridCellConfigValue(create, "setFields"));
            if (!created) return;
            TQKFormViewController::registerInterface();
            auto screen = std::make_shared<TQKFormViewController>();
            screen->setItem(created);
            screen->setForm(formDef);
            screen->setExecuteCreateOptions(true);
            screen->setAutoEdit(true);
            screen->setPerformLocalQueries(self->performLocalQueries());
            screen->setDrawerMode(self->drawerMode());
            screen->setTransact(transact);
            // Cancel and save end in the same completion and are told apart by the flag.
            screen->setDidCancel([completion](ui::BarButtonItem*, const TQMItemPtr& item) {
                if (completion) completion(false, item);
            });
            screen->setDidSave([completion](ui::BarButtonItem*, const TQMItemPtr& item) {
                if (completion) completion(true, item);
            });
            if (auto navigation = self->navigationController()) navigation->push(screen, true);
        });
    });
}

void TQKDataGridCollectionViewCell::showEditDetailForm(const std::string& editDetailFormId, const TQMItemPtr& edited,
                                                       bool transact, FormCompletion completion) {
    auto dataManager = store();
    if (!dataManager) return;
    auto weak = weakSelf();
    dataManager->executeAsynch([weak, dataManager, editDetailFormId, edited, transact, completion] {
        auto formDef = dataManager->itemOfType("EditDetailForm", editDetailFormId);
        if (!formDef) return;
        fnd::DispatchQueue::main()->async([weak, formDef, edited, transact, completion] {
            auto self = weak.lock();
            if (!self) return;
            // A copy, because setting the edited row on the cell's own context would change the
            // item that the cell's functions and set-fields entries are evaluated with.
            auto ctx = self->context() ? self->context()->copy() : TQMContext::context();
            ctx->setItem(edited);
            auto screen = TQKEditDetailViewController::editDetailViewController();
            screen->setConfig(formDef);
            screen->setItem(edited);
            screen->setContext(ctx);
            // This screen takes the flag the other way round, so what showDetailForm() passes on
            // as it is gets negated here.
            screen->setTransactDisabled(!transact);
            screen->setDidComplete(completion);
            screen->setPerformLocalQueries(self->performLocalQueries());
            if (auto navigation = self->navigationController()) navigation->push(screen, true);
        });
    });
}

void TQKDataGridCollectionViewCell::formCreated(const fnd::Dictionary& create, bool saved, const TQMItemPtr& created) {
    // A cancelled form leaves the item and the grid as they were.
    if (!saved || !created) return;
    if (gridCellText(gridCellConfigValue(create, "function")) == "generateProductSelectionLineItems") {
        createProductSelectionLineItem(created, editField());
        return;
    }
    const std::string blockField = gridCellText(gridCellConfigValue(config(), "blockField"));
    if (auto formItem = item(); formItem && !blockField.empty()) {
        const fnd::Value current = formItem->valueForKey(blockField);
        // The list is copied, extended and set back as a whole. A field that holds no list yet
        // starts with an empty one, so the first created item becomes its single entry.
        fnd::Array list = current.isArray() ? current.array() : fnd::Array();
        list.push_back(fnd::Value(created));
        formItem->setValueForKey(blockField, fnd::Value(list));
    }
    refresh();
}

void TQKDataGridCollectionViewCell::createProductSelectionLineItem(const TQMItemPtr& created,
                                                                   const std::string& field) {
    auto formItem = item();
    if (!formItem || !created) return;
    fnd::Array list;
    // Starts from the rows in the grid, so rows that a function produced become part of the field
    // together with the new one. The field's own list is used just when the grid has none. With 2
    // rows shown and 1 created, the field ends up with 3 entries.
    if (results_ && !results_->items().empty()) {
        for (const auto& row : results_->items()) list.push_back(fnd::Value(row));
    } else if (const fnd::Value current = formItem->valueForKey(field); current.isArray()) {
        list = current.array();
    }
    list.push_back(fnd::Value(created));
    formItem->setValueForKey(field, fnd::Value(list));
    if (auto form = delegate()) form->collectionViewCellDidModifyItem(*this, formItem, {field});
    // Comes after the field is set, because a grid that shows this field reads its rows from
    // there.
    reloadData();
}

void TQKDataGridCollectionViewCell::createSelectItemMultiSelect(const fnd::Dictionary& create,
                                                               PickCompletion completion) {
    const auto cfg = config();
    // The entry's own type goes first; the grid's item type is the fallback.
    std::string type = gridCellText(gridCellConfigValue(create, "selectItemType"));
    if (type.empty()) type = gridCellText(gridCellConfigValue(cfg, "itemType"));
    auto navigation = navigationController();
    // Dimensions have a picker of their own, opened at the level that the schema field names.
    // Without that field or a navigation controller nothing opens and the completion is not
    // called.
    if (fnd::text::equalsIgnoringCase(type, "dimension")) {
        auto field = gridCellSchemaField(item(), editField());
        if (!field || !navigation) return;
        auto manager = std::make_shared<TQKDimensionSelectManager>(navigation);
        manager->selectDimensionForLevel(field->dimensionLevel(), nullptr, nullptr,
                                         [completion](const DimensionMember& member) {
                                             if (!completion) return;
                                             if (member)
                                                 completion(fnd::Array{fnd::Value(member)});
                                             else
                                                 completion(std::nullopt);
                                         });
        return;
    }
    auto picker = TQKItemSelectViewController::initWithItemsOfType(
        type, gridCellJsonFilter(gridCellConfigValue(cfg, "queryFilter")), !performLocalQueries());
    picker->setMultiSelectEnabled(gridCellConfigValue(create, "multiSelect").boolValue());
    if (gridCellConfigValue(create, "preselectResultIds").boolValue() && results_) {
        TQKItemSelectViewController::Items selected;
        for (const auto& row : results_->items()) {
            if (!row) continue;
            // The selection must consist of items of the picker's type, so rows of another type
            // are converted first and left out when that gives nothing.
            const bool sameType = row->header()->type() == type;
            if (auto converted = sameType ? row : row->convertToType(type)) selected.push_back(converted);
        }
        picker->setSelectedItems(std::move(selected));
    }
    // Held weakly, because the navigation controller holds the picker and the picker holds these
    // handlers.
    std::weak_ptr<ui::NavigationController> weakNavigation = navigation;
    picker->setDidSelectItem([completion, weakNavigation](TQKItemSelectViewController&, const TQMItemPtr& picked) {
        if (completion) completion(picked ? std::optional<fnd::Array>(fnd::Array{fnd::Value(picked)}) : std::nullopt);
        if (auto nav = weakNavigation.lock()) nav->pop(true);
    });
    picker->setDidSelectItems([completion, weakNavigation](TQKItemSelectViewController&,
                                                           const TQKItemSelectViewController::Items& picked) {
        // An empty choice is reported as no value, the same as a single pick without an item, so
        // the caller adds nothing.
        if (completion) {
            fnd::Array values;
            for (const auto& one : picked) values.push_back(fnd::Value(one));
            completion(values.empty() ? std::nullopt : std::optional<fnd::Array>(std::move(values)));
        }
        if (auto nav = weakNavigation.lock()) nav->pop(true);
    });
    if (navigation) navigation->push(picker, true);
}

void TQKDataGridCollectionViewCell::createSelectDimension(const fnd::Dictionary& selectType,
                                                          const std::string& function) {
    fnd::Array paths;
    // The keys of the entry are dimension paths, and the values say which items to offer for each.
    // Choosing goes in two steps: first a dimension by its text, then the items, after which both
    // screens are closed together.
    for (const auto& [path, entry] : selectType) paths.push_back(fnd::Value(path));
    auto navigation = navigationController();
    if (paths.empty() || !navigation) return;
    // The screen to go back to, remembered before the two pickers are pushed. The pointer is weak,
    // so waiting here does not keep the screen alive; if it is gone, nothing is popped.
    std::weak_ptr<ui::ViewController> remembered;
    if (auto* top = navigation->topViewController()) remembered = top->shared_from_this();
    std::weak_ptr<ui::NavigationController> weakNavigation = navigation;
    auto weak = weakSelf();
    // Read on the store's queue; the handler runs back on this (main) queue.
    TQMDimension::dimensionsForPaths(paths, [weak, weakNavigation, remembered, selectType,
                                             function](std::vector<TQMDimension::Ptr> dimensions) {
        auto self = weak.lock();
        auto nav = weakNavigation.lock();
        // Nothing opens when the cell or its navigation is gone, or when no path led to a
        // dimension.
        if (!self || !nav || dimensions.empty()) return;
        std::vector<TQKTextSelectViewController::Row> texts;
        for (const auto& dimension : dimensions) texts.emplace_back(dimension->stringValue());
        auto list = TQKTextSelectViewController::selectViewControllerWithStrings(
            texts, [weak, weakNavigation, remembered, selectType, function, dimensions](const std::string& chosen) {
                auto self = weak.lock();
                auto nav = weakNavigation.lock();
                if (!self || !nav) return;
                // The list hands back a text, so the dimension is found again by comparing texts;
                // the first match is taken.
                auto at = std::find_if(dimensions.begin(), dimensions.end(),
                                       [&](const auto& dimension) { return dimension->stringValue() == chosen; });
                if (at == dimensions.end()) return;
                const TQMDimension::Ptr dimension = *at;
                auto entry = selectType.find(dimension->path());
                const fnd::Value config = entry == selectType.end() ? fnd::Value() : entry->second;
                auto picker = TQKItemSelectViewController::initWithItemsOfType(
                    gridCellText(config["itemType"]), gridCellJsonFilter(config["queryFilter"]),
                    !self->performLocalQueries());
                picker->setMultiSelectEnabled(true);
                picker->setDidSelectItems([weak, weakNavigation, remembered, function, dimension](
                                              TQKItemSelectViewController&,
                                              const TQKItemSelectViewController::Items& picked) {
                    auto self = weak.lock();
                    // Items are added for this one function name. For other names the pick has no
                    // effect on the form item, but the screens are closed all the same.
                    if (self && function == "generatePartiesInvolved")
                        self->createPartiesInvolvedWithItems(picked, fnd::Value(dimension));
                    if (auto nav = weakNavigation.lock())
                        if (auto screen = remembered.lock()) nav->popTo(screen.get(), true);
                });
                nav->push(picker, true);
            });
        nav->push(list, true);
    });
}

void TQKDataGridCollectionViewCell::addPickedItems(const fnd::Dictionary& create, const fnd::Array& picked) {
    auto formItem = item();
    if (!formItem) return;
    const std::string field = editField();
    // A virtual list is not stored on the item: ids then starts empty and serves just to skip
    // repeats inside this pick. A real list must be a field of references or dimensions, or the
    // pick is ignored.
    const bool virtualList = gridCellConfigValue(create, "virtualList").boolValue();
    auto schemaField = gridCellSchemaField(formItem, field);
    if (!virtualList && !(schemaField && (schemaField->isListOfRefNum() || schemaField->isListOfDimensions())))
        return;
    fnd::Array ids;
    if (!virtualList) {
        const fnd::Value current = formItem->valueForKey(field);
        if (current.isArray()) ids = current.array();
    }
    std::optional<results::Items> rows;
    // Rows can be added in place just when the results are static. For other kinds this stays
    // empty, and the grid is refreshed at the end.
    if (std::dynamic_pointer_cast<results::TQMSearchResultsStatic>(results_)) rows = results_->items();
    const bool achievements = gridCellText(gridCellConfigValue(create, "onCreateFunction")) == "activityAchievements";
    // A dimension member is kept by its path; it is not a row of its own,
    // so the grid reads the rows again afterwards.
    bool pickedDimension = false;
    results::Items pickedItems;
    // List entries may be dimension objects or plain text, and both must give the same key for the
    // same path, or a member could be added twice.
    auto keyOf = [](const fnd::Value& value) {
        if (auto dimension = value.objectAs<TQMDimension>()) return dimension->path();
        return value.stringValue();
    };
    for (const auto& value : picked) {
        auto one = value.objectAs<TQMItem>();
        auto dimension = value.objectAs<TQMDimension>();
        if (!one && !dimension) continue;
        const std::string key = dimension ? dimension->path() : one->primaryKey();
        // An item with no key ends the pick; what was added so far stays.
        if (key.empty()) return;
        // With ids A and B and a pick of B and C, B is skipped and the list becomes A, B, C. Keys
        // added in this loop count too, so a repeat within the pick is skipped as well.
        if (std::any_of(ids.begin(), ids.end(), [&](const fnd::Value& id) { return keyOf(id) == key; })) continue;
        ids.push_back(fnd::Value(key));
        if (!virtualList) formItem->setValueForKey(field, fnd::Value(ids));
        if (dimension) {
            pickedDimension = true;
            continue;
        }
        pickedItems.push_back(one);
        // Picked goals are not achievements themselves, so with that function they are gathered in
        // pickedItems but not added to the grid's rows.
        if (!achievements && rows) {
            rows->push_back(one);
            if (addedItems_) addedItems_->push_back(one);
        }
    }
    if (pickedDimension) rows.reset();
    if (achievements) {
        // The goals picked replace the achievements shown.
        fnd::Array shown;
        if (results_)
            for (const auto& row : results_->items())
                if (auto base = row ? row->baseItem() : nullptr) shown.push_back(fnd::Value(base));
        // The delete carries the form's transaction id, so it belongs to the same transaction as
        // the form's other changes.
        if (auto dataManager = store()) dataManager->transactDeleteWithItemsInTransaction(shown, transactionId());
        saveAchievementsForPickedGoals(pickedItems);
    } else if (rows)
        showRows(*rows);
    else
        refresh();
}

void TQKDataGridCollectionViewCell::createPartiesInvolvedWithItems(const results::Items& picked,
                                                                   const fnd::Value& partyType) {
    auto formItem = item();
    auto dataManager = store();
    const std::string blockField = gridCellText(gridCellConfigValue(config(), "blockField"));
    if (!formItem || !dataManager || blockField.empty()) return;
    // Builds one PartyInvolved block per picked item, appends the blocks to those already in the
    // field and writes the whole list back once at the end.
    const fnd::Value current = formItem->valueForKey(blockField);
    fnd::Array list = current.isArray() ? current.array() : fnd::Array();
    const std::string parentId = formItem->header()->clientId();
    for (const auto& one : picked) {
        auto schema = dataManager->itemSchemaByNameForItemType("PartyInvolved");
        auto party = schema ? dataManager->itemInstanceForItemSchema(schema) : nullptr;
        if (!one || !party) continue;
        const std::string type = one->header()->type();
        fnd::Value id, name;
        // The types keep their id and name under different field names, and a contact's name is
        // put together from two fields. An item of another type still gets a block, with its type
        // but without id and name.
        if (type == "Account") {
            id = one->valueForKey("accountId");
            name = one->valueForKey("name");
        } else if (type == "Contact") {
            id = one->valueForKey("contactId");
            name = fnd::Value(one->valueForKey("firstName").stringValue() + " " +
                              one->valueForKey("lastName").stringValue());
        } else if (type == "User") {
            id = one->valueForKey("userId");
            name = one->valueForKey("name");
        } else if (type == "Group") {
            id = one->valueForKey("groupId");
            name = one->valueForKey("groupName");
        }
        if (!id.isNilOrNull()) party->setValueForKey("partyId", id);
        if (!name.isNilOrNull()) party->setValueForKey("partyName", name);
        if (!partyType.isNilOrNull()) party->setValueForKey("partyType", partyType);
        party->setValueForKey("itemType", fnd::Value(type));
        // The header ties the block to its parent by field name, client id and type. The sequence
        // follows below, when its place in the list is known.
        party->setHeaderValue(fnd::Value("partiesInvolved"), "parent_fieldName");
        party->setHeaderValue(fnd::Value(parentId), "parent_id");
        party->setHeaderValue(fnd::Value(formItem->header()->type()), "parent_type");
        list.push_back(fnd::Value(party));
    }
    // Block ids are positions in the parent, so every block is renumbered.
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto block = list[i].objectAs<TQMItem>();
        if (!block) continue;
        // For a parent with client id "P1" and three blocks the ids become "P1:0", "P1:1" and
        // "P1:2", with parent_sequence 0, 1 and 2.
        const std::string blockId = parentId + ":" + std::to_string(i);
        block->setHeaderValue(fnd::Value(static_cast<std::int64_t>(i)), "parent_sequence");
        block->header()->setClientId(blockId);
        block->header()->setId(blockId);
    }
    // The field is set before the form is told and the grid reloads, so that both find the
    // finished list.
    formItem->setValueForKey(blockField, fnd::Value(list));
    if (auto form = delegate()) form->collectionViewCellDidModifyItem(*this, formItem, {blockField});
    reloadData();
}

// Replaces the rows without a fetch. The generation number is not raised, so a reload still on its
// way will put its own rows in place of these.
void TQKDataGridCollectionViewCell::showRows(const results::Items& rows) {
    results_ = results::TQMSearchResultsStatic::singleSection(rows);
    if (auto grid = dataGridView()) {
        grid->sizeToFit();
        grid->reloadData();
    }
    // Comes after sizeToFit(), since sizeNeeded() reads the grid's frame.
    tellSizeNeeded();
}

void TQKDataGridCollectionViewCell::selectFromSelectEntry(const fnd::Dictionary& select) {
    auto navigation = navigationController();
    std::weak_ptr<ui::ViewController> remembered;
    // popTo() needs this screen after the pick. Without a navigation controller it stays empty,
    // and the picker is not pushed at the end either.
    if (auto* top = navigation ? navigation->topViewController() : nullptr) remembered = top->shared_from_this();
    auto picker = TQKItemSelectViewController::initWithItemsOfType(
        gridCellText(gridCellConfigValue(select, "itemType")),
        gridCellJsonFilter(gridCellConfigValue(select, "queryFilter")), false);
    picker->setMultiSelectEnabled(true);
    auto weak = weakSelf();
    std::weak_ptr<ui::NavigationController> weakNavigation = navigation;
    picker->setDidSelectItems([weak, select, weakNavigation, remembered](
                                  TQKItemSelectViewController&, const TQKItemSelectViewController::Items& picked) {
        auto self = weak.lock();
        if (!self) return;
        auto formItem = self->item();
        const fnd::Value setFields = gridCellConfigValue(select, "setFields");
        for (const auto& one : picked) {
            if (!one || !formItem || !setFields.isArray()) continue;
            // An entry names a source field in "add" and a list field in "field". With add
            // "accountId" and field "accounts", picking two items appends two ids to the form
            // item's "accounts". Entries that lack either name, and picked items without a value,
            // are skipped.
            for (const auto& entry : setFields.array()) {
                if (!entry.isDictionary()) continue;
                const std::string add = gridCellText(entry["add"]);
                const std::string field = gridCellText(entry["field"]);
                if (add.empty() || field.empty()) continue;
                const fnd::Value value = one->valueForKey(add);
                if (value.isNilOrNull()) continue;
                // Read again for every value, so several values for one field add up instead of
                // replacing one another.
                const fnd::Value current = formItem->valueForKey(field);
                fnd::Array list = current.isArray() ? current.array() : fnd::Array();
                list.push_back(value);
                formItem->setValueForKey(field, fnd::Value(list));
                if (auto form = self->delegate()) form->collectionViewCellDidModifyItem(*self, formItem, {field});
            }
        }
        if (auto nav = weakNavigation.lock())
            if (auto screen = remembered.lock()) nav->popTo(screen.get(), true);
        // The picked items join the rows in results_ until refresh() brings the fetched ones. As
        // results_ is now set, that fetch does not use the fault function.
        results::Items rows = self->results_ ? self->results_->items() : results::Items();
        rows.insert(rows.end(), picked.begin(), picked.end());
        self->results_ = std::make_shared<results::TQMSearchResultsStatic>(rows, nullptr, self->store());
        self->refresh();
    });
    if (navigation) navigation->push(picker, true);
}

// ---- The grid's host ----------------------------------------------------------------------

std::uint64_t TQKDataGridCollectionViewCell::implements() const {
    // Names the optional host callbacks this cell takes part in, combined as bits; a callback
    // newly handled by the class needs its bit added here.
    return NumberOfSections | ShowSpinnerForRow | ShouldHighlightRow | WillSelectColumn | DidSelectColumn |
           HeaderWasTapped | DidDeleteRow | ShowTapPrompt;
}

std::optional<fnd::IndexPath> TQKDataGridCollectionViewCell::dataGridViewWillSelectColumnForRowAtIndexPathTouchPoint(
    TQKNewDataGridView& grid, long column, const fnd::IndexPath& path, fnd::Point) {
    const auto list = columnList();
    // Returning the path lets the selection go on; returning nothing stops it, because the tap was
    // used to edit the cell. A column outside the list counts as not editable.
    if (column < 0 || static_cast<std::size_t>(column) >= list->size()) return path;
    const fnd::Value& entry = (*list)[static_cast<std::size_t>(column)];
    const std::string kind = TQKDataGridDefinition::editKind(entry);
    if (kind.empty()) return path;
    // Takes the selection off, since an edit tap must not leave the row marked.
    grid.deselectRowAtIndexPath(path, false);
    if (kind == "booleanToggle") {
        if (auto row = rowObject(static_cast<long>(path.row()))) toggleBoolean(row, entry, path);
    } else if (kind == "achievementStatus") {
        achievementStatus(entry, path);
    } else if (kind == "accountGoalAchievementStatus") {
        accountGoalAchievementStatus(entry, path);
    }
    return std::nullopt;
}

void TQKDataGridCollectionViewCell::toggleBoolean(const TQMItemPtr& row, const fnd::Value& entry,
                                                  const fnd::IndexPath& path) {
    const std::string field = gridCellText(TQKDataGridDefinition::entryValue(entry, "field"));
    if (field.empty()) return;
    // The row is flipped in memory first, so the form, the store and the redrawn row work with the
    // same new value.
    const fnd::Value flipped(!row->valueForKey(field).boolValue());
    row->setValueForKey(field, flipped);
    if (auto form = delegate()) form->collectionViewCellDidModifyItem(*this, row, {field});
    // A row of the form item's own blocks is saved by the form's Save, which
    // carries it with the item's other changes; written again on its own it
    // would be applied twice, and fail the form's commit once the office
    // changed that line. Other rows: only the flipped field, onto the row the
    // store holds when the form commits.
    const bool formSavesIt = !gridCellText(gridCellConfigValue(config(), "blockField")).empty();
    if (auto dataManager = store(); dataManager && !formSavesIt)
        dataManager->transactChangesToItemInTransaction(row, fnd::Dictionary{{field, flipped}}, transactionId());
    // Redraws just the toggled row. No fetch is started, so the other rows and the order stay as
    // they are, even when the grid is sorted by this field.
    if (auto grid = dataGridView()) grid->reloadRowsAtIndexPaths({path}, ui::TableViewRowAnimation::Fade);
}

void TQKDataGridCollectionViewCell::dataGridViewDidSelectColumnForRowAtIndexPathTouchPointInCell(
    TQKNewDataGridView& grid, long column, const fnd::IndexPath& path, fnd::Point point, ui::TableViewCell* inCell) {
    // A tap needs a row in the present results and a loaded definition; otherwise it does nothing.
    auto row = rowObject(static_cast<long>(path.row()));
    if (!row || !dataGridDef_) return;
    // A section with an edit form opens it on the row; block rows are saved
    // with the form item, other rows through the opened form's own transaction.
    const std::string editDetailFormId = gridCellText(gridCellConfigValue(config(), "editDetailFormId"));
    // An edit form takes precedence over the column's touch action, so with one configured the
    // routes below are not reached.
    if (!editDetailFormId.empty()) {
        const bool transact = gridCellText(gridCellConfigValue(config(), "blockField")).empty();
        auto weak = weakSelf();
        // The form gets the grid's own row object, so the completion draws the grid again without
        // a fetch, and it does so for saved and cancelled forms alike.
        showEditDetailForm(editDetailFormId, row, transact, [weak](bool, const TQMItemPtr&) {
            if (auto self = weak.lock())
                if (auto view = self->dataGridView()) view->reloadData();
        });
        return;
    }
    const fnd::Value entry = columnEntry(column);
    const fnd::Value touchAction = TQKDataGridDefinition::touchActionForColumn(*dataGridDef_, entry);
    switch (TQKDataGridDefinition::touchRoute(touchAction)) {
        case TQKDataGridDefinition::TouchRoute::None:
            return;
        case TQKDataGridDefinition::TouchRoute::PopUpDetail: {
            TQKSimpleTextViewController::registerInterface();
            auto text = std::make_shared<TQKSimpleTextViewController>();
            text->setText(TQKDataGridDefinition::popUpDetailText(row, *columnList()));
            text->setPreferredContentSize(fnd::Size{kPopUpDetailWidth, kPopUpDetailHeight});
            auto popover = std::make_shared<ui::PopoverController>(text);
            std::shared_ptr<ui::View> anchor =
                inCell ? inCell->shared_from_this() : std::static_pointer_cast<ui::View>(grid.shared_from_this());
            // Centres the anchor on the touch: with an anchor size of 10 and a touch at (50, 20)
            // the rectangle starts at (45, 15). It is placed in the tapped cell, or in the grid
            // when no cell is given.
            const double half = kPopUpDetailAnchor / 2;
            LRPopoverManager::sharedManager()->presentPopoverController(
                popover, fnd::Rect(point.x - half, point.y - half, kPopUpDetailAnchor, kPopUpDetailAnchor), anchor,
                ui::PopoverArrowAny, true);
            return;
        }
        case TQKDataGridDefinition::TouchRoute::NamedAction:
            TQCGadgetController::sharedInstance()->executeActionForType(
                row->header()->type(), touchAction["action"], fnd::Value(row),
                fnd::Value(TQKObjectHolder::with(weakSelf().lock())));
            return;
        case TQKDataGridDefinition::TouchRoute::TouchAction: {
            // A copy of the dictionary, so the row and the function type added here do not end up
            // in the definition's own action. The type is left out while no function item has been
            // read.
            fnd::Dictionary action = touchAction.dictionary();
            action["item"] = fnd::Value(row);
            if (cachedFunctionItem_) action["functionType"] = cachedFunctionItem_->valueForKey("functionType");
            TQCGadgetController::sharedInstance()->executeTouchActionForItemWithSender(
                action, row, fnd::Value(TQKObjectHolder::with(grid.shared_from_this())));
            return;
        }
    }
}

bool TQKDataGridCollectionViewCell::dataGridViewHeaderWasTapped(
    TQKNewDataGridView& grid, const std::shared_ptr<TQKDataGridColumnConfig>& config) {
    // A blank header cannot be sorted by. Trimming serves this test alone; the label is compared
    // and stored below as it was given.
    const std::string label = config ? stringByTrimmingWhiteSpace(config->label().value_or("")) : std::string();
    if (label.empty()) return false;
    auto sort = grid.columnSort();
    const std::string current = sort && sort->label() ? *sort->label() : std::string();
    const std::string columnLabel = config->label().value_or("");
    // Tapping the sorted column turns its direction round, and another column starts ascending.
    // With the grid sorted by "Date", a tap on "Name" sorts it ascending and a second tap
    // descending.
    if (sort && current == columnLabel) {
        sort->setAscending(!sort->ascending());
    } else {
        grid.setColumnSort(TQKColumnSort::sortWithLabel(columnLabel, true));
    }
    // The rows are fetched again and not just rearranged, because fetchData() reads the new sort
    // from the grid and passes the order on to the source.
    reloadData();
    return false;
}

bool TQKDataGridCollectionViewCell::dataGridViewDidDeleteRowAtIndexPath(TQKNewDataGridView& grid,
                                                                       const fnd::IndexPath& path) {
    auto formItem = item();
    auto row = rowObject(static_cast<long>(path.row()));
    const std::string field = editField();
    auto schemaField = gridCellSchemaField(formItem, field);
    if (!formItem || !row || !schemaField) return false;
    if (auto form = delegate()) form->collectionViewCellDidModifyItem(*this, formItem, {field});
    const fnd::Value current = formItem->valueForKey(field);
    fnd::Array list = current.isArray() ? current.array() : fnd::Array();
    // Blocks are removed by identity, not by content, so another block with equal values stays in
    // the list.
    if (schemaField->isBlock() || schemaField->isListOfBlocks()) {
        std::erase_if(list, [&](const fnd::Value& value) { return value.objectAs<TQMItem>() == row; });
        formItem->setValueForKey(field, fnd::Value(list));
    } else if (schemaField->isListOfRefNum()) {
        // A reference may hold the client id, the header id or the primary key, so entries equal
        // to one of them are removed. Empty ids are passed over, or they would take out entries
        // with an empty text.
        for (const std::string& id : {row->header()->clientId(), row->header()->id(), row->primaryKey()})
            std::erase_if(list, [&](const fnd::Value& value) { return !id.empty() && value.stringValue() == id; });
        formItem->setValueForKey(field, fnd::Value(list));
    }
    // The results lose the row before the grid does, because the number of rows must already match
    // when the grid removes its own.
    results_->removeObjectAtIndexPath(path);
    grid.deleteRowsAtIndexPaths({path}, ui::TableViewRowAnimation::Automatic);
    auto weak = weakSelf();
    // Leaves the row's animation 0.3 seconds to run before the grid is resized and the form is
    // told the new height. The cell may be gone by then, hence the weak pointer.
    fnd::DispatchQueue::main()->after(0.3, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto view = self->dataGridView()) view->sizeToFit();
        self->tellSizeNeeded();
    });
    return false;
}

bool TQKDataGridCollectionViewCell::dataGridViewShowTapPrompt(TQKNewDataGridView&, const fnd::IndexPath&) {
    // The prompt comes from the definition's general touch action, not from a column's, and there
    // is none until the definition has loaded.
    if (!dataGridDef_) return false;
    const fnd::Value touchAction = dataGridDef_->valueForKey("touchAction");
    return touchAction.isDictionary() && touchAction["prompt"].boolValue();
}

}  // namespace tq
