// Rows of the field-value cell over synced Orders and Customers: display
// texts, statements, relations, read-only header rows, taps and lookups.
#include <gtest/gtest.h>

#include "device/MailService.h"
#include "device/UrlOpener.h"
#include "forms/FormSeams.h"
#include "forms/FormsFixture.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "forms/fieldvalue/TQKFieldValueConfig.h"
#include "foundation/ClassRegistry.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Url.h"
#include "navigation/TQKNavigationController.h"
#include "navigation/TQKNavigationViewController.h"
#include "navigation/TQKScreenProtocols.h"
#include "shell/TQCGadget.h"
#include "shell/TQCGadgetAction.h"
#include "shell/TQCGadgetController.h"
#include "store/frame/StoreFixture.h"
#include "ui/Device.h"
#include "ui/Animator.h"
#include "ui/TextView.h"
#include "ui/controllers/MailComposeController.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "uikit/TQKObjectHolder.h"
#include "uikit/TQKTouchView.h"

namespace formstest {
namespace {

// The opener and the mail service are process-wide objects, so links, mails and settings of one
// test would be seen by the next unless they are reset after each.
class FieldValueRowsTest : public FormsOverSyncFixture {
  protected:
    void TearDown() override {
        // Both services are reset before the base fixture takes down the store and the window.
        dev::UrlOpener::shared().resetForTesting();
        dev::MailService::shared().resetForTesting();
        FormsOverSyncFixture::TearDown();
    }
    static fnd::Value row(std::initializer_list<std::pair<const char*, fnd::Value>> entries) {
        fnd::Dictionary d;
        for (const auto& [key, value] : entries) d[key] = value;
        return fnd::Value(d);
    }
    static std::string shown(tq::TQKFieldValueCollectionViewCell& cell, std::size_t index) {
        auto config = cell.configForFieldAtIndex(*cell.fieldValueView(), index);
        return config && config->value ? *config->value : std::string("<none>");
    }
    // Taps the cell's first row as the user would.
    static void tapFirstRow(tq::TQKFieldValueCollectionViewCell& cell) {
        auto& view = *cell.fieldValueView();
        // A fatal assertion in a helper leaves only the helper. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so that their test stops too.
        ASSERT_FALSE(view.touchViews().empty());
        auto overlay = view.touchViews().front();
        ASSERT_TRUE(overlay && overlay->touchEndedBlock());
        // Runs the overlay's block directly, so no touch has to be placed at a position on the
        // screen.
        overlay->touchEndedBlock()(*overlay);
    }
};

// Each row takes another path to its text: a statement, a currency format, a date, an enumeration,
// a number, a boolean, a related item and a null entry.
TEST_F(FieldValueRowsTest, RowsShowTheirValuesAsDisplayTexts) {
    auto order = stored("Order", "O1");
    ASSERT_TRUE(order);
    // Rows 0 and 1 read the same total of 1234.5. The first shows it as the statement gives it,
    // the second as "$1,234.50" because of its format. The positions matter, since the checks
    // below address the rows by index.
    const fnd::Array fields = {
        row({{"statement", fnd::Value("total")}}),
        row({{"field", fnd::Value("total")}, {"format", fnd::Value("currency")}}),
        row({{"field", fnd::Value("dueAt")}}),
        row({{"field", fnd::Value("priority")}}),
        row({{"field", fnd::Value("qty")}}),
        row({{"field", fnd::Value("rush")}}),
        row({{"relation", fnd::Value("OrderCustomer")}, {"field", fnd::Value("customerNo")}, {"display", fnd::Value("name")}}),
        fnd::Value(),
    };
    auto cell = fieldValueCell(order, fields, false);
    struct Case {
        std::size_t index;
        std::string text;
    };
    // Rows 2, 6 and 7 are missing here because they need other checks: the date is compared in
    // parts, the relation has to be fetched first, and the null entry is checked by its type.
    for (const Case& c : std::vector<Case>{{0, "1234.5"}, {1, "$1,234.50"}, {3, "High priority"}, {4, "2"}, {5, "Yes"}})
        EXPECT_EQ(shown(*cell, c.index), c.text) << "row " << c.index;
    // Only the day and the time are searched for, so the test does not depend on what the
    // formatter puts between or after them.
    const std::string date = shown(*cell, 2);
    EXPECT_NE(date.find("3/1/24"), std::string::npos) << date;
    EXPECT_NE(date.find("10:00"), std::string::npos) << date;
    EXPECT_EQ(cell->configForFieldAtIndex(*cell->fieldValueView(), 7)->type, tq::TQKFieldValueConfig::kTypeLabel)
        << "a null entry is a label row without a field";

    // The related customer is fetched in the background. The wait lets the fetch end, and draining
    // the main queue then runs whatever it left there, so the item is in place before row 6 is
    // read.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return cell->runningFetches() == 0; }, 30));
    fnd::testing::drainMainQueue();
    ASSERT_TRUE(cell->itemsByIndex().count(6));
    EXPECT_EQ(shown(*cell, 6), "Lakeside Bikes") << "the relation row shows its display statement once fetched";
}

// A row over a header field stays read-only even when its own entry says "editable" and the cell
// is in edit mode. This is checked at three levels: the configuration, the text view, and a change
// reported by the view.
TEST_F(FieldValueRowsTest, HeaderIdentityRowsCannotBeTypedInto) {
    auto customer = stored("Customer", "C1");
    auto cell = fieldValueCell(customer, {row({{"field", fnd::Value("name")}}), row({{"field", fnd::Value("h_community")}, {"editable", fnd::Value(true)}})},
                        true);
    auto config = cell->configForFieldAtIndex(*cell->fieldValueView(), 1);
    EXPECT_FALSE(config->editable);
    // The text view is still created and kept under its row index; it merely has no superview.
    // Code that walks this map therefore has to expect views that are not on the screen.
    const auto& views = cell->fieldValueView()->valueViewsByIndex();
    ASSERT_TRUE(views.count(1));
    auto community = std::dynamic_pointer_cast<ui::TextView>(views.at(1));
    ASSERT_TRUE(community);
    EXPECT_FALSE(community->isEditable());
    EXPECT_EQ(community->superview(), nullptr) << "not shown in edit mode";
    const std::string before = customer->valueForHeaderField("community").stringValue();
    // Calls the change callback directly, as if text had been typed in spite of the read-only
    // view. The cell itself must refuse it, so the customer keeps the value read just before.
    cell->fieldViewDidChangeValue(*cell->fieldValueView(), std::string("Other"), 1);
    EXPECT_EQ(customer->valueForHeaderField("community").stringValue(), before);
}

// The customer's twitter name contains an ampersand and a space. Put into the link unencoded, the
// ampersand would end the value and start a second query parameter.
TEST_F(FieldValueRowsTest, ATwitterTapOpensTheNameAsOneQueryValue) {
    auto customer = stored("Customer", "C1");
    // The scheme has to be registered before the tap, so that the opener knows it when the cell
    // hands over the link.
    dev::UrlOpener::shared().registerScheme("twitter");
    auto cell = fieldValueCell(customer, {row({{"field", fnd::Value("twitter")}})}, false);
    ASSERT_NO_FATAL_FAILURE(tapFirstRow(*cell));
    const auto opened = dev::UrlOpener::shared().opened();
    ASSERT_EQ(opened.size(), 1u);
    auto url = fnd::Url::make(opened[0].url);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "twitter");
    // The query is read in its encoded form, which is why a search for a plain ampersand can prove
    // that there is only one parameter.
    const std::string query = url->query();
    ASSERT_EQ(query.rfind("screen_name=", 0), 0u) << query;
    EXPECT_EQ(query.find('&'), std::string::npos) << query;
    // The first 12 characters are "screen_name=", so the rest is the encoded name alone. Decoding
    // it has to give back the stored name exactly.
    EXPECT_EQ(fnd::percentDecode(query.substr(12)).value_or(""), "a&b c");
}

// Follows a mail from the tap to the outbox. The composer is presented from the controller at the
// root of the window, here the fixture's navigation controller.
TEST_F(FieldValueRowsTest, AnEmailTapComposesAMailToTheValueFromTheWindowRoot) {
    dev::MailService::shared().setCanSend(true);
    auto cell = fieldValueCell(stored("Customer", "C1"), {row({{"field", fnd::Value("email")}})}, false);
    auto& view = *cell->fieldValueView();
    ASSERT_FALSE(view.touchViews().empty());
    auto overlay = view.touchViews().front();
    ASSERT_TRUE(overlay && overlay->touchEndedBlock());
    overlay->touchEndedBlock()(*overlay);
    // Presenting takes an animation and work on the main queue. Both are finished before the
    // presented controller is read, and again after the mail is sent, when the composer has to be
    // gone.
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    EXPECT_NE(dynamic_cast<ui::MailComposeController*>(navigation->presentedViewController()), nullptr);

    ASSERT_TRUE(ui::testing::finishMail(ui::MailComposeResult::Sent));
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    const auto outbox = dev::MailService::shared().outbox();
    ASSERT_EQ(outbox.size(), 1u);
    // The field's value becomes the only recipient; the subject stays empty and the body plain,
    // since the row supplies nothing for them.
    EXPECT_EQ(outbox[0].toRecipients, std::vector<std::string>{"orders@lakeside.test"});
    EXPECT_EQ(outbox[0].subject, "");
    EXPECT_FALSE(outbox[0].isHTML);
}

// A full match of the name, ignoring case, wins over a partial one whatever the row order. "city"
// is also part of "shipToCity", which comes first, yet the City row is returned.
TEST_F(FieldValueRowsTest, LookupsPreferTheExactFieldName) {
    auto cell = fieldValueCell(stored("Customer", "C1"),
                        {row({{"field", fnd::Value("shipToCity")}, {"label", fnd::Value("Ship to")}}),
                         row({{"field", fnd::Value("city")}, {"label", fnd::Value("City")}})},
                        false);
    EXPECT_EQ(cell->fieldDictForFieldAtFieldName("city")->at("label").stringValue(), "City");
    EXPECT_EQ(cell->fieldDictForFieldAtFieldName("CITY")->at("label").stringValue(), "City");
    // Without a full match, part of a name is enough: "ship" finds shipToCity. A name that matches
    // no row, such as "zip", gives an empty result.
    EXPECT_EQ(cell->fieldDictForFieldAtFieldName("ship")->at("label").stringValue(), "Ship to");
    EXPECT_FALSE(cell->fieldDictForFieldAtFieldName("zip"));
}

// The arguments of each "openCustomer" run, and its sender.
std::vector<fnd::Dictionary>& openedCustomers() {
    // The static list outlives a single test, so it has to be cleared before a run is counted.
    static std::vector<fnd::Dictionary> runs;
    return runs;
}
// Filled in step with the argument lists, so the same index describes the same run as long as both
// lists are cleared together, as the loop over the cases does.
std::vector<fnd::Value>& openedCustomerSenders() {
    static std::vector<fnd::Value> senders;
    return senders;
}

// Stands in for a real gadget: it registers "openCustomer" for the type "Customer" and records
// what each run receives, so the tests can look at the arguments the cell put together.
class OpenCustomerGadget : public tq::TQCGadget {
  public:
    void setup() override {
        tq::TQCGadget::setup();
        registerAction(tq::TQCGadgetAction::initWithNameAndBlock(
                           "openCustomer",
                           [](const fnd::Value&, const fnd::Value& arguments, const std::optional<std::string>&,
                              const std::string&, const fnd::Value& sender, unsigned) {
                               openedCustomers().push_back(arguments.dictionary());
                               openedCustomerSenders().push_back(sender);
                               return true;
                           }),
                       "Customer");
    }
};

// A screen on the shell's main stack that shows a function item.
class FunctionFormScreen : public ui::ViewController,
                           public tq::TQCNavigationDetailFormDelegate,
                           public tq::TQKDetailForm {
  public:
    // The function may be null; that is the case of a detail form that shows no function.
    explicit FunctionFormScreen(std::shared_ptr<tq::TQMItem> function) : function_(std::move(function)) {}
    std::shared_ptr<tq::TQKDetailForm> currentDetailForm() override {
        // The returned pointer shares ownership with this controller but points to its detail form
        // base. It needs the screen to be held by a shared pointer already, which is why the tests
        // create it with make_shared.
        return std::shared_ptr<tq::TQKDetailForm>(shared_from_this(), this);
    }
    std::shared_ptr<tq::TQMItem> currentFunctionItem() override { return function_; }

  private:
    std::shared_ptr<tq::TQMItem> function_;
};

// The field-value rows under the real navigation shell, the host's root:
// a touch action takes the function type of the function the shell's top
// screen shows, and mail is presented from the shell.
class FieldValueUnderShellTest : public FieldValueRowsTest {
  protected:
    void SetUp() override {
        FieldValueRowsTest::SetUp();
        // A failed base setup leaves the store or the window unusable, and the steps below need
        // both.
        if (HasFatalFailure()) return;
        ui::Device::current().setIdiom(ui::Idiom::Pad);
        ui::Device::current().setOrientation(ui::InterfaceOrientation::LandscapeLeft);
        openedCustomers().clear();
        auto& classes = fnd::ClassRegistry<tq::TQCGadget>::shared();
        // The registry is emptied first, so the gadget class named in the definition saved below
        // is the only one registered.
        classes.resetForTesting();
        classes.add<OpenCustomerGadget>("OpenCustomerGadget");
        // The gadget controller reads its definitions from the installed
        // (synced) store.
        storetest::saveReceivedItem(*store, "AppDef",
                                    {{"gadgetId", fnd::Value("Customers")},
                                     {"gadgetClass", fnd::Value("OpenCustomerGadget")},
                                     {"label", fnd::Value("Customers")},
                                     {"hideInNavBar", fnd::Value(false)},
                                     {"sortOrder", fnd::Value(1)}});
        // Both shared controllers are reset only after the definition is in the store, so the
        // instances created next start from it and not from what an earlier test left.
        tq::TQCGadgetController::resetForTesting();
        tq::TQKNavigationViewController::resetForTesting();
        shell = tq::TQKNavigationViewController::sharedInstance();
        ui::setRootViewController(*window, shell);
        // Asking for the view loads it, and the waits that follow let the work started by the
        // loading finish before a test puts a screen on the shell.
        shell->view();
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
    }
    void TearDown() override {
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
        // The window is tested because SetUp may have stopped early. The shell is taken off the
        // window before the references to it are dropped.
        if (window) ui::setRootViewController(*window, nullptr);
        shell.reset();
        tq::TQKNavigationViewController::resetForTesting();
        tq::TQCGadgetController::resetForTesting();
        fnd::ClassRegistry<tq::TQCGadget>::shared().resetForTesting();
        // The device is shared by all tests in the process, so it goes back to a phone in portrait
        // for those that do not set it.
        ui::Device::current().setIdiom(ui::Idiom::Phone);
        ui::Device::current().setOrientation(ui::InterfaceOrientation::Portrait);
        FieldValueRowsTest::TearDown();
    }
    void showOnShell(const std::shared_ptr<ui::ViewController>& screen) {
        shell->showViewController(screen, false);
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
        // This assertion leaves only the helper, so a caller has to look at HasFatalFailure before
        // it goes on.
        ASSERT_EQ(shell->mainNavigationController()->topViewController(), screen.get());
    }

