// The form view over the synced forms dataset: Edit, Save through the base
// item to the loopback server, Cancel back to the saved values, and the
// picture of the order form.
#include <gtest/gtest.h>

#include "forms/FormsFixture.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "forms/formview/TQKFormViewController.h"
#include "foundation/Text.h"
#include "graphics/Image.h"
#include "ui/Renderer.h"
#include "ui/TextView.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/Toolbar.h"
#include "ui/testing/Finger.h"

namespace formstest {
namespace {

class FormViewToServerTest : public FormsOverSyncFixture {
  protected:
    // Hides the fixture's push, which takes a form item instead of a form's id. A test that builds
    // its own form calls the fixture's version by its qualified name.
    std::shared_ptr<tq::TQKFormViewController> push(const std::string& formId, const std::shared_ptr<tq::TQMItem>& item) {
        auto screen = std::make_shared<tq::TQKFormViewController>();
        screen->setForm(stored("DetailForm", formId));
        screen->setItem(item);
        // Both handlers record the name carried by the item they are given, so a test can tell
        // what the form handed over from what the store holds.
        screen->setDidSave([this](ui::BarButtonItem*, const std::shared_ptr<tq::TQMItem>& saved) {
            savedValues.push_back(saved->valueForKey("name").stringValue());
        });
        screen->setDidCancel([this](ui::BarButtonItem*, const std::shared_ptr<tq::TQMItem>& cancelled) {
            cancelledValues.push_back(cancelled->valueForKey("name").stringValue());
        });
        // The screen stays on the stack after Save and Cancel, so a test can press Edit again on
        // the same form.
        screen->setAutoDismiss(false);
        navigation->push(screen, false);
        settle();
        return screen;
    }
    // Finds the text view of one row in one section. It settles first, so pending layout has
    // created the cells. The result is null if the section has another kind of cell, the row has
    // no view, or the view is not a text view; callers assert on it before use.
    std::shared_ptr<ui::TextView> textOfRow(tq::TQKFormViewController& screen, std::size_t section, std::size_t row) {
        settle();
        auto cell = std::dynamic_pointer_cast<tq::TQKFieldValueCollectionViewCell>(screen.sections().at(section)->view);
        if (!cell || !cell->fieldValueView()) return nullptr;
        auto found = cell->fieldValueView()->valueViewsByIndex().find(row);
        return found == cell->fieldValueView()->valueViewsByIndex().end()
                   ? nullptr
                   : std::dynamic_pointer_cast<ui::TextView>(found->second);
    }
    // A failed ASSERT in here returns from this helper and not from the test, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    void type(ui::TextView& view, const std::string& text) {
        ASSERT_TRUE(view.isEditable());
        ASSERT_TRUE(view.becomeFirstResponder());
        // An empty selection at the end of the text makes the typing append: "Lakeside Bikes" plus
        // " Ltd" becomes "Lakeside Bikes Ltd".
        view.setSelectedRange({fnd::text::length(view.text()), 0});
        ui::testing::Finger(*window).typeText(view, text);
        view.resignFirstResponder();
    }
    // Turns the toolbar into comparable names. System items are named by their kind and a flexible
    // space becomes "-", so an editing form reads Cancel, -, Save; other items give their title.
    std::vector<std::string> toolbarTitles(tq::TQKFormViewController& screen) {
        std::vector<std::string> out;
        for (const auto& item : screen.toolbar()->items()) {
            switch (item->systemItem()) {
                case ui::SystemItem::Edit: out.push_back("Edit"); break;
                case ui::SystemItem::Save: out.push_back("Save"); break;
                case ui::SystemItem::Cancel: out.push_back("Cancel"); break;
                case ui::SystemItem::FlexibleSpace: out.push_back("-"); break;
                default: out.push_back(item->title());
            }
        }
        return out;
    }

    std::vector<std::string> savedValues, cancelledValues;
};

TEST_F(FormViewToServerTest, EditSaveReachesTheServerAndCancelRestoresTheSavedValues) {
    auto customer = stored("Customer", "C1");
    ASSERT_TRUE(customer);
    auto screen = push("CustomerForm", customer);
    EXPECT_FALSE(screen->isEditing());
    EXPECT_EQ(toolbarTitles(*screen), std::vector<std::string>{"Edit"});
    EXPECT_FALSE(screen->transactionOpen());

    ui::testing::press(*screen->toolbarItem("Edit"));
    settle();
    EXPECT_TRUE(screen->isEditing());
    EXPECT_TRUE(screen->transactionOpen());
    EXPECT_EQ(toolbarTitles(*screen), (std::vector<std::string>{"Cancel", "-", "Save"}));
    // Section 0, row 0 of the customer form is the name field, which the tests in this class edit.
    auto name = textOfRow(*screen, 0, 0);
    ASSERT_TRUE(name);
    ASSERT_NO_FATAL_FAILURE(type(*name, " Ltd"));
    EXPECT_TRUE(screen->hasUnsavedChanges());

    ui::testing::press(*screen->toolbarItem("Save"));
    settle();
    EXPECT_EQ(savedValues, std::vector<std::string>{"Lakeside Bikes Ltd"});
    EXPECT_FALSE(screen->isEditing());
    EXPECT_FALSE(screen->hasUnsavedChanges());
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);
    // rfind with position 0 can match at the start alone, so a result of 0 means the line begins
    // with this text, whatever follows it.
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    EXPECT_EQ(pollTick().rfind("poll {success", 0), 0u);
    EXPECT_EQ((*server->item("Acme", "Customer", "C1"))["data"]["name"].stringValue(), "Lakeside Bikes Ltd");

