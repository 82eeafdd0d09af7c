#pragma once
// The kit's grey section header: a title on light grey. Its interface,
// "TQKGreySectionHeaderView" in the framework bundle, is built in code: a
// view 320 x 30, white 0.9, with its title label inset 10 points left and
// right, as high as the view and stretching with it. Screens load it with
// fromInterface() and set the title's text. Main thread only.
#include <memory>

#include "ui/Label.h"
#include "ui/View.h"

namespace tq {

class TQKGreySectionHeaderView : public ui::View {
  public:
    static constexpr const char* kInterfaceName = "TQKGreySectionHeaderView";
    static constexpr double kHeight = 30;
    static constexpr double kTitleInset = 10;

    TQKGreySectionHeaderView() = default;
    explicit TQKGreySectionHeaderView(const fnd::Rect& frame);

    // Registers the interface with the framework bundle once.
    static void registerInterface();
    static std::shared_ptr<TQKGreySectionHeaderView> fromInterface();

    std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_.lock(); }
    void setTitleLabel(const std::shared_ptr<ui::Label>& label) { titleLabel_ = label; }

  private:
    std::weak_ptr<ui::Label> titleLabel_;
};

}  // namespace tq
