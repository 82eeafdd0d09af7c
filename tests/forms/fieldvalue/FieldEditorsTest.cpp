// The editors a value button opens, over a synced Order: the dispatch by data
// type with its checks, the date and time screen (with a fake month
// calendar), the key pad, the restricted enumeration picker and the picker
// of several item types. Pickers are the real ones, answered through their
// selection callbacks.
#include <gtest/gtest.h>

#include "controls/TQKDimensionSelectManager.h"
#include "controls/TQKDimensionSelectViewController.h"
#include "controls/TQKEnumerationSelectViewController.h"
#include "controls/TQKKeyPadPopoverViewController.h"
#include "controls/TQKTextSelectViewController.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"
#include "forms/FormsFixture.h"
#include "forms/fieldvalue/TQKDateCalViewController.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "forms/fieldvalue/TQKFieldValueConfig.h"
#include "foundation/testing/Pin.h"
#include "foundation/testing/ScopedManualClock.h"
#include "statements/TQMQueryFilter.h"
#include "ui/Button.h"
#include "ui/Device.h"
#include "uikit/LRPopoverManager.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/DatePicker.h"

namespace formstest {
namespace {

// Opens field editors from a field value cell over a synced Order and answers them through their
// own callbacks. The tests build row configurations with editorRow(), make a cell from them, and
// call tap(), which asks the cell for the row's configuration and has it push the control. The
// editor then appears on top of the navigation stack or, for the key pad, as a popover on a
// tablet. After the answer, the tests read the Order, the stack and the cell to see what was
// written and what closed. Stack sizes are counted from a single root screen, so tests that open
// several editors pop to the root between them.
fnd::Value editorRow(std::initializer_list<std::pair<const char*, fnd::Value>> entries) {
    fnd::Dictionary d;
    for (const auto& [key, value] : entries) d[key] = value;
    return fnd::Value(d);
}

// Records what the date screen asks of the month calendar and lets the test
// pick a day.
class FakeMonthCalendar : public tq::FormsMonthCalendar {
  public:
    // The day callback is kept so that a test can call pick as if the user had tapped a day. The
    // returned controller is blank, yet real enough for the date screen to adopt as a child.
    std::shared_ptr<ui::ViewController> makeCalendar(const std::string& nibName,
                                                     std::function<void(fnd::Date, bool)> didSelectDay) override {
        requestedName = nibName;
        pick = std::move(didSelectDay);
        return std::make_shared<ui::ViewController>();
    }
    void setDate(ui::ViewController&, fnd::Date date) override { shown = date; }

