// A screen's save of an order whose lines (a list of blocks) its user
// changed, in a store of 100k orders of four lines each: the changed fields
// applied onto the row stored at the write (transactChangesToItem, with the
// changes fieldsChanged reports) beside the same edited order written whole
// (transactCreateOrUpdateWithItem), both sides in the same rounds, taking
// turns going first ("library / baseline", no target). Each side edits an
// order of its own each round, read and changed outside the timing; the time
// is the write and the delivery of its change notification on the main loop.
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/RunLoop.h"
#include "store/TQMDataManager.h"
#include "support/BenchStore.h"

namespace {

const int kOrders = tqbench::sized(100000, 2000);
constexpr int kLines = 4;
const int kPage = tqbench::sized(5000, 500);

const char* kLineSchema =
    R"({"type":"OrderLine","category":"block","community":"north","fields":[
        {"name":"sku","dataType":"string"},{"name":"qty","dataType":"int"}]})";
const char* kOrderSchema =
    R"({"type":"Order","category":"sales","community":"north","supportedOperations":["Create","Update","Save"],
        "fields":[{"name":"code","dataType":"string"},{"name":"note","dataType":"string"},
                  {"name":"lines","dataType":"list","listElementType":"block","blockType":"OrderLine"}]})";

struct Fixture {
    tqbench::TempStore temp{"Orders", "tqclientwrites"};
    const std::shared_ptr<tq::TQMDataManager>& store = temp.store();
    bool filled = true;

    Fixture() {
        tqbench::addSchemaJson(*store, kLineSchema);
        tqbench::addSchemaJson(*store, kOrderSchema);
        for (int first = 0; first < kOrders && filled; first += kPage) {
            fnd::Array page;
            page.reserve(kPage);
            for (int i = first; i < first + kPage; ++i) {
                fnd::Array lines;
                for (int l = 0; l < kLines; ++l)
                    lines.push_back(fnd::Value(fnd::Dictionary{
                        {"sku", fnd::Value("sku" + std::to_string(i % 977) + "-" + std::to_string(l))},
                        {"qty", fnd::Value(l + 1)}}));
                auto order = tq::TQMItem::initWithType(
                    "Order",
                    {{"code", fnd::Value("K" + std::to_string(i))},
                     {"note", fnd::Value("note " + std::to_string(i))},
                     {"lines", fnd::Value(std::move(lines))}},
                    std::nullopt);
                order->header()->setClientId("C" + std::to_string(i));
                order->header()->setId("S" + std::to_string(i));
                page.push_back(fnd::Value(order));
            }
            filled = store->saveItemsFromArray(page, false);
            fnd::RunLoop::main()->runPending();
        }
        store->executeUpdateQuery("PRAGMA wal_checkpoint(TRUNCATE)");
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Order `i` as a screen loaded it, and its copy with line 1's sku changed
// (the block keeps its id, as a screen's edit of it does).
struct Edit {
    std::shared_ptr<tq::TQMItem> loaded;
    std::shared_ptr<tq::TQMItem> edited;
};

Edit editOf(tq::TQMDataManager& store, int i, int round) {
    Edit edit;
    edit.loaded = store.itemOfType("Order", "C" + std::to_string(i));
    if (!edit.loaded) return edit;
    edit.edited = edit.loaded->copy();
    fnd::Array lines = edit.edited->valueForKey("lines").array();
    if (lines.size() != kLines) return {};
    auto line = lines[1].objectAs<tq::TQMItem>()->copy();
    line->setValueForKey("sku", fnd::Value("edited" + std::to_string(round)));
    lines[1] = fnd::Value(line);
    edit.edited->setValueForKey("lines", fnd::Value(std::move(lines)));
    return edit;
}

double secondsOf(const std::function<bool()>& write, bool& failed) {
    const auto start = std::chrono::steady_clock::now();
    failed |= !write();
    fnd::RunLoop::main()->runPending();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BlockEditOntoStoredRowVsWholeWrite(benchmark::State& state) {
    auto& f = fixture();
    if (!f.filled) {
        state.SkipWithError("the orders were not stored");
        return;
    }
    tqbench::RatioFigure figure("block edit onto the stored row, 100k orders / the edited order written whole",
                                "edit_per_whole");
    bool failed = false;
    int round = 0;
    for (auto _ : state) {
        ++round;
        // Orders spread over the table, none edited twice.
        const int mine = (round * 7919) % kOrders;
        const int whole = (mine + kOrders / 2) % kOrders;
        state.SetIterationTime(figure.takeTurns(
            [&] {
                const Edit edit = editOf(*f.store, mine, round);
                if (!edit.edited) return failed = true, 0.0;
                const fnd::Dictionary changes = tq::TQMDataManager::fieldsChanged(*edit.loaded, *edit.edited);
                return secondsOf([&] { return f.store->transactChangesToItem(edit.edited, changes); }, failed);
            },
            [&] {
                const Edit edit = editOf(*f.store, whole, round);
                if (!edit.edited) return failed = true, 0.0;
                return secondsOf([&] { return f.store->transactCreateOrUpdateWithItem(edit.edited); }, failed);
            }));
    }
    // Both sides' last edits are stored, line by line.
    for (const int i : {(round * 7919) % kOrders, ((round * 7919) % kOrders + kOrders / 2) % kOrders}) {
        auto stored = f.store->itemOfType("Order", "C" + std::to_string(i));
        const fnd::Array lines = stored ? stored->valueForKey("lines").array() : fnd::Array{};
        failed |= lines.size() != kLines ||
                  lines[1].objectAs<tq::TQMItem>()->valueForKey("sku").stringValue() !=
                      "edited" + std::to_string(round);
    }
    if (failed) {
        state.SkipWithError("an edit was not stored");
        return;
    }
    figure.report(state);
}

BENCHMARK(BM_BlockEditOntoStoredRowVsWholeWrite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(200));

}  // namespace

BENCHMARK_MAIN();
