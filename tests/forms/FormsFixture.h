#pragma once
// The forms dataset after a first sync from the loopback server, made the
// shared store; the forms' style sheet and arrow images in a main bundle; a
// 1024 x 768 window whose root is a navigation controller; en_US in UTC
// (pinned by the sync fixture). Tests start the manual clock and the fixed
// measurer themselves where a number depends on them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FormScreen.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "forms/FormSeams.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "foundation/Bundle.h"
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
};

}  // namespace formstest
