#pragma once
// A window: the root of a view tree, as large as the screen. It keeps the
// first responder of its tree and answers the layout pass for its views.
#include "ui/View.h"

namespace ui {

class Window : public View {
  public:
    // A window filling the screen's bounds.
    Window();
    explicit Window(const fnd::Rect& frame);
    ~Window() override;

    Window* window() const override { return const_cast<Window*>(this); }
    Responder* next() const override;

    // Makes this the application's key window and shows it.
    void makeKeyAndVisible();
    bool isKeyWindow() const;

    // Queues, once until it runs, a block on the main queue that lays out
    // every window with marked views (the pass at the end of a turn).
    void scheduleLayoutPass();

    // --- first responder (used by View; callers use the view's methods)
    Responder* firstResponder() const { return firstResponder_; }
    // Resigns the previous first responder first; false when it declines.
    bool setFirstResponder(View* view);
    void clearFirstResponder() { firstResponder_ = nullptr; }

  private:
    View* firstResponder_ = nullptr;
};

}  // namespace ui