    std::string requestedName;
    std::function<void(fnd::Date, bool)> pick;
    // Empty until the screen passes a date, which tells a calendar that was never set from one set
    // to some date.
    std::optional<fnd::Date> shown;
};

// Keeps one list of field names per modification report, so a test can check both how often the
// cell reported and what. Size changes are ignored.
class RecordingCellDelegate : public tq::TQKEditDetailCollectionViewCellDelegate {
  public:
    void collectionViewCellDidChangeSizeNeeded(tq::TQKEditDetailCollectionViewCell&, fnd::Size, bool) override {}
    void collectionViewCellDidModifyItem(tq::TQKEditDetailCollectionViewCell&, const std::shared_ptr<tq::TQMItem>&,
                                         const std::vector<std::string>& fields) override {
        reports.push_back(fields);
    }
    std::vector<std::vector<std::string>> reports;
};

class FieldEditorsTest : public FormsOverSyncFixture {
  protected:
    // The user taps row i's value button.
    void tap(tq::TQKFieldValueCollectionViewCell& cell, std::size_t index) {
        // The configuration is taken from the cell itself, so the row index must match the
        // position in the array the test passed in. Finishing animations and draining the queue
        // let callers inspect the opened screen as soon as this returns.
        auto config = cell.configForFieldAtIndex(*cell.fieldValueView(), index);
        cell.pushControlForConfig(*cell.fieldValueView(), config, *button, index);
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
    }
    // Turns the navigation's raw pointer into a shared one, so callers can cast it and keep the
    // screen alive after it is popped. It is null when nothing is shown.
    std::shared_ptr<ui::ViewController> top() {
        auto* shown = navigation->topViewController();
        return shown ? shown->shared_from_this() : nullptr;
    }
    // The base set-up must come first because it provides home. A fatal failure there only returns
    // from the base method, hence the check before home is used.
    void SetUp() override {
        FormsOverSyncFixture::SetUp();
        if (HasFatalFailure()) return;
        button = std::make_shared<ui::Button>(ui::ButtonType::System, fnd::Rect{600, 10, 100, 30});
        home->view()->addSubview(button);
    }
    std::shared_ptr<ui::Button> button;
};

TEST_F(FieldEditorsTest, DispatchOpensTheEditorOfTheDataType) {
    auto order = stored("Order", "O2");
    ASSERT_TRUE(order);
    // Clearing the value first makes the Boolean part below start from "no value" and not from
    // whatever was synced.
    order->setValueForKey("rush", fnd::Value());
    // The position in this array is the row number used by the cases below: 0 is rush, 3 is status
    // and 6 is dueAt.
    const fnd::Array fields = {
        editorRow({{"field", fnd::Value("rush")}}),
        editorRow({{"field", fnd::Value("priority")}, {"relation", fnd::Value("OrderCustomer")}}),
        editorRow({{"field", fnd::Value("customerNo")}, {"relation", fnd::Value("OrderCustomer")}}),
        editorRow({{"field", fnd::Value("status")}}),
        editorRow({{"field", fnd::Value("qty")}}),
        editorRow({{"field", fnd::Value("total")}}),
        editorRow({{"field", fnd::Value("dueAt")}}),
    };
    auto cell = fieldValueCell(order, fields, true, navigation);

    struct Case {
        std::size_t row;
        const char* opens;  // "" for nothing
    };
    const std::vector<Case> cases = {
        {1, "enumeration"},  // a "relation" beside an enumeration type opens only the enumeration picker
        {2, "items"},
        {3, ""},
        {6, "date"},
    };
    for (const auto& c : cases) {
        tap(*cell, c.row);
        auto shown = top();
        // The kind of editor is found by trying casts. When nothing opened, the top is still the
        // root screen, every cast fails and the result is the empty string.
        const std::string opened = std::dynamic_pointer_cast<tq::TQKEnumerationSelectViewController>(shown) ? "enumeration"
                                   : std::dynamic_pointer_cast<tq::TQKItemSelectViewController>(shown) ? "items"
                                   : std::dynamic_pointer_cast<tq::TQKDateCalViewController>(shown) ? "date"
                                                                                                    : "";
        EXPECT_EQ(opened, c.opens) << c.row;
        // One controller means only the root is left; a second is the editor that was pushed.
        EXPECT_EQ(navigation->viewControllers().size(), std::string(c.opens).empty() ? 1u : 2u) << c.row;
        navigation->popToRoot(false);
    }
    // The comma operator finishes the tap before top() is evaluated, so the cast sees the newly
    // opened picker.
    auto customers = std::dynamic_pointer_cast<tq::TQKItemSelectViewController>((tap(*cell, 2), top()));
    ASSERT_TRUE(customers);
    EXPECT_EQ(customers->itemType(), "Customer") << "the relationship's other type";
    navigation->popToRoot(false);

    // A Boolean without a value flips to 1 and back, opening nothing.
    tap(*cell, 0);
    EXPECT_EQ(order->valueForKey("rush").integerValue(), 1);
    tap(*cell, 0);
    EXPECT_EQ(order->valueForKey("rush").integerValue(), 0);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);

