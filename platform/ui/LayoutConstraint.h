#pragma once
// An equality between two view attributes:
//   item.attribute = other.attribute × multiplier + constant
// or, with no other item, item.attribute = constant (for width and height).
// Constraints are held by the common ancestor of their items (the
// superview, or a view for constraints on itself) and solved in its layout
// pass; the constant stays mutable and is read back by callers. Only the
// holder and its direct subviews take part; there are no inequalities or
// priorities. Leading and trailing are left and right (left-to-right text).
#include <memory>
#include <string_view>
#include <vector>

namespace ui {

class View;

enum class LayoutAttribute { Left, Right, Top, Bottom, Leading, Trailing, Width, Height, CenterX, CenterY };

class LayoutConstraint {
  public:
    LayoutConstraint(View* item, LayoutAttribute attribute, View* other, LayoutAttribute otherAttribute,
                     double multiplier = 1, double constant = 0);
    // item.attribute = constant
    LayoutConstraint(View* item, LayoutAttribute attribute, double constant);

    View* item() const { return item_; }
    LayoutAttribute attribute() const { return attribute_; }
    View* otherItem() const { return other_; }
    LayoutAttribute otherAttribute() const { return otherAttribute_; }
    double multiplier() const { return multiplier_; }
    double constant() const { return constant_; }
    void setConstant(double c) { constant_ = c; }
    bool mentions(const View* view) const { return item_ == view || other_ == view; }

    // Four constraints pinning the view's edges to its superview's, added to
    // the superview; the view stops translating its mask. None without a
    // superview.
    static std::vector<std::shared_ptr<LayoutConstraint>> pinToEdges(View& view);
    // "H:|[view]|" or "V:|[view]|": the view's two edges on that axis pinned
    // to its superview's. Any other format gives no constraints.
    static std::vector<std::shared_ptr<LayoutConstraint>> withVisualFormat(std::string_view format,
                                                                           View& view);

    // Sets the frames of the constrained subviews of `holder` from the
    // constraints it holds. An axis of a view whose constraints do not decide
    // it keeps its frame's values.
    static void solve(View& holder);

  private:
    View* item_;
    LayoutAttribute attribute_;
    View* other_;
    LayoutAttribute otherAttribute_;
    double multiplier_;
    double constant_;
};

}  // namespace ui