    ui::testing::press(*screen->toolbarItem("Edit"));
    settle();
    // The view is looked up again after the save instead of reusing the earlier pointer, since
    // leaving and re-entering edit mode may have given the row another view.
    name = textOfRow(*screen, 0, 0);
    ASSERT_TRUE(name);
    ASSERT_NO_FATAL_FAILURE(type(*name, " & Sons"));
    ui::testing::press(*screen->toolbarItem("Cancel"));
    settle();
    // The cancel handler sees the abandoned text, while the customer the form was opened with
    // still has the saved name.
    EXPECT_EQ(cancelledValues, std::vector<std::string>{"Lakeside Bikes Ltd & Sons"});
    EXPECT_EQ(customer->valueForKey("name").stringValue(), "Lakeside Bikes Ltd");
    EXPECT_FALSE(screen->isEditing());
    // The submit event of the first save was dealt with by the submit and poll above, so a count
    // of 0 also shows that Cancel added none.
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0) << "no new submit event";
}

// A form keeps the item it opened with and saves it again: once the server
// has taken the item made on the device, the row keeps the server id the
// server gave it and the next change goes as an "Update", not a second
// "Create".
TEST_F(FormViewToServerTest, ASecondSaveOfTheFormsCopyKeepsTheServerIdItsRowWasGiven) {
    auto created = tq::TQMItem::initWithType("Customer", {{"name", fnd::Value("Harbour Cycles")}}, std::nullopt);
    // A fixed client id lets the SQL below and the server lookups find this customer before it has
    // a server id.
    created->header()->setClientId("C-new");
    auto screen = push("CustomerForm", created);
    // Reads the row as "server id/open submit actions". "/Create" is a row without a server id and
    // with a create waiting; an id followed by "/" has nothing left to send. ifnull is needed
    // because joining text with NULL gives NULL in SQL, and two waiting events would show up as a
    // comma-separated list.
    const auto row = [&] {
        auto rows = store->executeSelect(
            "SELECT ifnull(t.h_id, '') || '/' || ifnull((SELECT group_concat(submitAction) FROM zelmore_events e "
            "WHERE e.eventType = 0 AND e.clientId = t.h_clientId), '') FROM " +
            store->itemSchemaByNameForItemType("Customer")->tableName() + " t WHERE t.h_clientId = 'C-new'");
        return rows.next() ? rows.stringForColumn(0) : std::string("<no row>");
    };
    // One round of Edit, typing and Save. Its assertions return from the lambda alone, so each
    // call is wrapped to stop the test as well.
    const auto edit = [&](const std::string& text) {
        ui::testing::press(*screen->toolbarItem("Edit"));
        settle();
        auto name = textOfRow(*screen, 0, 0);
        ASSERT_TRUE(name);
        ASSERT_NO_FATAL_FAILURE(type(*name, text));
        ui::testing::press(*screen->toolbarItem("Save"));
        settle();
    };
    // The customer was never stored before this, so the first save is what creates its row.
    ASSERT_NO_FATAL_FAILURE(edit(" One"));
    EXPECT_EQ(row(), "/Create");
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    // The submit alone is not the end of it: the row is checked after the poll, when it has the
    // server's id and no open event.
    EXPECT_EQ(pollTick().rfind("poll {success", 0), 0u);
    auto held = server->item("Acme", "Customer", "C-new");
    ASSERT_TRUE(held);
    const std::string serverId = (*held)["headers"]["id"].stringValue();
    ASSERT_FALSE(serverId.empty());
    EXPECT_EQ(row(), serverId + "/");

    ASSERT_NO_FATAL_FAILURE(edit(" Two"));
    EXPECT_EQ(row(), serverId + "/Update");
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    held = server->item("Acme", "Customer", "C-new");
    ASSERT_TRUE(held);
    // The form kept its own text between the saves, so both additions are there: "Harbour Cycles",
    // then " One", then " Two".
    EXPECT_EQ((*held)["data"]["name"].stringValue(), "Harbour Cycles One Two");
    EXPECT_EQ((*held)["headers"]["id"].stringValue(), serverId);
}

