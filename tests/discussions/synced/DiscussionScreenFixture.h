/*
 * Runs each test against a synced store, opens a discussion screen on one of the stored items, and
 * reads back what the screen lists and what the store holds. SetUp puts the discussion and result
 * makers in place before the first sync. A test then calls open, which must come before
 * listedMessageIds, rowCount or bar, because these dereference the screen. TearDown releases the
 * screen and lets pending work run out before the base class tears down.
 */
#pragma once
// The discussion screen opened over the synced discussions dataset, with
// the manual clock at kScreenNow.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "datamodel/TQMItem.h"
#include "discussions/QevComposeBarView.h"
#include "discussions/TQKDiscussionViewController.h"
#include "discussions/TQKDiscussions.h"
#include "foundation/testing/ScopedManualClock.h"
#include "results/StoreMakers.h"
#include "results/TQKFilteredItemModel.h"
#include "results/TQMFunctionRunner.h"
#include "store/TQMDataManager.h"
#include "ui/Animator.h"
#include "zelmore/sync/LoopbackFixture.h"

namespace discussionstest {

inline constexpr double kScreenNow = 1'797'120'000.0;  // 2026-12-13T00:00:00Z

class DiscussionScreenFixture : public synctest::LoopbackFixture {
  protected:
    std::string dataset() const override { return "discussions"; }

    void SetUp() override {
        LoopbackFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be checked here to stop the rest.
        if (HasFatalFailure()) return;
        tq::TQKDiscussions::install();
        tq::results::registerStoreMakers();
        tq::results::registerFunctionRunner();
        ASSERT_NO_FATAL_FAILURE(firstSyncAsSharedStore());
    }
    void TearDown() override {
        screen.reset();
        ui::Animator::finishAllAnimations();
        fnd::testing::waitUntilIdle(10);
        fnd::testing::drainMainQueue();
        LoopbackFixture::TearDown();
    }

    // Opens the screen on a stored item and waits for its first list.
    void open(const std::string& type, const std::string& id, std::size_t rows) {
        auto item = store->itemOfType(type, id);
        ASSERT_NE(item, nullptr) << type << " " << id;
        screen = tq::TQKDiscussionViewController::initWithItem(item);
        screen->view();
        // Both the model and the table must reach the count, since the table may lag behind the
        // model. A failure here leaves only open, so callers check HasFatalFailure before going
        // on.
        ASSERT_TRUE(waitFor(
            [&] {
                return screen->isLoaded() && rowCount() == rows &&
                       screen->tableView()->numberOfRows(0) == static_cast<int>(rows);
            },
            20))
            << "rows " << rowCount() << " table " << screen->tableView()->numberOfRows(0) << " loaded "
            << screen->isLoaded();
    }
    std::size_t rowCount() const {
        return screen->model() ? static_cast<std::size_t>(screen->model()->count()) : 0;
    }
    std::set<std::string> listedMessageIds() const {
        std::set<std::string> ids;
        if (!screen->model()) return ids;
        for (const auto& message : screen->model()->array())
            ids.insert(message->valueForKey("messageId").stringValue());
        return ids;
    }
    tq::QevComposeBarView& bar() const { return *screen->composerBarView(); }
    // Returns the first message whose text matches exactly, or null, so tests need texts that are
    // unique in the store.
    std::shared_ptr<tq::TQMItem> storedMessage(const std::string& text) {
        for (const auto& value : store->allItemsOfType("Message")) {
            auto message = value.objectAs<tq::TQMItem>();
            if (message && message->valueForKey("message").stringValue() == text) return message;
        }
        return nullptr;
    }

    fnd::testing::ScopedManualClock clock{fnd::Date(kScreenNow)};
    std::shared_ptr<tq::TQKDiscussionViewController> screen;
};

}  // namespace discussionstest
