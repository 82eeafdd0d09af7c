#pragma once
// A header strip with evenly spaced column titles in white on its background
// colour; no separators.
#include <string>
#include <vector>

#include "ui/View.h"

namespace tq {

class TQCMultiColumnHeaderView : public ui::View {
  public:
    using ui::View::View;
    void layoutSubviews() override;
    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

    const std::vector<std::string>& titles() const { return titles_; }
    void setTitles(std::vector<std::string> titles) {
        titles_ = std::move(titles);
        setNeedsDisplay();
    }

  private:
    std::vector<std::string> titles_;
};

}  // namespace tq