// A newer copy of the order syncs down while its form is open (the back
// office closed it and lowered its priority, a field the form does not
// show): a Save with nothing changed writes and sends nothing, and the
// store and the server keep the office's values.
TEST_F(FormViewToServerTest, AnUnchangedSaveKeepsTheNewerCopySyncedWhileTheFormWasOpen) {
    // The form shows three fields and leaves priority out, so the test covers a changed field that
    // is on screen (status) and one that is not.
    auto form = syncForm("DetailForm", R"("sections": [)" +
                                           fieldSection("Order", R"([{"field": "orderNo"}, {"field": "status"}, {"field": "qty"}])") +
                                           "]");
    ASSERT_TRUE(form);
    auto screen = FormsOverSyncFixture::push(form, stored("Order", "O1"));
    // Editing starts before the newer copy arrives, so the form is left holding values older than
    // the stored ones.
    ui::testing::press(*screen->toolbarItem("Edit"));
    settle();
    ASSERT_TRUE(screen->isEditing());
    ASSERT_NO_FATAL_FAILURE(changeOnServerAndSync(
        "Order", "O1", {{"status", fnd::Value("closed by the office")}, {"priority", fnd::Value("Low")}}));
    // Confirms that the newer values reached the store; otherwise the same check after Save could
    // not show that they were kept.
    ASSERT_EQ(storedOrderRow("O1", "status || '/' || priority"), "closed by the office/Low");

    ui::testing::press(*screen->toolbarItem("Save"));
    settle();
    EXPECT_FALSE(screen->isEditing());
    EXPECT_EQ(storedOrderRow("O1", "status || '/' || priority"), "closed by the office/Low");
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0) << "nothing to send";
    // What a form that sent its copy would have put on the server.
    if (store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit) > 0) submitTick();
    // Read from the server itself, since a correct local row would not show what had been sent.
    EXPECT_EQ(serverOrder("O1", {"status", "priority"}), "closed by the office/Low");
}

// The same form saved again after its first save committed, the office
// having changed the customer since: a save with nothing new changed sends
// nothing (the first save's change is not sent again over the office's), and
// a later change goes alone, the user's name winning over the office's and
// the office's city staying.
TEST_F(FormViewToServerTest, ASecondSaveSendsOnlyWhatChangedSinceTheFirst) {
    auto customer = stored("Customer", "C1");
    ASSERT_TRUE(customer);
    auto screen = push("CustomerForm", customer);
    // With an empty text nothing is typed, which makes the round a Save without changes. The
    // closing assertion makes sure the form has left edit mode, so that the next round finds its
    // Edit button.
    const auto edit = [&](const std::string& text) {
        ui::testing::press(*screen->toolbarItem("Edit"));
        settle();
        if (!text.empty()) {
            auto name = textOfRow(*screen, 0, 0);
            ASSERT_TRUE(name);
            ASSERT_NO_FATAL_FAILURE(type(*name, text));
        }
        ui::testing::press(*screen->toolbarItem("Save"));
        settle();
        ASSERT_FALSE(screen->isEditing());
    };
    // This and serverCustomer give the same "name/city" form, so one expected string serves for
    // the store and the server.
    const auto storedCustomer = [&] {
        auto rows = store->executeSelect("SELECT name || '/' || city FROM " +
                                         store->itemSchemaByNameForItemType("Customer")->tableName() +
                                         " WHERE h_clientId = 'C1'");
        return rows.next() ? rows.stringForColumn(0) : std::string("<no row>");
    };
    const auto serverCustomer = [&] {
        auto held = server->item("Acme", "Customer", "C1");
        return held ? (*held)["data"]["name"].stringValue() + "/" + (*held)["data"]["city"].stringValue()
                    : std::string("<no item>");
    };
    ASSERT_NO_FATAL_FAILURE(edit(" One"));
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    // The office's change comes after the first save was submitted. The stored row now differs
    // from the form's own values in both name and city.
    ASSERT_NO_FATAL_FAILURE(changeOnServerAndSync(
        "Customer", "C1", {{"name", fnd::Value("Office Name")}, {"city", fnd::Value("Office City")}}));
    ASSERT_EQ(storedCustomer(), "Office Name/Office City");

    // The form still has "Lakeside Bikes One" while the store has "Office Name". That difference
    // must not count as a change by the user, because it was already sent with the first save.
    ASSERT_NO_FATAL_FAILURE(edit(""));
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0) << "nothing new to send";
    EXPECT_EQ(storedCustomer(), "Office Name/Office City");
    if (store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit) > 0) submitTick();
    EXPECT_EQ(serverCustomer(), "Office Name/Office City");

    // Typing continues from the form's own text, giving "Lakeside Bikes One Two". The user did not
    // touch the city in either round, so it is left out of the save and "Office City" stays.
    ASSERT_NO_FATAL_FAILURE(edit(" Two"));
    EXPECT_EQ(storedCustomer(), "Lakeside Bikes One Two/Office City");
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    EXPECT_EQ(serverCustomer(), "Lakeside Bikes One Two/Office City");
}

