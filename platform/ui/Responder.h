#pragma once
// Something that takes part in the responder chain: views, windows and the
// application. Unclaimed touches and editing requests travel along next().
//
// The first responder is kept by the window; a responder that is not in a
// window cannot become first responder.
#include <vector>

namespace ui {

class Touch;
class Event;

class Responder {
  public:
    virtual ~Responder() = default;

    // The next responder: a view's superview, a window's application; none at
    // the end of the chain.
    virtual Responder* next() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Asks canBecomeFirstResponder and resigns the previous first responder.
    virtual bool becomeFirstResponder() { return false; }
    virtual bool resignFirstResponder() { return true; }
    virtual bool isFirstResponder() const { return false; }

    // Touches no recognizer claimed; the default passes them along the chain.
    virtual void touchesBegan(const std::vector<Touch*>& touches, const Event& event);
    virtual void touchesMoved(const std::vector<Touch*>& touches, const Event& event);
    virtual void touchesEnded(const std::vector<Touch*>& touches, const Event& event);
    virtual void touchesCancelled(const std::vector<Touch*>& touches, const Event& event);
};

}  // namespace ui