    std::shared_ptr<tq::TQKNavigationViewController> shell;
};

// Taps the same row under three different top screens. The item and the mode have to arrive each
// time, the function type only when the top screen is a detail form showing a function.
TEST_F(FieldValueUnderShellTest, ATouchActionCarriesTheFunctionTypeOfTheShellsCurrentDetailForm) {
    auto customer = stored("Customer", "C1");
    // Works on a copy, so the function type is not set on the stored order object itself.
    auto function = stored("Order", "O1")->copy();
    function->setValueForKey("functionType", fnd::Value("Visit/Weekly"));
    const fnd::Value open(fnd::Dictionary{{"action", fnd::Value("openCustomer")}, {"mode", fnd::Value("view")}});
    struct Case {
        const char* name;
        std::shared_ptr<ui::ViewController> top;
        std::optional<std::string> functionType;
    };
    const std::vector<Case> cases = {
        {"a detail form showing a function", std::make_shared<FunctionFormScreen>(function), "Visit/Weekly"},
        {"a detail form showing none", std::make_shared<FunctionFormScreen>(nullptr), std::nullopt},
        {"a screen without a detail form", std::make_shared<ui::ViewController>(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showOnShell(c.top);
        if (HasFatalFailure()) return;
        // Each case counts its own runs, so the records of the case before are dropped before the
        // tap.
        openedCustomers().clear();
        openedCustomerSenders().clear();
        auto cell = fieldValueCell(customer, {row({{"field", fnd::Value("name")}, {"touchAction", open}})}, false);
        ASSERT_NO_FATAL_FAILURE(tapFirstRow(*cell));
        fnd::testing::drainMainQueue();
        ASSERT_EQ(openedCustomers().size(), 1u);
        // The touched value is the sender.
        const auto sender = openedCustomerSenders().at(0).objectAs<tq::TQKObjectHolder>();
        ASSERT_TRUE(sender);
        // Compares addresses as ui::View pointers, so the sender must be the very overlay that was
        // tapped and not merely an equal view.
        EXPECT_EQ(sender->as<ui::View>().get(),
                  static_cast<ui::View*>(cell->fieldValueView()->touchViews().front().get()));
        const auto& arguments = openedCustomers()[0];
        EXPECT_EQ(arguments.count("item") ? arguments.at("item").objectAs<tq::TQMItem>() : nullptr, customer);
        EXPECT_EQ(arguments.count("mode") ? arguments.at("mode").stringValue() : "", "view");
        if (c.functionType) {
            ASSERT_TRUE(arguments.count("functionType"));
            EXPECT_EQ(arguments.at("functionType").stringValue(), *c.functionType);
        } else {
            // With no function the key has to be absent altogether; an empty text under it would
            // fail here.
            EXPECT_FALSE(arguments.count("functionType"));
        }
    }
}

// The same tap as in the test without the shell, but the window's root is now the shell, so the
// composer must be presented there.
TEST_F(FieldValueUnderShellTest, AnEmailTapComposesToTheValueFromTheShell) {
    auto cell = fieldValueCell(stored("Customer", "C1"), {row({{"field", fnd::Value("email")}})}, false);
    dev::MailService::shared().setCanSend(true);
    ASSERT_NO_FATAL_FAILURE(tapFirstRow(*cell));
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    EXPECT_NE(dynamic_cast<ui::MailComposeController*>(shell->presentedViewController()), nullptr);
    ASSERT_TRUE(ui::testing::finishMail(ui::MailComposeResult::Sent));
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    const auto outbox = dev::MailService::shared().outbox();
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0].toRecipients, std::vector<std::string>{"orders@lakeside.test"});
}

}  // namespace
}  // namespace formstest
