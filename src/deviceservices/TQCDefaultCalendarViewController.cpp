/*
 * Builds the calendar chooser's view in code and fills its table from the event store. Loading the
 * view connects the table to two small forwarding objects, fixes the section keys and asks for
 * calendar access; the answer groups the calendars by type name, settles the default identifier
 * and reloads. The table methods then read only that grouped state, so a change to it shows after
 * the next reload. Choosing a row writes the identifier to the user defaults and to the
 * controller's own copy.
 */
#include "deviceservices/TQCDefaultCalendarViewController.h"

#include "device/EventCalendar.h"
#include "device/EventStore.h"
#include "deviceservices/TQMCalendarManager.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "ui/Autoresizing.h"
#include "ui/TableViewCell.h"
#include "ui/controllers/InterfaceRegistry.h"

namespace tq {
namespace {

constexpr const char* kChooserDefaultCalendarKey = "defaultCalendar";

gfx::Color chooserClearColor() { return gfx::Color::rgba(0, 0, 0, 0); }

// The root view owns the table, and the controller keeps only a weak reference to it. An owner of
// another class still gets the view, but no outlet is connected.
std::shared_ptr<ui::View> buildDefaultCalendarInterface(ui::Responder* owner) {
    const fnd::Rect bounds(0, 0, TQCDefaultCalendarViewController::kViewWidth,
                           TQCDefaultCalendarViewController::kViewHeight);
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(gfx::Color::white(1));
    auto table = std::make_shared<ui::TableView>(bounds, ui::TableViewStyle::Grouped);
    table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    root->addSubview(table);
    if (auto* chooser = dynamic_cast<TQCDefaultCalendarViewController*>(owner)) chooser->setTableView(table);
    return root;
}

}  // namespace

// Passes the table's questions to the controller, which holds the answers. It keeps a plain
// reference, so the controller has to be alive whenever the table asks.
class TQCDefaultCalendarViewController::TableSource : public ui::TableViewDataSource {
  public:
    explicit TableSource(TQCDefaultCalendarViewController& owner) : owner_(owner) {}
    // Names the optional methods this source answers; a further optional override needs its flag
    // added here too.
    std::uint64_t implements() const override { return NumberOfSections | TitleForHeader; }
    int numberOfSections(ui::TableView&) override { return owner_.numberOfSectionsInTableView(); }
    int numberOfRows(ui::TableView&, int section) override { return owner_.numberOfRowsInSection(section); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override {
        return owner_.cellForRowAtIndexPath(table, path);
    }
    std::optional<std::string> titleForHeader(ui::TableView&, int section) override {
        return owner_.titleForHeaderInSection(section);
    }

  private:
    TQCDefaultCalendarViewController& owner_;
};

// The same arrangement for row selection: no state of its own, only a reference to the controller
// that creates it.
class TQCDefaultCalendarViewController::TableDelegate : public ui::TableViewDelegate {
  public:
    explicit TableDelegate(TQCDefaultCalendarViewController& owner) : owner_(owner) {}
    std::uint64_t implements() const override { return WillSelectRow | DidSelectRow; }
    std::optional<fnd::IndexPath> willSelectRow(ui::TableView&, const fnd::IndexPath& path) override {
        return owner_.willSelectRowAtIndexPath(path);
    }
    void didSelectRow(ui::TableView& table, const fnd::IndexPath& path) override {
        owner_.didSelectRowAtIndexPath(table, path);
    }

  private:
    TQCDefaultCalendarViewController& owner_;
};

void TQCDefaultCalendarViewController::registerInterface() {
    auto& registry = ui::InterfaceRegistry::shared();
    const auto framework = fnd::Bundle::framework();
    // The constructor runs this for every chooser, so the check keeps later ones from adding the
    // interface again.
    if (!registry.contains(framework, kInterfaceName))
        registry.add(framework, kInterfaceName, buildDefaultCalendarInterface);
}

TQCDefaultCalendarViewController::TQCDefaultCalendarViewController(std::string nibName,
                                                                   std::shared_ptr<fnd::Bundle> bundle)
    : ui::ViewController(std::move(nibName), std::move(bundle)),
      tableSource_(std::make_shared<TableSource>(*this)),
      tableDelegate_(std::make_shared<TableDelegate>(*this)) {
    // Done during construction, so the builder is registered before this controller's view is
    // loaded.
    registerInterface();
}

TQCDefaultCalendarViewController::~TQCDefaultCalendarViewController() = default;

// The names double as the keys of the grouped calendars, so those meant to be shown must match the
// section keys set when the view loads.
std::string TQCDefaultCalendarViewController::stringValueForCalType(int type) {
    switch (type) {
        case 0: return "Local";
        case 1: return "CalDAV";
        case 2: return "Exchange";
        case 3: return "Subscription";
        case 4: return "Birthday";
        default: return "Other";
    }
}

void TQCDefaultCalendarViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto table = tableView_.lock()) {
        table->setBackgroundColor(chooserClearColor());
        table->setBackgroundView(nullptr);
        table->setDelegate(tableDelegate_);
        table->setDataSource(tableSource_);
    }
    // These keys set both the number and the order of the sections. Before this line there are
    // none, so the table has no sections to show.
    calKeys_ = {"Exchange", "CalDAV", "Local"};
    displayCalendarInfo();
}

