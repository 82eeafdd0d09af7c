// Reading a command reply, in peak memory beside the reply's own size: a
// copy of the reply's bytes, taken in the same rounds, is the baseline. Two
// replies of about 24 MB: one of a million tiny payloads (more than a reply
// may carry, so refused; reading it once built a tree of values, then a
// payload object per entry: 27 times the reply), and one of a single
// payload that size (kept). Both should stay within a few times the reply.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <functional>
#include <string>

#include "foundation/FileLocations.h"
#include "foundation/UserDefaults.h"
#include "support/BenchRounds.h"
#include "support/BenchStore.h"
#include "support/RatioFigure.h"
#include "zelmore/TZCCommand.h"

namespace {

constexpr std::size_t kReplyBytes = 24 * 1024 * 1024;

fnd::Data bytesOf(const std::string& text) {
    return fnd::Data(text.begin(), text.end());
}

fnd::Data tinyPayloadsReply() {
    const std::string entry = R"({"payload":{"name":"p"}})";
    std::string text = R"({"verb":"GetItemsByFieldValue","payloads":[)";
    text.reserve(kReplyBytes + 64);
    while (text.size() < kReplyBytes) text += entry + ",";
    text.back() = ']';
    return bytesOf(text + "}");
}

fnd::Data onePayloadReply() {
    return bytesOf(
        R"({"verb":"GetItemsByFieldValue","payloads":[{"payload":{"name":"result","payloadText":")" +
        std::string(kReplyBytes, 'x') + R"("}}]})");
}

// The peak resident growth while `work` runs, in MB; memory freed before
// returns to the system first, so the growth is the work's own.
double peakGrowth(const std::function<void()>& work) {
    malloc_trim(0);
    tqbench::RssGrowth growth;
    work();
    return growth.megabytes();
}

void readReply(benchmark::State& state, const fnd::Data& reply, bool kept) {
    tqbench::TempFolder folder("command-reply");
    fnd::FileLocations::setRoot(folder.path());
    fnd::UserDefaults::resetForTesting(folder.path() + "/defaults.json");
    tqbench::RatioFigure figure("peak memory reading the reply / copying its bytes", "per_copy",
                                tqbench::FigureTarget::atMost(3, "read <= 3 copies of the reply"),
                                tqbench::FigureUnit::Megabytes);
    double seconds = 0;
    for (auto _ : state) {
        bool right = true;
        double library = 0, baseline = 0;
        const auto read = [&] {
            const auto start = std::chrono::steady_clock::now();
            library = peakGrowth([&] {
                const auto command = tq::TZCCommand::initWithJSONDataRepresentation(reply);
                right = command->payloads().has_value() == kept && command->verb().has_value();
            });
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        const auto copy = [&] {
            baseline = peakGrowth([&] {
                fnd::Data copied = reply;
                benchmark::DoNotOptimize(copied.data());
            });
        };
        // Taking turns going first, as the time figures do.
        if (figure.rounds() % 2 == 0) {
            read();
            copy();
        } else {
            copy();
            read();
        }
        figure.add(library, baseline);
        state.SetIterationTime(seconds);
        if (!right) state.SkipWithError("the reply was not read as it should");
    }
    state.counters["reply_MB"] = static_cast<double>(reply.size()) / 1e6;
    state.counters["read_s"] = seconds;
    figure.report(state);
    fnd::FileLocations::resetForTesting();
}

void BM_ReplyOfAMillionTinyPayloads(benchmark::State& state) {
    readReply(state, tinyPayloadsReply(), false);
}
BENCHMARK(BM_ReplyOfAMillionTinyPayloads)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tqbench::rounds(3));

void BM_ReplyOfOneLargePayload(benchmark::State& state) {
    readReply(state, onePayloadReply(), true);
}
BENCHMARK(BM_ReplyOfOneLargePayload)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tqbench::rounds(3));

}  // namespace

BENCHMARK_MAIN();
