#pragma once
// The row of the option screen: one title label. Built from the interface
// "TQKTableOptionCell" of the framework bundle: a cell 320 x 44 with reuse
// identifier "TableCell" and its title label inset 15 points left and right,
// as high as the cell, stretching with it. Main thread only.
#include <memory>
#include <string>

#include "ui/Label.h"
#include "ui/TableViewCell.h"

namespace tq {

class TQKTableOptionCell : public ui::TableViewCell {
  public:
    static constexpr const char* kInterfaceName = "TQKTableOptionCell";
    static constexpr const char* kReuseIdentifier = "TableCell";
    static constexpr double kHeight = 44;
    static constexpr double kTitleInset = 15;

    explicit TQKTableOptionCell(std::string reuseIdentifier = kReuseIdentifier);

    // Registers the interface with the framework bundle once.
    static void registerInterface();
    // A cell built from the interface.
    static std::shared_ptr<TQKTableOptionCell> fromInterface();

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    void setTitleLabel(std::shared_ptr<ui::Label> label) { titleLabel_ = std::move(label); }

  private:
    std::shared_ptr<ui::Label> titleLabel_;
};

}  // namespace tq