void TQCDefaultCalendarViewController::displayCalendarInfo() {
    // Each call makes a new store. The callback holds it as well, so it lives until the answer has
    // been handled even if the controller is gone by then.
    eventStore_ = std::make_shared<dev::EventStore>();
    // Weak, so a pending request does not keep a closed screen alive.
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    auto store = eventStore_;
    store->requestAccess(dev::EventStore::EntityType::Event, [weak, store](bool granted, std::optional<fnd::Error>) {
        if (!granted) return;
        // The answer comes on a background queue; the screen changes on main.
        fnd::DispatchQueue::main()->sync([&] {
            // If the controller is gone, the lock gives null, the cast of null is null, and the
            // answer is dropped.
            auto controller = weak.lock();
            if (auto* chooser = dynamic_cast<TQCDefaultCalendarViewController*>(controller.get()))
                chooser->showCalendars(*store);
        });
    });
}

void TQCDefaultCalendarViewController::showCalendars(dev::EventStore& store) {
    // Without this, asking again would list each calendar twice.
    calsByType_.clear();
    for (const auto& calendar : store.calendars()) {
        const auto type = calendar->type();
        if (type == dev::EventCalendar::Type::Local || type == dev::EventCalendar::Type::Birthday) continue;
        // The map entry is made on first use, so a type with no calendars has no entry. A type
        // whose number is 2 goes under "Exchange"; one numbered 3 goes under "Subscription", which
        // is not a section key and so is never shown.
        calsByType_[stringValueForCalType(static_cast<int>(type))].push_back(calendar);
    }
    auto& defaults = fnd::UserDefaults::standard();
    defaultCalendarID_ = defaults.stringForKey(kChooserDefaultCalendarKey).value_or("");
    // Nothing chosen yet: the calendar manager picks one from this store. Its choice is picked up
    // through the user default, which is why the key is read a second time.
    if (defaultCalendarID_.empty()) {
        TQMCalendarManager::sharedInstance().findDefaultCalendarInEventStore(store);
        defaultCalendarID_ = defaults.stringForKey(kChooserDefaultCalendarKey).value_or("");
    }
    if (auto table = tableView_.lock()) table->reloadData();
}

// --- table ---------------------------------------------------------------------

const std::vector<std::shared_ptr<dev::EventCalendar>>* TQCDefaultCalendarViewController::calendarsOfSection(
    int section) const {
    // The range is checked before the cast, because a negative section would become a huge index.
    // Null means a bad section or one without calendars. A returned pointer lasts only until the
    // groups are next cleared.
    if (section < 0 || section >= static_cast<int>(calKeys_.size())) return nullptr;
    const auto found = calsByType_.find(calKeys_[static_cast<std::size_t>(section)]);
    return found == calsByType_.end() ? nullptr : &found->second;
}

int TQCDefaultCalendarViewController::numberOfRowsInSection(int section) const {
    const auto* calendars = calendarsOfSection(section);
    return calendars ? static_cast<int>(calendars->size()) : 0;
}

std::string TQCDefaultCalendarViewController::titleForHeaderInSection(int section) const {
    return section >= 0 && section < static_cast<int>(calKeys_.size()) ? calKeys_[static_cast<std::size_t>(section)]
                                                                        : std::string();
}

std::shared_ptr<ui::TableViewCell> TQCDefaultCalendarViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                           const fnd::IndexPath& path) {
    auto cell = table.dequeue(kCellIdentifier);
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1, kCellIdentifier);
    cell->setBackgroundColor(chooserClearColor());
    const auto* calendars = calendarsOfSection(static_cast<int>(path.section()));
    // A path with no calendar behind it still gets a cell, since the table needs one, but no title
    // is set.
    if (!calendars || path.row() >= calendars->size()) return cell;
    const auto& calendar = (*calendars)[path.row()];
    cell->textLabel().setText(calendar->title());
    // Set in both cases, because a reused cell may still carry the checkmark of the row it showed
    // before.
    cell->setAccessoryType(calendar->identifier() == defaultCalendarID_ ? ui::TableViewCellAccessory::Checkmark
                                                                        : ui::TableViewCellAccessory::None);
    return cell;
}

void TQCDefaultCalendarViewController::didSelectRowAtIndexPath(ui::TableView& table, const fnd::IndexPath& path) {
    table.deselectRow(path, false);
    const auto* calendars = calendarsOfSection(static_cast<int>(path.section()));
    // A path without a calendar changes nothing beyond the deselection above.
    if (!calendars || path.row() >= calendars->size()) return;
    const std::string identifier = (*calendars)[path.row()]->identifier();
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setObject(kChooserDefaultCalendarKey, fnd::Value(identifier));
    defaults.synchronize();
    // The cells compare against this copy and not the user default, so it has to change before the
    // reload for the checkmark to move.
    defaultCalendarID_ = identifier;
    table.reloadData();
}

}  // namespace tq
