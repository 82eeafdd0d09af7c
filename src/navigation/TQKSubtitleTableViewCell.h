#pragma once
// A table cell with a title and a subtitle line, used by the hamburger menu's
// "Views:" row.
//
// Interface "TQKSubtitleTableViewCell" (framework bundle): a cell 320×56,
// title label at (15, 6, 290, 22), subtitle label at (15, 28, 290, 20) in
// the content view.
#include <memory>
#include <string>

#include "ui/TableViewCell.h"

namespace ui {
class Label;
}

namespace tq {

class TQKSubtitleTableViewCell : public ui::TableViewCell {
  public:
    static constexpr const char* kInterfaceName = "TQKSubtitleTableViewCell";
    explicit TQKSubtitleTableViewCell(std::string reuseIdentifier);

    std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_.lock(); }
    void setTitleLabel(const std::shared_ptr<ui::Label>& label) { titleLabel_ = label; }
    std::shared_ptr<ui::Label> subTitleLabel() const { return subTitleLabel_.lock(); }
    void setSubTitleLabel(const std::shared_ptr<ui::Label>& label) { subTitleLabel_ = label; }

    // Builds the cell as its interface lays it out.
    static std::shared_ptr<TQKSubtitleTableViewCell> make(const std::string& reuseIdentifier);
    static void registerInterface();

  private:
    std::weak_ptr<ui::Label> titleLabel_;
    std::weak_ptr<ui::Label> subTitleLabel_;
};

}  // namespace tq
