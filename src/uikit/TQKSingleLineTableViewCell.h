#pragma once
// A one-line table cell in the kit's look: on every layout pass the cell
// takes the standard white background and every label placed straight in
// its content view (its own and those its owner adds, not deeper ones) the
// standard light font. Main thread only.
#include <string>

#include "ui/TableViewCell.h"

namespace tq {

class TQKSingleLineTableViewCell : public ui::TableViewCell {
  public:
    // Text at the left, detail at the right.
    explicit TQKSingleLineTableViewCell(std::string reuseIdentifier);
    TQKSingleLineTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    void layoutSubviews() override;
};

}  // namespace tq
