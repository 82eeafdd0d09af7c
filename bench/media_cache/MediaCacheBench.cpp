// The media cache over a real store and real files, each figure beside its
// baseline in the same rounds (the side that goes first alternating):
// - a prefetch pass over 5,000 "MediaAbstract" items whose files are all
//   cached (the manual clock makes the pauses free), beside the pass's own
//   query through executeQuery; target at most 1.5x;
// - 1,000 cached thumbnails by media id, beside gfx::Image::fromFile on the
//   same files; target at most 1.2x.
// Both sides run once untimed before the rounds, so the first round meets
// no cache that one side warmed for the other.
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "deviceservices/TQLMediaCache.h"
#include "foundation/Clock.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/ManualClock.h"
#include "graphics/ImageContext.h"
#include "net/Reachability.h"
#include "statements/TQMQuery.h"
#include "store/TQMDataManager.h"
#include "support/BenchStore.h"

namespace {

const int kItems = tqbench::sized(5000, 200);
const int kThumbnails = tqbench::sized(1000, 50);

const char* kSchema = R"({"type":"MediaAbstract","category":"media","community":"north","fields":[
  {"name":"mediaId","dataType":"string","primary":true},{"name":"name","dataType":"string"},
  {"name":"fileName","dataType":"string"},{"name":"contentType","dataType":"string"},
  {"name":"link","dataType":"string"},{"name":"updatedAt","dataType":"date"}]})";

std::string mediaId(int i) {
    char id[16];
    std::snprintf(id, sizeof id, "m%05d", i);
    return id;
}

struct Fixture {
    tqbench::TempFolder folder{"tqbench-media"};
    std::shared_ptr<tq::TQMDataManager> store;
    std::shared_ptr<tq::TQLMediaCache> cache;

    Fixture() {
        fnd::FileLocations::setRoot(folder.path());
        tq::SyncServices::setShared(std::make_shared<tqbench::BenchSyncServices>());
        // Pauses of the pass move this clock instead of waiting.
        fnd::Clock::setCurrent(std::make_shared<fnd::ManualClock>());
        net::Reachability::configure(net::Reachability::kReachableViaWiFi);
        store = tq::TQMDataManager::sharedInstance();
        store->openDatabaseWithName("MediaBench");
        store->processItemSchema(tq::TQMItemSchema::initWithJSONString(kSchema), kSchema);
        cache = tq::TQLMediaCache::sharedInstance();
        const std::string files = tq::TQLMediaCache::cacheDirectory();
        fnd::Files::createDirectory(files, true);

        fnd::Array items;
        for (int i = 0; i < kItems; ++i) {
            const std::string id = mediaId(i);
            auto item = tq::TQMItem::initWithType(
                "MediaAbstract",
                fnd::Dictionary{{"mediaId", fnd::Value(id)}, {"contentType", fnd::Value("text/plain")},
                                {"fileName", fnd::Value(id + ".txt")},
                                {"updatedAt", fnd::Value(fnd::Date(1'700'000'000.0 + i))}},
                fnd::Dictionary{{"clientId", fnd::Value("C" + id)}, {"type", fnd::Value("MediaAbstract")}});
            items.push_back(fnd::Value(std::static_pointer_cast<fnd::Object>(item)));
            std::ofstream(files + "/" + id + ".txt") << "cached " << id << "\n";
        }
        store->saveItemsFromArray(items);

        gfx::ImageContext context(fnd::Size{96, 72}, true, 1);
        const auto jpeg = *context.makeImage().encodeJpeg(0.7);
        for (int i = 0; i < kThumbnails; ++i)
            fnd::Files::writeAtomic(files + "/" + mediaId(i) + "_thumbnail.jpg", jpeg);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Runs both sides once, untimed, before the rounds: the first round's first
// side would otherwise meet a cold store (statement and page caches) that it
// then leaves warm for the other side.
void warmUp(const std::function<void()>& library, const std::function<void()>& baseline) {
    library();
    baseline();
}

// A prefetch pass beside the pass's own query, in the same rounds.
void BM_PrefetchPassPerQuery(benchmark::State& state) {
    auto& f = fixture();
    tqbench::RatioFigure figure("media prefetch pass / its query by hand", "prefetch_per_query",
                                tqbench::FigureTarget::atMost(1.5));
    std::size_t n = 0;
    const std::function<void()> pass = [&] {
        f.cache->setShouldDownloadMedia(true);
        f.cache->downloadMedia();
    };
    const std::function<void()> query = [&] {
        auto query = tq::TQMQuery::initWithDict(
            fnd::Dictionary{{"itemType", fnd::Value("MediaAbstract")}, {"orderBy", fnd::Value("updatedAt")}}, f.store);
        auto results = f.store->executeQuery(query);
        n = results ? results->allItems().size() : 0;
        benchmark::DoNotOptimize(results);
    };
    warmUp(pass, query);
    for (auto _ : state) state.SetIterationTime(figure.timeRound(pass, query));
    state.counters["items"] = static_cast<double>(n);
    figure.report(state);
}
BENCHMARK(BM_PrefetchPassPerQuery)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(20));

// Cached thumbnails by media id beside decoding the same files, in the same
// rounds.
void BM_CachedThumbnailsPerFile(benchmark::State& state) {
    auto& f = fixture();
    const std::string folder = tq::TQLMediaCache::cacheDirectory();
    tqbench::RatioFigure figure("cached thumbnails by id / the same files decoded", "thumbnails_per_file",
                                tqbench::FigureTarget::atMost(1.2));
    int decoded = 0, fromFile = 0;
    const std::function<void()> thumbnails = [&] {
        decoded = 0;
        for (int i = 0; i < kThumbnails; ++i)
            f.cache->retrieveMediaThumbnailForMediaAbstractId(mediaId(i), [&](const gfx::Image&) { ++decoded; },
                                                              nullptr);
    };
    const std::function<void()> files = [&] {
        fromFile = 0;
        for (int i = 0; i < kThumbnails; ++i)
            fromFile += gfx::Image::fromFile(folder + "/" + mediaId(i) + "_thumbnail.jpg").has_value();
    };
    warmUp(thumbnails, files);
    for (auto _ : state) state.SetIterationTime(figure.timeRound(thumbnails, files));
    if (decoded != fromFile) state.SkipWithError("the cache decoded other thumbnails than the files hold");
    state.counters["decoded"] = decoded;
    figure.report(state);
}
BENCHMARK(BM_CachedThumbnailsPerFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(20));

}  // namespace

BENCHMARK_MAIN();
