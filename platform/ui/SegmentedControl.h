#pragma once
// A row of titled segments of equal width, at most one selected. Tapping a
// segment other than the selected one selects it and sends value changed.
#include <map>
#include <string>
#include <vector>

#include "graphics/AttributedString.h"
#include "ui/Control.h"

namespace ui {

class SegmentedControl : public Control {
  public:
    static constexpr int kNoSegment = -1;

    SegmentedControl();
    explicit SegmentedControl(const std::vector<std::string>& titles);

    // An index past the end appends.
    void insertSegment(const std::string& title, std::size_t index, bool animated = false);
    void removeAllSegments();
    int numberOfSegments() const { return int(titles_.size()); }
    std::string titleForSegment(int index) const;
    int selectedSegmentIndex() const { return selected_; }
    // Out of range means no segment.
    void setSelectedSegmentIndex(int index);
    const gfx::TextAttributes& titleTextAttributes(unsigned state) const;
    void setTitleTextAttributes(const gfx::TextAttributes& attributes, unsigned state);
    // The segment under a point in the control's coordinates, or kNoSegment.
    int segmentAt(fnd::Point point) const;

    void touchesEnded(const std::vector<Touch*>& touches, const Event& event) override;
    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

  private:
    std::vector<std::string> titles_;
    int selected_ = kNoSegment;
    std::map<unsigned, gfx::TextAttributes> attributes_;
};

}  // namespace ui
