/*
 * Collects the Customer items through a paged search and waits on the main run loop for the
 * completion block. The number of page queries is not asked of the search: it is the growth of the
 * server's request log between two counts, one before and one after the fetch. Other sqlQuery
 * requests made in between would therefore be counted too.
 */
#include "PagedCustomers.h"

#include <atomic>
#include <cstdio>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "results/TQMDataManagerRDS.h"
#include "results/TQMSearchResultsRDSPaginated.h"
#include "syncserver/SyncServer.h"

namespace demo {

namespace {
std::size_t sqlQueriesOf(const syncserver::SyncServer& server) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == "/tz/api/data/sqlQuery";
    return n;
}
}  // namespace

std::string readCustomersPageByPage(const std::shared_ptr<tq::TQMDataManager>& store,
                                    const syncserver::SyncServer& server) {
    const std::size_t before = sqlQueriesOf(server);
    const double start = fnd::Clock::current().monotonic();
    auto results = tq::results::TQMDataManagerRDS::searchItemsFromRDSOfType(store, "Customer", nullptr,
                                                                            std::string("name"), false);
    if (!results) return "FAILED: paging: the store has no Customer schema";
    auto done = std::make_shared<std::atomic<bool>>(false);
    // -1 stands for "no items": a completion with an empty optional leaves it, while an empty list
    // stores 0. Both values are shared with the block, which may run after the wait has given up
    // and this frame is gone.
    auto count = std::make_shared<std::atomic<long>>(-1);
    results->collectItems([done, count](const std::optional<tq::results::Items>& items) {
        if (items) count->store(static_cast<long>(items->size()));
        done->store(true);
    });
    fnd::RunLoop::main()->runUntil([&] { return done->load(); }, 60);
    const double seconds = fnd::Clock::current().monotonic() - start;
    if (!done->load() || count->load() < 0) return "FAILED: paging: the Customers did not all arrive from the server";
    // One of the statements counted the sections; the others were pages.
    const std::size_t statements = sqlQueriesOf(server) - before;
    char time[32];
    std::snprintf(time, sizeof time, "%.2f", seconds);
    // Six new statements print as 5 page queries; the check for zero keeps the unsigned
    // subtraction from wrapping.
    return "paging: " + std::to_string(count->load()) + " Customers read from the server page by page: " +
           std::to_string(results->numberOfSections()) + " sections, " +
           std::to_string(statements > 0 ? statements - 1 : 0) + " page queries, last row after " + time + " s";
}

}  // namespace demo
