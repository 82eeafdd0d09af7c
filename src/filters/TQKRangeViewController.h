#pragma once
// The screen on which a user types the two bounds of a numeric range: the
// lower after "Greater than", the upper after "Less than". Its views are made
// in code when the screen is made, so an opener can set keyboards and texts
// before the view loads. `close` runs the opener's handler once; the opener
// reads startRange/endRange there and pops back. The texts are not checked.
//
// Layout (`update`), insets T, L, R and view width W:
// - stacked (options bit 1): each label (height 32) above its field
//   (height 30), labels W - (L + R) wide, fields W - (L + 2R);
// - side by side: the labels as wide as the lower label's measured text, at
//   y T and T + 32; the fields start 20 points after that width and end R
//   points short of the view's edge (never narrower than nothing), 32 high.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Geometry.h"
#include "ui/Label.h"
#include "ui/TextField.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKRangeViewController : public ui::ViewController {
  public:
    using DoneHandler = std::function<void(TQKRangeViewController& screen)>;

    static constexpr std::uint64_t OptionStacked = 1;
    static constexpr std::uint64_t OptionFocusOnAppear = 2;
    static constexpr double kLabelHeight = 32;
    static constexpr double kStackedFieldHeight = 30;
    static constexpr double kLabelGap = 20;

    TQKRangeViewController();

    const std::shared_ptr<ui::Label>& startRangeLabelView() const { return startRangeLabelView_; }
    const std::shared_ptr<ui::TextField>& startRangeTextField() const { return startRangeTextField_; }
    const std::shared_ptr<ui::Label>& endRangeLabelView() const { return endRangeLabelView_; }
    const std::shared_ptr<ui::TextField>& endRangeTextField() const { return endRangeTextField_; }

    std::uint64_t options() const { return options_; }
    void setOptions(std::uint64_t options) { options_ = options; }
    const fnd::EdgeInsets& edgeInsets() const { return edgeInsets_; }
    void setEdgeInsets(const fnd::EdgeInsets& insets) { edgeInsets_ = insets; }
    // Kept for the opener; the screen shows its own label texts.
    const std::string& startRangeLabel() const { return startRangeLabel_; }
    void setStartRangeLabel(std::string text) { startRangeLabel_ = std::move(text); }
    const std::string& endRangeLabel() const { return endRangeLabel_; }
    void setEndRangeLabel(std::string text) { endRangeLabel_ = std::move(text); }

    // The texts of the two fields.
    std::string startRange() const { return startRangeTextField_->text(); }
    void setStartRange(std::string text) { startRangeTextField_->setText(std::move(text)); }
    std::string endRange() const { return endRangeTextField_->text(); }
    void setEndRange(std::string text) { endRangeTextField_->setText(std::move(text)); }

    const DoneHandler& donePressedHandler() const { return donePressedHandler_; }
    void setDonePressedHandler(DoneHandler handler) { donePressedHandler_ = std::move(handler); }
    // Runs the handler at most once: it is cleared before it runs.
    void close();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void update();

  private:
    std::shared_ptr<ui::Label> startRangeLabelView_;
    std::shared_ptr<ui::TextField> startRangeTextField_;
    std::shared_ptr<ui::Label> endRangeLabelView_;
    std::shared_ptr<ui::TextField> endRangeTextField_;
    std::uint64_t options_ = 0;
    fnd::EdgeInsets edgeInsets_{20, 20, 20, 20};
    std::string startRangeLabel_;
    std::string endRangeLabel_;
    DoneHandler donePressedHandler_;
};

}  // namespace tq
