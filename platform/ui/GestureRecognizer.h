#pragma once
// Turns touch sequences into gestures. A recognizer attached to a view sees
// the touches that begin on that view or its subviews before the view does.
// Subclasses move the state; reaching began, changed or ended calls the
// handlers. A recognizer that requires another to fail waits until that one
// fails (or the touch driver ends the sequence) before it recognizes, and
// fails itself when the other recognizes.
//
// Handlers may hold their targets weakly: a handler added with a target is
// skipped, and dropped, once the target is gone.
#include <functional>
#include <memory>
#include <vector>

#include "foundation/Geometry.h"
#include "ui/Touch.h"

namespace ui {

class View;
class GestureRecognizer;

enum class GestureState { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };

class GestureRecognizerDelegate {
  public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool shouldBegin(GestureRecognizer& recognizer) {
        (void)recognizer;
        return true;
    }
    virtual bool shouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) {
        (void)recognizer, (void)touch;
        return true;
    }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
  public:
    using Handler = std::function<void(GestureRecognizer&)>;
    using Token = std::uint64_t;

    virtual ~GestureRecognizer() = default;

    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    GestureState state() const { return state_; }
    // Where the gesture is: the centre of its touches, in a view's coordinates.
    fnd::Point location(const View* inView) const;
    std::size_t numberOfTouches() const { return touches_.size(); }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool v) { cancelsTouchesInView_ = v; }
    bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
    void setDelaysTouchesBegan(bool v) { delaysTouchesBegan_ = v; }
    bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
    void setDelaysTouchesEnded(bool v) { delaysTouchesEnded_ = v; }
    // Waits for `other` to fail before recognizing (held weakly).
    void requireToFail(const std::shared_ptr<GestureRecognizer>& other) { mustFail_.push_back(other); }
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) { delegate_ = std::move(delegate); }

    Token addHandler(Handler handler);
    // Called while the target lives.
    Token addTarget(std::weak_ptr<void> target, Handler handler);
    void removeHandler(Token token);

    // --- driven by the touch delivery
    virtual void touchesBegan(const std::vector<Touch*>& touches, const Event& event);
    virtual void touchesMoved(const std::vector<Touch*>& touches, const Event& event);
    virtual void touchesEnded(const std::vector<Touch*>& touches, const Event& event);
    virtual void touchesCancelled(const std::vector<Touch*>& touches, const Event& event);
    // Time passed with the touches held still (the driver's stand-in for
    // waiting).
    virtual void touchesHeld(double seconds) { (void)seconds; }
    // The driver ended the sequence: a recognizer still possible fails.
    virtual void sequenceEnded();
    // Back to possible, between sequences.
    virtual void reset();

    bool shouldReceive(const Touch& touch);
    // Applies a recognition that waited for others; once the sequence is over
    // a required recognizer still possible counts as failed.
    void resolve(bool sequenceOver = false);
    bool isWaiting() const { return pending_ != GestureState::Possible; }

    // --- for View
    void setView(View* view) { view_ = view; }

  protected:
    // Moves the state. Began and a direct ended first ask the delegate's
    // shouldBegin (a refusal fails the recognizer); recognitions wait for the
    // recognizers this one requires to fail.
    void setState(GestureState state);
    std::vector<Touch*> touches_;

  private:
    void fire();
    struct Entry {
        Token token;
        bool weak;
        std::weak_ptr<void> target;
        Handler handler;
    };
    View* view_ = nullptr;
    bool enabled_ = true;
    GestureState state_ = GestureState::Possible;
    GestureState pending_ = GestureState::Possible;
    bool cancelsTouchesInView_ = true;
    bool delaysTouchesBegan_ = false;
    bool delaysTouchesEnded_ = true;
    std::vector<std::weak_ptr<GestureRecognizer>> mustFail_;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    std::vector<Entry> handlers_;
    Token nextToken_ = 1;
};

}  // namespace ui
