#pragma once
// A strip of action buttons along the right edge of its bounds. Collapsed,
// only a handle at the right edge shows and takes touches: every other point
// passes through to the views beneath. A tap on the handle slides the actions
// in from the right (0.3 s); actions that do not fit are reached through a
// "More" button listing every action in an action sheet. A pressed action is
// reported to the buttonPressed block, then to the delegate. The owner makes
// and sizes the actions (first ones shown first). Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "foundation/Geometry.h"
#include "ui/Button.h"
#include "ui/View.h"

namespace tq {

class TQKSwipeButtonView;

class TQKSwipeButtonViewDelegate {
public:
    virtual ~TQKSwipeButtonViewDelegate() = default;
    // Optional: an action was pressed.
    virtual bool implementsButtonPressed() const { return false; }
    virtual void swipeButtonViewButtonPressed(TQKSwipeButtonView& view, ui::Button& button) {
        (void)view, (void)button;
    }
};

class TQKSwipeButtonView : public ui::View {
public:
    using PressedBlock = std::function<void(TQKSwipeButtonView& view, ui::Button& button)>;
    using Completion = std::function<void(bool finished)>;

    static constexpr double kAnimationSeconds = 0.3;
    static constexpr const char* kHandleImageName = "swipeHandle";
    static constexpr const char* kMoreTitle = "More";

    TQKSwipeButtonView();
    explicit TQKSwipeButtonView(const fnd::Rect& frame);

    // Makes the handle and the "More" button; run once by the first layout.
    void initialLayout();
    void layoutSubviews() override;
    // Places the handle, "More" and the actions for the current state.
    void layoutButtons();
    // Changes the state (animated or not) and lays out; a request for the
    // current state is ignored and its completion not called. Unanimated, the
    // completion runs on the main queue after the current turn.
    void expandAnimated(bool animated, Completion completion = {});
    void collapseAnimated(bool animated, Completion completion = {});
    void handleButtonPressed(ui::View& sender);
    // The action sheet of every action, anchored on the sender.
    void moreButtonPressed(ui::View& sender);
    void buttonPressed(ui::Button& button);
    // Collapsed, only the handle answers; expanded, like any view.
    ui::View* hitTest(fnd::Point point) override;

    // ---- Properties
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded) { expanded_ = expanded; }
    std::shared_ptr<ui::Button> handleButton() const { return handleButton_.lock(); }
    std::shared_ptr<ui::Button> moreButton() const { return moreButton_.lock(); }
    bool hasDoneInitialLayout() const { return hasDoneInitialLayout_; }
    void setDelegate(std::weak_ptr<TQKSwipeButtonViewDelegate> d) { delegate_ = std::move(d); }
    const std::vector<std::shared_ptr<ui::Button>>& buttons() const { return buttons_; }
    void setButtons(std::vector<std::shared_ptr<ui::Button>> buttons) { buttons_ = std::move(buttons); }
    const fnd::EdgeInsets& buttonEdgeInsets() const { return buttonEdgeInsets_; }
    void setButtonEdgeInsets(const fnd::EdgeInsets& insets) { buttonEdgeInsets_ = insets; }
    void setButtonPressed(PressedBlock block) { buttonPressed_ = std::move(block); }

private:
    void changeState(bool expand, bool animated, Completion completion);

    bool expanded_ = false;
    std::weak_ptr<ui::Button> handleButton_;
    std::weak_ptr<ui::Button> moreButton_;
    bool hasDoneInitialLayout_ = false;
    std::weak_ptr<TQKSwipeButtonViewDelegate> delegate_;
    std::vector<std::shared_ptr<ui::Button>> buttons_;
    fnd::EdgeInsets buttonEdgeInsets_;
    PressedBlock buttonPressed_;
};

}  // namespace tq
