#pragma once
// A picked date of a date filter entry: the date and whether items must lie
// before (option 1) or after (option 2) it. Two picks are equal when both
// the date and the option are, so one entry holds one Before and one After
// of the same date at most once each.
#include <memory>
#include <string>

#include "foundation/Date.h"
#include "foundation/Object.h"

namespace tq {

class TQKDateFilterPick : public fnd::Object {
  public:
    static constexpr int kBefore = 1;
    static constexpr int kAfter = 2;

    TQKDateFilterPick(fnd::Date date, int option) : date_(date), option_(option) {}
    static std::shared_ptr<TQKDateFilterPick> pick(fnd::Date date, int option) {
        return std::make_shared<TQKDateFilterPick>(date, option);
    }

    fnd::Date date() const { return date_; }
    int option() const { return option_; }
    bool isBefore() const { return option_ == kBefore; }

    bool isEqual(const fnd::Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override;
    std::string className() const override { return "TQKDateFilterPick"; }

  private:
    fnd::Date date_;
    int option_;
};

}  // namespace tq
