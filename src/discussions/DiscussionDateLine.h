#pragma once
// When a row of a message list shows its date line: the first row always;
// a later row when it was processed more than a limit after the row above,
// the limit growing with the row's age (its distance from now): 300 s up to
// a day, 3600 s up to a week, 21600 s beyond. A gap equal to the limit shows
// no date; a row without a processing time (or below one without) shows none.
#include <memory>
#include <optional>

namespace tq {

class TQMItem;

class DiscussionDateLine {
  public:
    static bool showsDate(std::optional<double> processedAt, std::optional<double> previousProcessedAt, double now);
    static bool showsDate(const std::shared_ptr<TQMItem>& row, const std::shared_ptr<TQMItem>& previous);
    // The header "processedAt" in seconds since 1970, if it is a date.
    static std::optional<double> processedAt(const std::shared_ptr<TQMItem>& item);
};

}  // namespace tq
