// An online query of 20,000 generated records ("bench" dataset, cached server
// function "recordsOnline") read row by row from the first to the last, as a
// list scrolled to the end waits at rows whose page has not come yet. The
// result keeps only the pages around the viewed one, so the peak memory after
// all 20,000 rows should stay within 10 MB of the peak after the first 2,000
// rows, measured in the same run ("growth_MB"). Printed as "library /
// baseline" in megabytes: the peak after all rows over the peak after the
// first 2,000 (no target).
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"

#include <memory>
#include <string>

#include "foundation/UserDefaults.h"
#include "foundation/testing/RunLoopTesting.h"
#include "results/TQMSearchResultsOnline.h"
#include "store/TQMDataManager.h"
#include "support/BenchServer.h"
#include "support/BenchStore.h"
#include "syncserver/SyncServer.h"

namespace {

const std::int64_t kRows = tqbench::sized<std::int64_t>(20000, 2000);
const std::int64_t kBaselineRows = tqbench::sized<std::int64_t>(2000, 200);

class TokenServices : public tqbench::BenchSyncServices {
  public:
    std::string token;
    std::optional<std::string> communityName() const override { return std::string("Acme"); }
    std::optional<std::string> loginToken() const override { return token; }
};

struct Fixture {
    tqbench::TempStore temp{"PagedOnline"};
    std::shared_ptr<tq::TQMDataManager> store = temp.store();
    tqbench::RecordsServer records{kRows, *store};
    syncserver::SyncServer& server = records.server();
    std::shared_ptr<TokenServices> services = std::make_shared<TokenServices>();
    bool ready = false;

    Fixture() {
        if (records.token().empty()) return;
        services->token = records.token();
        tq::SyncServices::setShared(services);
        fnd::UserDefaults::standard().setObject("zelmoreServerHost", fnd::Value("http://127.0.0.1"));
        fnd::UserDefaults::standard().setObject("zelmoreServerPort", fnd::Value(std::to_string(server.port())));
        ready = true;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_OnlineQueryScrolledToTheEnd(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("the loopback server or the login failed");
        return;
    }
    tqbench::RatioFigure figure("peak memory scrolled to row 20,000 / at row 2,000", "peak_per_first_rows", {},
                                tqbench::FigureUnit::Megabytes);
    double baseline = 0;
    std::int64_t rows = 0;
    for (auto _ : state) {
        auto results = tq::results::TQMSearchResultsOnline::initWithWithParams(
            fnd::Dictionary{}, std::string("recordsOnline"), nullptr, "Record", std::nullopt, true, kRows, false,
            f.store);
        rows = 0;
        for (std::int64_t row = 0; row < kRows; ++row) {
            const auto path = fnd::IndexPath::forRow(static_cast<std::uint64_t>(row), 0);
            if (!fnd::testing::runUntil([&] { return results->objectForRowAtIndexPath(path) != nullptr; }, 30)) break;
            ++rows;
            if (rows == kBaselineRows) baseline = tqbench::maxRssMegabytes();
        }
        figure.add(tqbench::maxRssMegabytes(), baseline);
    }
    const double peak = tqbench::maxRssMegabytes();
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["baseline_maxrss_MB"] = baseline;
    state.counters["maxrss_MB"] = peak;
    state.counters["growth_MB"] = peak - baseline;
    state.counters["target_growth_MB"] = 10;
    if (rows != kRows) {
        state.SkipWithError("the scroll stopped before the last row");
        return;
    }
    figure.report(state);
}

}  // namespace

BENCHMARK(BM_OnlineQueryScrolledToTheEnd)->Unit(benchmark::kMillisecond)->Iterations(tqbench::rounds(1));

BENCHMARK_MAIN();