    // The key pad is decimal for both number types, in a popover on a
    // tablet; its text is read as a double, so an amount keeps every digit.
    struct TabletIdiom {
        TabletIdiom() { ui::Device::current().setIdiom(ui::Idiom::Pad); }
        // Restoring the idiom in a destructor covers early returns from the ASSERTs in the loop
        // below.
        ~TabletIdiom() {
            ui::Device::current().setIdiom(ui::Idiom::Phone);
            tq::LRPopoverManager::resetForTesting();
        }
    } tablet;
    struct KeyCase {
        std::size_t row;
        const char* typed;
        const char* field;
        double stored;
    };
    // Text after a leading number is dropped, so "12abc" stores 12, and text without a number
    // stores 0. The first case needs a double: a float would round 1234567.89 to 1234567.875.
    for (const KeyCase& k : std::vector<KeyCase>{{5, "1234567.89", "total", 1234567.89}, {4, "3", "qty", 3.0},
                                                 {5, "12abc", "total", 12.0}, {5, "abc", "total", 0.0}}) {
        tap(*cell, k.row);
        auto popovers = ui::testing::visiblePopovers();
        // Exactly one popover also proves that the one from the previous case is gone.
        ASSERT_EQ(popovers.size(), 1u) << k.typed;
        auto keypad = std::dynamic_pointer_cast<tq::TQKKeyPadPopoverViewController>(popovers.front().content);
        ASSERT_TRUE(keypad);
        EXPECT_TRUE(keypad->extraButtonHidden());
        keypad->valueChangedblock()(*keypad, k.typed);
        // The value is already in the order after the change callback, before Done is pressed. The
        // comparison is exact, with no tolerance for lost digits.
        EXPECT_EQ(order->valueForKey(k.field).doubleValue(), k.stored) << k.typed;
        keypad->doneblock()(*keypad, k.typed);
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
        EXPECT_TRUE(ui::testing::visiblePopovers().empty()) << k.typed;
    }
}

TEST_F(FieldEditorsTest, UnmetDependenciesAndAnEmptyParentOpenNothing) {
    auto order = stored("Order", "O2");
    ASSERT_TRUE(order);
    // The empty string and the null below are two ways of having no value, and the dependency in
    // row 1 names both fields.
    order->setValueForKey("country", fnd::Value(""));
    order->setValueForKey("building", fnd::Value());
    order->setValueForKey("region", fnd::Value(tq::TQMEnumeration::enumerationNamed("Region", "North")));
    // Dependencies are a list of lists; the message for row 1 joins the names of the inner list
    // with "or". The star goes to Country, which row 0 marks as required, and not to Building.
    const fnd::Array fields = {
        editorRow({{"field", fnd::Value("country")}, {"required", fnd::Value(true)}}),
        editorRow({{"field", fnd::Value("site")}, {"dependencies", fnd::Value(fnd::Array{fnd::Value(fnd::Array{
                                                                      fnd::Value("country"), fnd::Value("building")})})}}),
        editorRow({{"field", fnd::Value("priority")}, {"parentField", fnd::Value("country")}}),
        // A parent holding an enumeration (not text) counts as set.
        editorRow({{"field", fnd::Value("dueAt")}, {"parentField", fnd::Value("region")}}),
    };
    auto cell = fieldValueCell(order, fields, true, navigation);
    struct Case {
        std::size_t row;
        const char* message;  // nullptr: the editor opens
    };
    const std::vector<Case> cases = {
        {1, "You must specify a value for the following fields: *Country or Building"},
        {2, "You must put in a value for *Country first"},
        {3, nullptr},
    };
    for (const auto& c : cases) {
        // Alerts add up over the loop, so each case compares with the count taken before its own
        // tap.
        const auto before = ui::testing::alerts().size();
        tap(*cell, c.row);
        if (c.message) {
            // This has to be fatal, because the next line dereferences the last alert.
            ASSERT_EQ(ui::testing::alerts().size(), before + 1) << c.row;
            const auto alert = *ui::testing::lastAlert();
            EXPECT_EQ(alert.title, "Error");
            EXPECT_EQ(alert.message, c.message);
            EXPECT_EQ(alert.buttonTitles, std::vector<std::string>{"Ok"});
            EXPECT_TRUE(ui::testing::answerAlert(0));
            EXPECT_EQ(navigation->viewControllers().size(), 1u) << c.row;
        } else {
            EXPECT_EQ(ui::testing::alerts().size(), before) << c.row;
            // The opened editor is the second controller on the stack; a parent that counted as
            // empty would have left one and raised an alert.
            EXPECT_EQ(navigation->viewControllers().size(), 2u) << c.row;
        }
        navigation->popToRoot(false);
        fnd::testing::drainMainQueue();
    }
}

TEST_F(FieldEditorsTest, DimensionRowWithARestrictingLevelOffersThatLevelWithoutDrillDown) {
    auto order = stored("Order", "O2");
    ASSERT_TRUE(order);
    const fnd::Array fields = {
        editorRow({{"field", fnd::Value("territory")}}),
        editorRow({{"field", fnd::Value("territory")}, {"restrictDimensionLevel", fnd::Value("/Territory/salesDistrict")}}),
    };
    auto cell = fieldValueCell(order, fields, true, navigation);
    struct Case {
        std::size_t row;
        const char* title;
        bool drillDown;
    };
    // The restricted row is tapped first, so a drill-down setting left over from it would show up
    // when the unrestricted row opens on the same cell.
    for (const auto& c : std::vector<Case>{{1, "Sales District", false}, {0, "Sales Region", true}}) {
        tap(*cell, c.row);
        auto shown = top();
        ASSERT_TRUE(std::dynamic_pointer_cast<tq::TQKDimensionSelectViewController>(shown)) << c.row;
        EXPECT_EQ(shown->title(), c.title);
        // The manager is checked before use because the next line asks it directly for its
        // drill-down setting.
        ASSERT_TRUE(cell->selectManager());
        EXPECT_EQ(cell->selectManager()->disableDrillDown(), !c.drillDown) << c.row;
        navigation->popToRoot(false);
    }
}

TEST_F(FieldEditorsTest, ALateAnswerForAReleasedCellIsDropped) {
    auto order = stored("Order", "O2");
    ASSERT_TRUE(order);
    // Starting without a priority means that any write by the late answer would be visible.
    order->setValueForKey("priority", fnd::Value());
    auto cell = fieldValueCell(order, {editorRow({{"field", fnd::Value("priority")}})}, true, navigation);
    tap(*cell, 0);
    auto picker = std::dynamic_pointer_cast<tq::TQKEnumerationSelectViewController>(top());
    ASSERT_TRUE(picker);
    // The superview must let go of the cell as well; resetting the local pointer alone would not
    // be enough to release it.
    cell->removeFromSuperview();
    cell.reset();
    // The picker is still held here, so its callback can be called after its cell is gone. The
    // callback must notice that and neither write to the order nor pop the screen.
    picker->didSelectItem()(*picker, stored("Enumeration", "E1"));
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(order->valueForKey("priority").isNilOrNull());
    EXPECT_EQ(navigation->viewControllers().size(), 2u) << "nobody pops for a released cell";
}

TEST_F(FieldEditorsTest, DateScreenJoinsDayAndTimeAcrossSummerTime) {
    // The expected timestamps below are true only in this zone, where clocks go forward on 29
    // March 2026, between the opening date and the picked day.
    auto zone = fnd::testing::pinTimeZone("Europe/Oslo");
    ASSERT_TRUE(zone.ok());
    // The clock stands at 1 January, 09:05:40, far from the order's date, so a screen that started
    // from the current time would fail the checks below.
    fnd::testing::ScopedManualClock clock(fnd::Date(1'767'254'740.0));
    auto calendar = std::make_shared<FakeMonthCalendar>();
    tq::FormSeams::setMonthCalendar(calendar);
    auto order = stored("Order", "O2");
    ASSERT_TRUE(order);
    const fnd::Date opened(1'774'618'520.0);  // Fri 27 March 2026, 14:35:20 CET
    order->setValueForKey("dueAt", fnd::Value(opened));
    auto cell = fieldValueCell(order, {editorRow({{"field", fnd::Value("dueAt")}, {"label", fnd::Value("Due")}})}, true,
                               navigation);

    tap(*cell, 0);
    auto screen = std::dynamic_pointer_cast<tq::TQKDateCalViewController>(top());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "Due");
    EXPECT_EQ(calendar->requestedName, "TQKCalendarViewController");
    // The calendar and the time picker must both start from the order's own date.
    EXPECT_EQ(calendar->shown, opened);
    ASSERT_TRUE(screen->timePicker());
    EXPECT_EQ(screen->timePicker()->date(), opened);
    ASSERT_TRUE(screen->monthCalendar());
    EXPECT_EQ(screen->monthCalendar()->parent(), screen.get());

    // Thu 2 April starts at midnight CEST; the wall-clock time stays.
    calendar->pick(fnd::Date(1'775'080'800.0), false);
    // Midnight plus 14:35:20, which is 52,520 seconds, gives 1,775,133,320. Adding six days of 24
    // hours to the opening date would be an hour too late, 15:35:20, because one of those days has
    // only 23 hours.
    EXPECT_EQ(screen->date(), fnd::Date(1'775'133'320.0));
    // A time from another day brings only its hour, minute and second.
    screen->timePicker()->pick(fnd::Date(1'767'254'700.0));  // 1 January, 09:05:00 CET
    // 09:05:00 is 32,700 seconds after the midnight of 2 April, so the picked day survives and 1
    // January is ignored.
    EXPECT_EQ(screen->date(), fnd::Date(1'775'113'500.0));   // 2 April, 09:05:00 CEST
    // Both picks have changed only the screen's date; the order must wait for the Done button, so
    // leaving the screen without it loses nothing.
    EXPECT_EQ(order->valueForKey("dueAt").date(), opened) << "nothing is written before Done";

    // Calling front() on an empty list is undefined, so the test stops here if the button is
    // missing.
    ASSERT_FALSE(screen->navigationItem().rightItems().empty());
    auto done = screen->navigationItem().rightItems().front();
    EXPECT_EQ(done->title(), "Done");
    ui::testing::press(*done);
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    EXPECT_EQ(order->valueForKey("dueAt").date(), fnd::Date(1'775'113'500.0));
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

TEST_F(FieldEditorsTest, DateScreenWithoutDateStartsNowAndDoneWithoutCallbackDoesNothing) {
    auto zone = fnd::testing::pinTimeZone("Europe/Oslo");
    // A fixed clock makes "now" an exact number that can be compared.
    fnd::testing::ScopedManualClock clock(fnd::Date(1'774'618'520.0));
    auto screen = std::make_shared<tq::TQKDateCalViewController>();
    // Asking for the view makes the screen load it, which must work without a date, a callback or
    // a month calendar.
    screen->view();
    EXPECT_EQ(screen->date(), fnd::Date(1'774'618'520.0));
    EXPECT_FALSE(screen->monthCalendar()) << "no month calendar installed";
    // No callback is set yet, and calling an empty std::function throws, so the screen has to
    // check for one first.
    screen->donePressed();
    std::optional<fnd::Date> reported;
    // With a callback in place the same press reports the date, which shows that the earlier press
    // left the screen usable.
    screen->setDidSelectDate([&](tq::TQKDateCalViewController&, fnd::Date d) { reported = d; });
    screen->donePressed();
    EXPECT_EQ(reported, fnd::Date(1'774'618'520.0));
}

TEST_F(FieldEditorsTest, RestrictedEnumerationPickerOffersOnlyValuesUsedTogether) {
    auto order = stored("Order", "O2");
    ASSERT_TRUE(order);
    // The two values form a pair that the choice of another region will break further down.
    order->setValueForKey("region", fnd::Value(tq::TQMEnumeration::enumerationNamed("Region", "North")));
    order->setValueForKey("site", fnd::Value(tq::TQMEnumeration::enumerationNamed("Site", "Harbour")));
    // Builds a "selections" entry naming the Assignment type and the field in it that holds the
    // value.
    auto selection = [](const char* field) {
        return fnd::Value(fnd::Array{editorRow({{"type", fnd::Value("Assignment")}, {"field", fnd::Value(field)}})});
    };
    // Only the site row has restrictions, and they name region; the region row can therefore be
    // chosen freely.
    const fnd::Array fields = {
        editorRow({{"field", fnd::Value("region")}, {"selections", selection("region")}}),
        editorRow({{"field", fnd::Value("site")},
                   {"restrictions", fnd::Value(fnd::Array{fnd::Value("region")})},
                   {"selections", selection("site")}}),
    };
    auto cell = fieldValueCell(order, fields, true, navigation);

    tap(*cell, 1);
    auto sites = std::dynamic_pointer_cast<tq::TQKEnumerationSelectViewController>(top());
    ASSERT_TRUE(sites);
    EXPECT_EQ(sites->enumerationName(), "Site");
    EXPECT_EQ(sites->fromType(), "Assignment");
    EXPECT_EQ(sites->fromField(), "site");
    ASSERT_TRUE(sites->typeQueryFilter());
    // The order's current region becomes the single condition on Assignment, so the picker draws
    // its sites from assignments whose region is North.
    const auto filters = sites->typeQueryFilter()->allFilters();
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters.front()->field(), "region");
    EXPECT_EQ(filters.front()->value().stringValue(), "North");
    navigation->popToRoot(false);

    // Choosing South clears the Harbour site (used only with North) and pops.
    tap(*cell, 0);
    auto regions = std::dynamic_pointer_cast<tq::TQKEnumerationSelectViewController>(top());
    ASSERT_TRUE(regions);
    // The region row also has selections, but without restrictions the picker is not limited to
    // values used in another type.
    EXPECT_TRUE(regions->fromType().empty());
    ASSERT_TRUE(regions->didSelectItem());
    // A member's row item holds its stored fields, as the stored member does.
    auto row = stored("Enumeration", "E5");
    ASSERT_TRUE(row);
    regions->didSelectItem()(*regions, row);
    // The pop does not have to happen within the callback, so the test waits for the stack to
    // shrink before it reads the order.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return navigation->viewControllers().size() == 1u; }, 30));
    EXPECT_EQ(order->valueForKey("region").objectAs<tq::TQMEnumeration>()->element(), "South");
    // The site is emptied, not replaced by another one that would fit South.
    EXPECT_TRUE(order->valueForKey("site").isNilOrNull());
}

TEST_F(FieldEditorsTest, PickOfSeveralTypesAppliesSetFieldsToItsOwnRowOnly) {
    auto order = stored("Order", "O2");
    ASSERT_TRUE(order);
    auto customer = stored("Customer", "C2");
    ASSERT_TRUE(customer);
    // Both fields get known values, so a later change can only come from the setFields of the rows
    // below.
    order->setValueForKey("customerNo", fnd::Value("C-1"));
    order->setValueForKey("country", fnd::Value("Norway"));
    // Only the second type has a label, and that label is what the list shows and what the
    // selection callback receives.
    auto types = fnd::Value(fnd::Array{editorRow({{"itemType", fnd::Value("Assignment")}}),
                                       editorRow({{"itemType", fnd::Value("Customer")}, {"label", fnd::Value("Buyers")}})});
    // In setFields, "field" names the target in the order and "value" names the field to read from
    // the source item. Row 0 copies a customer number from the pick, while row 1 copies a city
    // into country.
    const fnd::Array fields = {
        editorRow({{"field", fnd::Value("building")},
                   {"relation", fnd::Value("OrderCustomer")},
                   {"itemTypes", types},
                   {"setFields", fnd::Value(fnd::Array{editorRow({{"field", fnd::Value("customerNo")},
                                                                  {"value", fnd::Value("customerNo")}})})}}),
        editorRow({{"field", fnd::Value("status")},
                   {"setFields", fnd::Value(fnd::Array{editorRow({{"field", fnd::Value("country")},
                                                                  {"value", fnd::Value("city")}})})}}),
    };
    // The second round has no delegate, which shows that the pick is applied even when nobody is
    // told about it.
    for (const bool withDelegate : {true, false}) {
        // The first round leaves C-2 here; without this reset the second would pass even if it
        // wrote nothing.
        order->setValueForKey("customerNo", fnd::Value("C-1"));
        auto cell = fieldValueCell(order, fields, true, navigation);
        auto delegate = std::make_shared<RecordingCellDelegate>();
        if (withDelegate) cell->setDelegate(delegate);

        tap(*cell, 0);
        auto list = std::dynamic_pointer_cast<tq::TQKTextSelectViewController>(top());
        ASSERT_TRUE(list);
        ASSERT_EQ(list->strings().size(), 2u);
        // The entries are variants, and std::get throws if this one is not held as plain text.
        EXPECT_EQ(std::get<std::string>(list->strings()[1]), "Buyers");
        // Choosing a type by its label leads on to the item picker for that type, so two screens
        // now lie above the root.
        list->selected()("Buyers");
        ui::Animator::finishAllAnimations();
        auto picker = std::dynamic_pointer_cast<tq::TQKItemSelectViewController>(top());
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->itemType(), "Customer");
        picker->didSelectItem()(*picker, customer);
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();

        EXPECT_EQ(navigation->viewControllers().size(), 1u) << "both screens close";
        EXPECT_EQ(order->valueForKey("customerNo").stringValue(), "C-2") << withDelegate;
        // The picked item is remembered under the row that opened the picker, here row 0.
        EXPECT_EQ(cell->relatedItems().count(0), 1u);
        // There is one report, and it names customerNo, the field that setFields wrote, although
        // the row's own field is building.
        if (withDelegate) { EXPECT_EQ(delegate->reports, (std::vector<std::vector<std::string>>{{"customerNo"}})); }

        // A keystroke in another row reads its own item, not the pick.
        cell->writeValue(fnd::Value("open"), 1);
        // Hilltown would appear here if row 1 had taken the city from the customer picked in row
        // 0. The pick must also stay remembered for its own row.
        EXPECT_NE(order->valueForKey("country").stringValue(), "Hilltown");
        EXPECT_EQ(cell->relatedItems().count(0), 1u);
        // Takes this round's cell off the screen before the next round builds another over the
        // same order.
        cell->removeFromSuperview();
    }
}

}  // namespace
}  // namespace formstest
