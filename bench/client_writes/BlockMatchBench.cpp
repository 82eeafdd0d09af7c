// A screen's edit of one line of an order of 10k lines applied onto the list
// stored at the write (TQMFieldChange::applied, as writeChangesToStoredRows
// applies it), where the back office changed a field of every other line
// since the screen loaded it, beside the same edit where the office changed
// none ("office changed every line / none", target at most 2): the matching
// of the loaded lines to the stored ones costs the same whatever the office
// did to the other lines.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "store/TQMDataManager.h"
#include "store/TQMFieldChange.h"
#include "support/BenchRounds.h"
#include "support/BenchStore.h"
#include "support/RatioFigure.h"

namespace blockmatch {

const int kLines = tqbench::sized(10000, 500);
const int kEdited = kLines / 2;

std::shared_ptr<tq::TQMItem> lineOf(int i, int price) {
    auto line = tq::TQMItem::initWithType("OrderLine",
                                          {{"sku", fnd::Value("sku" + std::to_string(i % 977) + "-" + std::to_string(i))},
                                           {"qty", fnd::Value(i % 7 + 1)},
                                           {"price", fnd::Value(price)}},
                                          std::nullopt);
    line->header()->setClientId("L" + std::to_string(i));
    return line;
}

// The lines as stored: the office's price on every line but the edited one
// when it changed them.
fnd::Value storedLines(bool officeChanged) {
    fnd::Array lines;
    lines.reserve(kLines);
    for (int i = 0; i < kLines; ++i) lines.push_back(fnd::Value(lineOf(i, officeChanged && i != kEdited ? 200 : 100)));
    return fnd::Value(std::move(lines));
}

void BM_OneLineEditWithEveryOtherLineChangedVsNone(benchmark::State& state) {
    // The block type the lines are made as.
    tqbench::TempStore temp{"Lines", "tqblockmatch"};
    tqbench::addSchemaJson(*temp.store(), R"({"type":"OrderLine","category":"block","community":"north","fields":[
        {"name":"sku","dataType":"string"},{"name":"qty","dataType":"int"},{"name":"price","dataType":"int"}]})");
    const fnd::Value loaded = storedLines(false);
    fnd::Array editedLines = loaded.array();
    auto line = editedLines[kEdited].objectAs<tq::TQMItem>()->copy();
    line->setValueForKey("qty", fnd::Value(99));
    editedLines[kEdited] = fnd::Value(line);
    const fnd::Value change = tq::TQMFieldChange::between(loaded, fnd::Value(std::move(editedLines)));
    const fnd::Value changedByOffice = storedLines(true);
    const fnd::Value unchanged = storedLines(false);

    tqbench::RatioFigure figure("one line's edit onto 10k lines, office changed every other line / none",
                                "every_per_none", tqbench::FigureTarget::atMost(2));
    bool failed = false;
    const auto timed = [&](const fnd::Value& stored) {
        const auto start = std::chrono::steady_clock::now();
        const fnd::Value result = tq::TQMFieldChange::applied(change, stored);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The edit landed on its line, and only there.
        failed |= !result.isArray() || result.array().size() != static_cast<std::size_t>(kLines) ||
                  result.array()[kEdited].objectAs<tq::TQMItem>()->valueForKey("qty").integerValue() != 99 ||
                  tq::TQMFieldChange::blocksLeftOut(fnd::Dictionary{{"lines", change}}) != 0;
        return seconds;
    };
    for (auto _ : state)
        state.SetIterationTime(figure.takeTurns([&] { return timed(changedByOffice); }, [&] { return timed(unchanged); }));
    if (failed) {
        state.SkipWithError("the edit did not land on its line");
        return;
    }
    figure.report(state);
}

BENCHMARK(BM_OneLineEditWithEveryOtherLineChangedVsNone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(20));

}  // namespace blockmatch
