#pragma once
// A table cell with a title over the left 40 % of its content and a thin
// progress bar (2 points) in the rest, 20 points from the title and from the
// right edge, centred vertically. Main thread only.
#include <memory>
#include <string>

#include "ui/Label.h"
#include "ui/ProgressView.h"
#include "ui/TableViewCell.h"

namespace tq {

class TQKProgressTableViewCell : public ui::TableViewCell {
  public:
    TQKProgressTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    explicit TQKProgressTableViewCell(const fnd::Rect& frame);

    const std::shared_ptr<ui::ProgressView>& progressBar() const { return progressBar_; }
    void setProgressBar(std::shared_ptr<ui::ProgressView> bar) { progressBar_ = std::move(bar); }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    void setTitleLabel(std::shared_ptr<ui::Label> label) { titleLabel_ = std::move(label); }

    void layoutSubviews() override;

  private:
    void setup();

    std::shared_ptr<ui::ProgressView> progressBar_;
    std::shared_ptr<ui::Label> titleLabel_;
};

}  // namespace tq
