#pragma once
// The forms dataset after a first sync from the loopback server, made the
// shared store; the forms' style sheet and arrow images in a main bundle; a
// 1024 x 768 window whose root is a navigation controller; en_US in UTC
// (pinned by the sync fixture). Tests start the manual clock and the fixed
// measurer themselves where a number depends on them.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "FormScreen.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "forms/FormSeams.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "forms/formview/TQKFormViewController.h"
#include "foundation/Bundle.h"
#include "foundation/Json.h"
#include "foundation/testing/RunLoopTesting.h"
#include "results/StoreMakers.h"
#include "support/TempDir.h"
#include "ui/Animator.h"
#include "ui/Window.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "uikit/TQKEvent.h"
#include "uikit/TQKStyleManager.h"
#include "zelmore/sync/LoopbackFixture.h"

namespace formstest {

// The test's host, whose user name throws while armed.
class UserNameThrowingHost : public synctest::Host {
  public:
    std::optional<std::string> zelmoreUserName() const override {
        if (armed) throw std::runtime_error("the host's user name failed");
        return Host::zelmoreUserName();
    }
    std::atomic<bool> armed{false};
};

class FormsOverSyncFixture : public synctest::LoopbackFixture {
  protected:
    std::string dataset() const override { return "forms"; }

    void SetUp() override {
        LoopbackFixture::SetUp();
        if (HasFatalFailure()) return;
        firstSyncAsSharedStore();
        if (HasFatalFailure()) return;
        tq::results::registerStoreMakers();
        std::filesystem::create_directories(bundleDir.path());
        std::filesystem::copy_file(std::string(TQ_FIXTURES_DIR) + "/forms/StyleManager.json",
                                   bundleDir / "StyleManager.json");
        ASSERT_EQ(demo::FormScreen::writeArrowImages(bundleDir.path()), "");
        fnd::Bundle::setMain(fnd::Bundle::make(bundleDir.path(), {}));
        tq::TQKStyleManager::resetForTesting();
        ui::testing::resetControllersForTesting();
        window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 1024, 768});
        window->makeKeyAndVisible();
        home = std::make_shared<ui::ViewController>();
        navigation = std::make_shared<ui::NavigationController>(home);
        ui::setRootViewController(*window, navigation);
        navigation->view();
    }
    void TearDown() override {
        if (throwingHost) tq::SyncServices::setShared(host);
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
        navigation.reset();
        home.reset();
        window.reset();
        ui::testing::resetControllersForTesting();
        ui::Animator::resetForTesting();
        tq::FormSeams::resetForTesting();
        tq::TQKEvent::resetForTesting();
        fnd::Bundle::resetForTesting();
        tq::TQKStyleManager::resetForTesting();
        LoopbackFixture::TearDown();
    }

    std::shared_ptr<tq::TQMItem> stored(const std::string& type, const std::string& id) {
        return store->itemOfType(type, id);
    }
    // A field-value cell over the item showing the fields as the order form's
    // first section, in the window and laid out; with a navigation controller
    // its editors are pushed there.
    std::shared_ptr<tq::TQKFieldValueCollectionViewCell> fieldValueCell(
        const std::shared_ptr<tq::TQMItem>& item, const fnd::Array& fields, bool editing,
        const std::shared_ptr<ui::NavigationController>& pushesOn = nullptr) {
        auto form = stored("DetailForm", "OrderForm");
        auto section = form->valueForKey("sections").array().front().objectAs<tq::TQMItem>()->copy();
        section->setValueForKey("config", fnd::Value(fnd::Dictionary{{"fields", fnd::Value(fields)}}));
        auto cell = std::make_shared<tq::TQKFieldValueCollectionViewCell>();
        cell->setFrame({0, 0, 1024, 0});
        cell->setItem(item);
        cell->setSection(section);
        cell->setEditing(editing);
        cell->setPerformLocalQueries(true);
        if (pushesOn) cell->setNavigationController(pushesOn);
        window->addSubview(cell);
        cell->layoutIfNeeded();
        return cell;
    }
    // Puts an item on the server as another device would (the item's JSON,
    // headers and data) and syncs it down.
    void putAndSync(const std::string& json) {
        const fnd::Value parsed = fnd::Json::parse(json);
        ASSERT_FALSE(parsed.isNilOrNull()) << json.substr(0, 200);
        ASSERT_TRUE(server->putItem("Acme", parsed)) << json.substr(0, 200);
        threads->requestSync();
        ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
    }
    // A form definition of the type ("DetailForm", "EditDetailForm") over
    // Orders, put on the server under a fresh id and synced down: its data
    // are the JSON members given (with its name and item type). Answers the
    // stored form.
    std::shared_ptr<tq::TQMItem> syncForm(const std::string& type, const std::string& members) {
        const std::string id = "Synced" + type + std::to_string(++syncedForms);
        putAndSync(R"({"headers": {"type": ")" + type + R"(", "id": ")" + id + R"(", "clientId": ")" + id +
                   R"("}, "data": {"name": ")" + id + R"(", "itemType": "Order")" + (members.empty() ? "" : ", " + members) +
                   "}}");
        if (HasFatalFailure()) return nullptr;
        return stored(type, id);
    }
    // Columns of an order's stored row joined by "/" (a SQL expression over
    // its columns, e.g. "status || '/' || priority").
    std::string storedOrderRow(const std::string& orderId, const std::string& columns) {
        auto rows = store->executeSelect("SELECT " + columns + " FROM " +
                                         store->itemSchemaByNameForItemType("Order")->tableName() +
                                         " WHERE h_clientId = '" + orderId + "'");
        return rows.next() ? rows.stringForColumn(0) : std::string("<no row>");
    }
    // The same data fields of the server's copy of the order.
    std::string serverOrder(const std::string& orderId, const std::vector<std::string>& fields) {
        auto held = server->item("Acme", "Order", orderId);
        if (!held) return "<no item>";
        std::string out;
        for (const auto& field : fields) out += (out.empty() ? "" : "/") + (*held)["data"][field].stringValue();
        return out;
    }
    // The back office's lines for O1, synced down.
    void officeLines(const std::vector<std::pair<std::string, int>>& lines) {
        fnd::Array list;
        for (const auto& [sku, quantity] : lines)
            list.push_back(fnd::Value(fnd::Dictionary{{"sku", fnd::Value(sku)}, {"quantity", fnd::Value(quantity)}}));
        changeOnServerAndSync("Order", "O1", {{"lines", fnd::Value(std::move(list))}});
    }
    static std::string linesText(const fnd::Value& lines) {
        std::string out;
        for (const auto& line : lines.array()) {
            auto block = line.objectAs<tq::TQMItem>();
            const fnd::Value sku = block ? block->valueForKey("sku") : line["sku"];
            const fnd::Value quantity = block ? block->valueForKey("quantity") : line["quantity"];
            out += (out.empty() ? "" : ", ") + sku.stringValue() + " " + quantity.stringValue();
        }
        return out;
    }
    std::string storedLines() { return linesText(store->itemOfType("Order", "O1")->valueForKey("lines")); }
    std::string serverLines() { return linesText((*server->item("Acme", "Order", "O1"))["data"]["lines"]); }
    // A JSON list of n copies of the element.
    static std::string jsonList(std::size_t n, const std::string& element) {
        std::string out = "[";
        out.reserve(n * (element.size() + 1) + 2);
        for (std::size_t i = 0; i < n; ++i) {
            if (i) out += ',';
            out += element;
        }
        return out + "]";
    }
    // A FieldValue section with the label and the "fields" JSON.
    static std::string fieldSection(const std::string& label, const std::string& fields) {
        return R"({"type": "FieldValue", "config": {"label": ")" + label + R"(", "fields": )" + fields + "}}";
    }

    // A form view over the item, pushed on the navigation controller, laid
    // out and its animations finished; it stays when saved or cancelled.
    std::shared_ptr<tq::TQKFormViewController> push(const std::shared_ptr<tq::TQMItem>& form,
                                                    const std::shared_ptr<tq::TQMItem>& item) {
        auto screen = std::make_shared<tq::TQKFormViewController>();
        screen->setForm(form);
        screen->setItem(item);
        screen->setAutoDismiss(false);
        navigation->push(screen, false);
        settle();
        ui::Animator::finishAllAnimations();
        settle();
        return screen;
    }
    // The titles of the sections on screen ("" for none).
    static std::vector<std::string> titles(tq::TQKFormViewController& screen) {
        std::vector<std::string> out;
        for (const auto& section : screen.visibleSections()) out.push_back(section->title.value_or(""));
        return out;
    }

    // Makes a host like the test's whose user name throws, armed, the
    // shared services; the test's own host is back at TearDown.
    std::shared_ptr<UserNameThrowingHost> armThrowingHost() {
        throwingHost = std::make_shared<UserNameThrowingHost>();
        throwingHost->base = host->base;
        throwingHost->token = host->token;
        tq::SyncServices::setShared(throwingHost);
        throwingHost->armed = true;
        return throwingHost;
    }

    // Lays the window out and runs what the main queue holds.
    void settle() {
        for (int pass = 0; pass < 3; ++pass) {
            window->setNeedsLayout();
            window->layoutIfNeeded();
            fnd::testing::drainMainQueue();
        }
    }

    tqtest::TempDir bundleDir{"forms"};
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> home;
    std::shared_ptr<ui::NavigationController> navigation;
    int syncedForms = 0;
    std::shared_ptr<UserNameThrowingHost> throwingHost;
};

}  // namespace formstest
