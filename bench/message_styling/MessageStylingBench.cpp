// The styling of a message's tokens, as the discussion cell does it: a text
// of N hash tags ("#tag1 #tag2 ..."), one base run over the whole text, then
// a chip over every tag in one call. The cost of 2,000 tags (a message of
// 13 KB) is set beside four times the cost of 500 tags, taken in the same
// round: a cost that grows with the text keeps the ratio near 1, one that
// grows with tokens times runs (one call per token) would make it near 4.
// The runs of 2,000 tags are past glibc's threshold for memory of its own
// mapping, whose every page the kernel would clear at each call: the
// program keeps such blocks in the heap, so the ratio compares the work.
// Target: 2,000 tags / (4 x 500 tags) <= 1.5.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "graphics/AttributedString.h"
#include "support/BenchRounds.h"
#include "support/RatioFigure.h"

namespace {

struct StyledMessage {
    std::string text;
    std::vector<fnd::Range> tags;
};

StyledMessage messageOfTags(int count) {
    StyledMessage message;
    for (int i = 0; i < count; ++i) {
        const std::string tag = "#tag" + std::to_string(i);
        message.tags.emplace_back(message.text.size(), tag.size());  // ASCII: UTF-8 and UTF-16 agree
        message.text += tag + " ";
    }
    return message;
}

void styleMessage(const StyledMessage& message) {
    gfx::TextAttributes base;
    base.foregroundColor = gfx::Color::white(0);
    base.backgroundColor = gfx::Color::white(0, 0);
    gfx::AttributedString storage(message.text, base);
    std::vector<gfx::AttributedString::Span> chips;
    chips.reserve(message.tags.size());
    for (const auto& range : message.tags) {
        gfx::TextAttributes chip;
        chip.foregroundColor = gfx::Color::white(1);
        chip.backgroundColor = gfx::Color::rgba(0.2, 0.4, 0.8);
        chips.emplace_back(range, chip);
    }
    storage.setAttributes(std::move(chips));
    benchmark::DoNotOptimize(storage.runs().size());
}

void BM_MessageStylingGrowsWithItsLength(benchmark::State& state) {
    const StyledMessage small = messageOfTags(500);
    const StyledMessage large = messageOfTags(2000);
    tqbench::RatioFigure figure("styling 2,000 tags / 4 x styling 500 tags", "large_per_4_small",
                                tqbench::FigureTarget::atMost(1.5));
    for (auto _ : state)
        figure.timeRound([&] { styleMessage(large); },
                         [&] {
                             for (int i = 0; i < 4; ++i) styleMessage(small);
                         });
    figure.report(state);
}
BENCHMARK(BM_MessageStylingGrowsWithItsLength)->Iterations(tqbench::rounds(50))->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::mallopt(M_MMAP_THRESHOLD, 1 << 30);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