// The customer is deleted on the server while its form is open: the save
// of a change finds no stored row and writes the form's item whole, as it
// did before it wrote changes alone; nothing fails on the way.
TEST_F(FormViewToServerTest, ASaveAfterTheItemWasDeletedOnTheServerWritesTheFormsItem) {
    auto customer = stored("Customer", "C2");
    ASSERT_TRUE(customer);
    auto screen = push("CustomerForm", customer);
    // The form is already being edited when its row goes away, so the save below starts from
    // values whose stored row no longer exists.
    ui::testing::press(*screen->toolbarItem("Edit"));
    settle();
    ASSERT_TRUE(server->deleteItem("Acme", "Customer", "C2"));
    // The deletion on the server reaches the device through a sync, which is requested first and
    // then run.
    threads->requestSync();
    EXPECT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
    ASSERT_FALSE(stored("Customer", "C2")) << "the deletion was received";
    auto name = textOfRow(*screen, 0, 0);
    ASSERT_TRUE(name);
    ASSERT_NO_FATAL_FAILURE(type(*name, " Again"));
    ui::testing::press(*screen->toolbarItem("Save"));
    settle();
    EXPECT_FALSE(screen->isEditing());
    auto again = stored("Customer", "C2");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->valueForKey("name").stringValue(), "Hill Tools Again");
    // The city was not edited, so finding it in the new row shows that the item was written whole
    // and not just its changed name.
    EXPECT_EQ(again->valueForKey("city").stringValue(), "Hilltown");
}

TEST_F(FormViewToServerTest, TheOrderFormRendersInALandscapeTabletWindow) {
    auto screen = demo::FormScreen::make(stored("DetailForm", "OrderForm"), stored("Order", "O1"));
    screen->layout();
    // At scale 1.0 a layout point is one pixel, so window coordinates can be used directly as
    // pixel positions in the image. The size checks below confirm the 1024 by 768 window.
    const auto image = ui::Renderer::imageOf(*screen->window(), 1.0);
    ASSERT_EQ(image.pixelWidth(), 1024);
    ASSERT_EQ(image.pixelHeight(), 768);
    auto accordion = screen->controller()->accordionView();
    ASSERT_TRUE(accordion);
    ASSERT_FALSE(accordion->titleViewsByIndex().empty());
    const auto& bar = accordion->titleViewsByIndex().at(0);
    // The border's rectangle is converted from its own coordinates to the window's, since that is
    // what the image was drawn from.
    const fnd::Rect line = bar->bottomBorderView()->convertRectTo(bar->bottomBorderView()->bounds(), screen->window().get());
    const auto grey = image.pixelAt(static_cast<int>(line.midX()), static_cast<int>(line.minY()));
    EXPECT_NEAR(grey.red(), 2.0 / 3.0, 0.02);
    EXPECT_NEAR(grey.green(), 2.0 / 3.0, 0.02);
    auto cell = std::dynamic_pointer_cast<tq::TQKFieldValueCollectionViewCell>(screen->controller()->sections().at(0)->view);
    ASSERT_TRUE(cell && cell->fieldValueView());
    const fnd::Rect cellFrame = cell->convertRectTo(cell->bounds(), screen->window().get());
    ASSERT_GT(cellFrame.height(), 44);
    // Samples 4 points in from the cell's bottom right corner, which should be bare background.
    const auto white = image.pixelAt(static_cast<int>(cellFrame.maxX() - 4), static_cast<int>(cellFrame.maxY() - 4));
    EXPECT_NEAR(white.red(), 1.0, 0.01);
    EXPECT_NEAR(white.blue(), 1.0, 0.01);
    const auto& value = cell->fieldValueView()->valueViewsByIndex().at(0);
    const fnd::Rect valueFrame = value->convertRectTo(value->bounds(), screen->window().get());
    int drawn = 0;
    for (int x = static_cast<int>(valueFrame.minX()); x < static_cast<int>(valueFrame.maxX()); ++x)
        for (int y = static_cast<int>(valueFrame.minY()); y < static_cast<int>(valueFrame.maxY()); ++y) {
            const auto pixel = image.pixelAt(x, y);
            // Counts pixels dark in red or in blue, so black text counts and so does coloured
            // text: pure blue has red 0 and qualifies, while the white background has both at 1
            // and does not.
            drawn += pixel.red() < 0.5 || pixel.blue() < 0.5;
        }
    EXPECT_GT(drawn, 0) << "the first value is drawn";
}

}  // namespace
}  // namespace formstest
