/*
 * Runs the state machine of a gesture and calls its handlers. A subclass calls setState(), which
 * parks a first recognition in pending_ and lets resolve() decide whether it applies, waits or
 * fails because of the recognizers in mustFail_. While it waits, state_ stays possible and no
 * handler has run. The touches and both states last until reset(), which prepares for the next
 * sequence.
 */
#include "ui/GestureRecognizer.h"

#include <algorithm>

#include "ui/View.h"

namespace ui {
namespace {

bool recognized(GestureState s) {
    return s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended;
}

}  // namespace

fnd::Point GestureRecognizer::location(const View* inView) const {
    // Without touches this gives the origin and avoids dividing by zero. Touches at (10, 20) and
    // (30, 40) give (20, 30).
    if (touches_.empty()) return {};
    fnd::Point sum;
    for (Touch* t : touches_) {
        const fnd::Point p = t->location(inView);
        sum.x += p.x, sum.y += p.y;
    }
    return {sum.x / double(touches_.size()), sum.y / double(touches_.size())};
}

GestureRecognizer::Token GestureRecognizer::addHandler(Handler handler) {
    handlers_.push_back({nextToken_, false, {}, std::move(handler)});
    return nextToken_++;
}

GestureRecognizer::Token GestureRecognizer::addTarget(std::weak_ptr<void> target, Handler handler) {
    handlers_.push_back({nextToken_, true, std::move(target), std::move(handler)});
    return nextToken_++;
}

void GestureRecognizer::removeHandler(Token token) {
    std::erase_if(handlers_, [&](const Entry& e) { return e.token == token; });
}

void GestureRecognizer::touchesBegan(const std::vector<Touch*>& touches, const Event&) {
    // Each touch is stored once and stays until reset(), so location() still has touches to
    // average after they end. The pointers are not owned and must stay valid that long.
    for (Touch* t : touches)
        if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
}
void GestureRecognizer::touchesMoved(const std::vector<Touch*>&, const Event&) {}
void GestureRecognizer::touchesEnded(const std::vector<Touch*>&, const Event&) {}
void GestureRecognizer::touchesCancelled(const std::vector<Touch*>&, const Event&) {
    // A recognized gesture reports the cancel to its handlers, while one still possible fails
    // without calling them.
    if (recognized(state_))
        setState(GestureState::Cancelled);
    else if (state_ == GestureState::Possible)
        setState(GestureState::Failed);
}

void GestureRecognizer::sequenceEnded() {
    // A waiting recognition is left for resolve() to decide.
    if (state_ == GestureState::Possible && pending_ == GestureState::Possible) state_ = GestureState::Failed;
}

void GestureRecognizer::reset() {
    state_ = GestureState::Possible;
    pending_ = GestureState::Possible;
    touches_.clear();
}

bool GestureRecognizer::shouldReceive(const Touch& touch) {
    auto d = delegate_.lock();
    return !d || d->shouldReceiveTouch(*this, touch);
}

void GestureRecognizer::setState(GestureState state) {
    const bool starts =
        state_ == GestureState::Possible && (state == GestureState::Began || state == GestureState::Ended);
    if (starts) {
        // Already waiting: only the newest state is kept and the delegate is not asked again.
        // Began followed by ended thus reaches the handlers as a single ended.
        if (pending_ != GestureState::Possible) {
            pending_ = state;
            return;
        }
        if (auto d = delegate_.lock(); d && !d->shouldBegin(*this)) {
            state_ = GestureState::Failed;
            return;
        }
        pending_ = state;
        resolve();
        return;
    }
    state_ = state;
    if (recognized(state) || state == GestureState::Cancelled) fire();
}

void GestureRecognizer::resolve(bool sequenceOver) {
    if (pending_ == GestureState::Possible) return;
    for (auto& weak : mustFail_) {
        auto other = weak.lock();
        if (!other || other.get() == this) continue;
        const GestureState s = other->state_;
        // A required recognizer that is itself still waiting when the sequence is over counts as a
        // success, so this one fails, without calling handlers.
        if (recognized(s) || (other->pending_ != GestureState::Possible && sequenceOver)) {
            state_ = GestureState::Failed;
            pending_ = GestureState::Possible;
            return;
        }
        // Returning here keeps pending_, so a later resolve() can finish the job. A required
        // recognizer that failed or was cancelled does not block.
        if (s == GestureState::Possible && other->pending_ == GestureState::Possible && !sequenceOver) return;
        if (other->pending_ != GestureState::Possible) return;
    }
    // Both fields change before the handlers run, so they read the new state and isWaiting() is
    // false.
    state_ = pending_;
    pending_ = GestureState::Possible;
    fire();
}

void GestureRecognizer::fire() {
    std::erase_if(handlers_, [](const Entry& e) { return e.weak && e.target.expired(); });
    // Handlers may add or remove handlers; call a copy.
    auto handlers = handlers_;
    auto self = weak_from_this().lock();  // handlers may drop the last owner
    for (auto& e : handlers) {
        if (e.weak) {
            auto held = e.target.lock();
            if (!held) continue;
            e.handler(*this);
        } else {
            e.handler(*this);
        }
    }
}

}  // namespace ui
