/*
 * Collects paired measurements round by round and turns them into one median ratio with a verdict.
 * Each round, whether timed here, self-timed or handed in ready, ends in add, which keeps both
 * sides and their ratio in step. The medians are computed from those samples on demand, so holds
 * and report reflect the rounds added so far.
 */
#include "support/RatioFigure.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace tqbench {

// Takes its values by copy, so sorting leaves the caller's samples in round order. An even count
// averages the middle two: 3, 1, 10, 2 sorts to 1, 2, 3, 10 and gives 2.5.
double medianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

RatioFigure::RatioFigure(std::string name, std::string counter, FigureTarget target, FigureUnit unit)
    : name_(std::move(name)), counter_(std::move(counter)), target_(std::move(target)), unit_(unit) {}

void RatioFigure::add(double librarySeconds, double baselineSeconds) {
    library_.push_back(librarySeconds);
    baseline_.push_back(baselineSeconds);
    // A baseline of zero records a ratio of 0 rather than dividing, so the round still counts in
    // rounds().
    ratios_.push_back(baselineSeconds > 0 ? librarySeconds / baselineSeconds : 0);
}

double RatioFigure::timeRound(const std::function<void()>& library, const std::function<void()>& baseline) {
    auto timed = [](const std::function<void()>& side) {
        return [&side] {
            const auto start = std::chrono::steady_clock::now();
            side();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
    };
    return takeTurns(timed(library), timed(baseline));
}

double RatioFigure::takeTurns(const std::function<double()>& library, const std::function<double()>& baseline) {
    double librarySeconds = 0, baselineSeconds = 0;
    // rounds() counts finished rounds and grows only in add below, so the library leads in the
    // first, third and fifth round.
    if (rounds() % 2 == 0) {
        librarySeconds = library();
        baselineSeconds = baseline();
    } else {
        baselineSeconds = baseline();
        librarySeconds = library();
    }
    add(librarySeconds, baselineSeconds);
    return librarySeconds;
}

bool RatioFigure::holds() const {
    switch (target_.kind) {
        case FigureTarget::Kind::AtMost: return median() <= target_.value;
        case FigureTarget::Kind::AtLeast: return median() >= target_.value;
        case FigureTarget::Kind::None: break;
    }
    return true;
}

void RatioFigure::report(benchmark::State& state) const {
    if (ratios_.empty()) return;
    state.counters[counter_] = median();
    if (unit_ == FigureUnit::Megabytes) {
        state.counters[counter_ + "_lib_MB"] = libraryMedianSeconds();
        state.counters[counter_ + "_base_MB"] = baselineMedianSeconds();
    } else {
        state.counters[counter_ + "_lib_ms"] = libraryMedianSeconds() * 1e3;
        state.counters[counter_ + "_base_ms"] = baselineMedianSeconds() * 1e3;
    }
    // The early return above guarantees at least one ratio, so both iterators point at a value.
    const auto [low, high] = std::minmax_element(ratios_.begin(), ratios_.end());
    std::string target = "-";
    std::string verdict = "-";
    if (target_.kind != FigureTarget::Kind::None) {
        char text[64];
        std::snprintf(text, sizeof text, "%s %.2f", target_.kind == FigureTarget::Kind::AtMost ? "<=" : ">=",
                      target_.value);
        target = text;
        if (!target_.note.empty()) target += " (" + target_.note + ")";
        verdict = holds() ? "holds" : "FAILS";
    }
    std::printf("figure\t%s\t%.2f\t%.2f-%.2f (%zu rounds)\t%s\t%s\n", name_.c_str(), median(), *low, *high,
                ratios_.size(), target.c_str(), verdict.c_str());
    std::fflush(stdout);
}

}  // namespace tqbench
