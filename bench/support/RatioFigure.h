#pragma once
// A figure a benchmark reports: the library side's time over its baseline's,
// both taken in the same round, so each round's ratio is read under the same
// machine load whatever else runs. The figure is the median of the rounds'
// ratios, with their range; it is printed as one line
//   figure <TAB> <library / baseline> <TAB> <median> <TAB> <low>–<high> (<n> rounds) <TAB> <target> <TAB> <holds>
// that scripts/run-benchmarks gathers into its closing table.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace tqbench {

// The median of figures from several rounds (0 for none).
double medianOf(std::vector<double> values);

// The limit a figure should keep: at most or at least a value, or none.
struct FigureTarget {
    enum class Kind { None, AtMost, AtLeast };
    Kind kind = Kind::None;
    double value = 0;
    // What the limit means in other words, e.g. "raw/client >= 0.5".
    std::string note;

    static FigureTarget atMost(double value, std::string note = {}) { return {Kind::AtMost, value, std::move(note)}; }
    static FigureTarget atLeast(double value, std::string note = {}) { return {Kind::AtLeast, value, std::move(note)}; }
};

// What the two sides of a figure measure: time (the usual), or memory.
enum class FigureUnit { Seconds, Megabytes };

class RatioFigure {
  public:
    // `name` reads "<library side> / <baseline>"; `counter` names the
    // ratio's benchmark counter.
    RatioFigure(std::string name, std::string counter, FigureTarget target = {},
                FigureUnit unit = FigureUnit::Seconds);

    // One round: the seconds (or megabytes) of either side, taken in the
    // same iteration.
    void add(double librarySeconds, double baselineSeconds);

    // One round timed here: both sides run one after the other, the side
    // that goes first alternating from round to round, so neither always
    // finds the caches the other warmed. Answers the library's seconds.
    double timeRound(const std::function<void()>& library, const std::function<void()>& baseline);

    // One round whose sides time themselves and answer their seconds (for
    // a side with setup or settling to leave out of its time), run in turns
    // as timeRound runs them. Answers the library's seconds.
    double takeTurns(const std::function<double()>& library, const std::function<double()>& baseline);

    std::size_t rounds() const { return ratios_.size(); }
    double median() const { return medianOf(ratios_); }
    double libraryMedianSeconds() const { return medianOf(library_); }
    double baselineMedianSeconds() const { return medianOf(baseline_); }
    // Whether the median keeps the target (true when there is none).
    bool holds() const;

    // Sets the ratio and both sides' medians (milliseconds, or megabytes)
    // as counters and prints the figure's line.
    void report(benchmark::State& state) const;

  private:
    std::string name_;
    std::string counter_;
    FigureTarget target_;
    FigureUnit unit_;
    std::vector<double> ratios_;
    std::vector<double> library_;
    std::vector<double> baseline_;
};

}  // namespace tqbench
