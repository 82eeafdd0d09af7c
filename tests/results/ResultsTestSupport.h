#pragma once
// What the result-set tests share: a store opened with one item type and
// made the shared store (the results look schemas and rows up through it),
// and a result's shape as text for comparisons.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "datamodel/StoreServices.h"
#include "store/TQMDataManager.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/Error.h"
#include "foundation/testing/RunLoopTesting.h"
#include "results/TQMSearchResults.h"
#include "results/TQMSearchResultsRTFunction.h"
#include "results/TQMSearchResultsSQLitePaginated.h"
#include "store/frame/StoreFixture.h"
#include "support/CallbackRecorder.h"

namespace resultstest {

// Hears what a paged result reports: new rows and failed page fetches.
class FetchRecorder : public tq::results::TQMSearchResultsDelegate {
  public:
    void searchResultsDidAddNewRows(tq::results::TQMSearchResults&) override { ++added; }
    bool implementsHandleFetchError() const override { return true; }
    void handleFetchError(const fnd::Error& error) override { errors.record(error); }
    std::size_t errorCount() const { return errors.calls(); }
    std::atomic<int> added{0};
    tqtest::CallbackRecorder<fnd::Error> errors;  // reported on the result's threads
};

class ResultsStoreFixture : public storetest::StoreFixture {
  protected:
    explicit ResultsStoreFixture(const char* schemaJson) : schemaJson_(schemaJson) {}

    // A subclass that adds to SetUp returns early on HasFatalFailure().
    void SetUp() override {
        // The shared store installs itself into the data model's services on
        // its first use; have that happen now, not in the middle of a test
        // whose code under test reaches for it first.
        tq::TQMDataManager::sharedInstance();
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(open());
        schema = tq::TQMItemSchema::initWithJSONString(schemaJson_);
        ASSERT_TRUE(store->processItemSchema(schema, schemaJson_));
        tq::StoreServices::setShared(store);
    }
    // Background reads a result started finish before the store goes.
    void TearDown() override {
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        tq::StoreServices::setShared(nullptr);
        StoreFixture::TearDown();
    }

    tq::TQMItemSchemaPtr schema;

  private:
    const char* schemaJson_;
};

// A local paged result over the given select, whose page queries wait
// until the test lets them run.
class HeldPagesPaged : public tq::results::TQMSearchResultsSQLitePaginated {
  public:
    explicit HeldPagesPaged(std::shared_ptr<tq::TQMDataManager> store)
        : TQMSearchResultsSQLitePaginated(std::move(store)) {}
    static std::shared_ptr<HeldPagesPaged> make(const std::shared_ptr<tq::TQMDataManager>& store,
                                                const std::string& selectCore, bool containsWhere,
                                                const std::string& orderBy, const std::string& type,
                                                int pageSize, bool sections) {
        return TQMSearchResultsPaginated::create<HeldPagesPaged>(
            store, selectCore, std::string("t"), containsWhere, orderBy, true, type, nullptr, false, pageSize,
            false, 0u, std::string("h_clientId"), std::nullopt, sections);
    }
    // Runs the page queries held so far and, with `all`, every later one.
    void release(bool all) {
        std::vector<std::tuple<std::string, tq::results::TQMPageData::Ptr, bool>> held;
        {
            std::lock_guard lock(heldMutex_);
            released_ = all;
            held.swap(held_);
        }
        for (auto& [sql, page, forward] : held) TQMSearchResultsSQLitePaginated::executeQuery(sql, page, forward);
    }

  protected:
    void executeQuery(const std::string& sql, const tq::results::TQMPageData::Ptr& page, bool forward) override {
        {
            std::lock_guard lock(heldMutex_);
            if (!released_) {
                held_.emplace_back(sql, page, forward);
                return;
            }
        }
        TQMSearchResultsSQLitePaginated::executeQuery(sql, page, forward);
    }

  private:
    std::mutex heldMutex_;
    bool released_ = false;
    std::vector<std::tuple<std::string, tq::results::TQMPageData::Ptr, bool>> held_;
};

// The section titles in order, "<nil>" for an untitled section.
inline std::vector<std::string> titles(const tq::results::TQMSearchResults& r) {
    std::vector<std::string> out;
    for (std::int64_t s = 0; s < r.numberOfSections(); ++s)
        out.push_back(r.titleForHeaderInSection(s).value_or("<nil>"));
    return out;
}

// A row's client id, "<nil>" for no item.
inline std::string idOf(const tq::results::ItemPtr& item) {
    return item ? item->header()->clientId() : "<nil>";
}

inline std::vector<std::string> ids(const tq::results::Items& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(idOf(i));
    return out;
}

// A real-time result's row as the server sent it, asked for again (as a list
// redrawing does) until its page is in, the stop condition holds or the time
// is up; nil when it did not arrive.
inline fnd::Value readRealTimeRow(tq::results::TQMSearchResultsRTFunction& r, int row, double seconds = 10,
                                  const std::function<bool()>& stop = {}) {
    fnd::Value value;
    fnd::testing::runUntil(
        [&] {
            value = r.itemForRowAtIndexPath(fnd::IndexPath{0, static_cast<std::uint64_t>(row)});
            return !value.isNil() || (stop && stop());
        },
        seconds);
    return value;
}

}  // namespace resultstest
