#pragma once
// A section header in the standard blue (standard colour 8) with its title
// in the standard white (standard colour 3). The title label is connected by
// the owner, as from an interface file, and held weakly. Main thread only.
#include <memory>

#include "ui/Label.h"
#include "ui/View.h"

namespace tq {

class TQKBlueSectionHeaderView : public ui::View {
public:
    using ui::View::View;

    void layoutSubviews() override;

    std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_.lock(); }
    void setTitleLabel(std::weak_ptr<ui::Label> label) { titleLabel_ = std::move(label); }

private:
    std::weak_ptr<ui::Label> titleLabel_;
};

}  // namespace tq
