/*
 * Turns view changes made inside a block into timed animations. A capture is pushed on a stack,
 * View setters report to willChange(), which saves the starting values, and commit() reads the end
 * values and either finishes at once or schedules the end on the clock. Nothing ticks in between:
 * the presentation getters compute the shown value from the clock when asked. Everything lives in
 * one static State without a lock, which is why calls must stay on one thread.
 */
#include "ui/Animator.h"

#include <algorithm>
#include <cmath>

#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "ui/View.h"

namespace ui {
namespace {

// The raw pointer serves as an identity to compare and is not dereferenced; reads of the view go
// through the weak pointer. Both frame and alpha are stored whatever the property is.
struct Change {
    std::weak_ptr<View> view;
    const View* raw = nullptr;
    Animator::Property property = Animator::Property::Frame;
    fnd::Rect fromFrame, toFrame;
    double fromAlpha = 1, toAlpha = 1;
};

struct Capture {
    AnimationRecord record;
    std::vector<Change> changes;
    Animator::Completion completion;
};

struct Running {
    AnimationRecord record;
    std::vector<Change> changes;
    Animator::Completion completion;
    // Kept per animation, so its timing and cancelling stay on the clock it started with even if
    // the current clock changes.
    std::shared_ptr<fnd::Clock> clock;
    double start = 0;
    fnd::Clock::ScheduleId schedule = 0;
    bool done = false;
};

struct State {
    std::vector<Capture> captures;
    std::vector<std::shared_ptr<Running>> pending;
    std::vector<AnimationRecord> finished;
    bool enabled = true;
    std::uint64_t nextId = 1;
};

State& state() {
    static State s;
    return s;
}

AnimationCurve curveOf(unsigned options) {
    // The curve sits in bits 16 and 17, and the mask drops higher flags: (3u << 16) | (1u << 2)
    // gives 3, Linear. Options of 0 give EaseInOut.
    return static_cast<AnimationCurve>((options >> 16) & 3u);
}

// The record of a block animation with its timing taken from the arguments.
AnimationRecord timedRecord(AnimationKind kind, double duration, double delay, unsigned options) {
    AnimationRecord rec;
    rec.kind = kind;
    rec.duration = std::max(0.0, duration);
    rec.delay = std::max(0.0, delay);
    rec.curve = curveOf(options);
    rec.options = options;
    return rec;
}

void queueCompletion(Animator::Completion completion, bool finished) {
    if (!completion) return;
    fnd::DispatchQueue::main()->async(
        [completion = std::move(completion), finished] { completion(finished); });
}

// Ends a running animation; `direct` runs the completion here (already on the
// main queue), otherwise it is queued.
void complete(const std::shared_ptr<Running>& running, bool finished, bool direct) {
    // A second call for the same animation does nothing, so its completion runs at most once.
    if (running->done) return;
    running->done = true;
    auto& s = state();
    // Callers pass a pointer held outside s.pending, as this erase would otherwise change the very
    // element it refers to. Removing it before the completion runs also means that code no longer
    // sees this animation as pending.
    std::erase(s.pending, running);
    // A direct call comes from the schedule firing, so there is nothing left to cancel.
    if (!direct && running->clock) running->clock->cancel(running->schedule);
    running->record.finished = finished;
    s.finished.push_back(running->record);
    auto completion = std::move(running->completion);
    if (!completion) return;
    if (direct)
        completion(finished);
    else
        queueCompletion(std::move(completion), finished);
}

void commit(Capture capture) {
    auto& s = state();
    // Setters have already applied their values by now, so the view holds the end state.
    for (auto& c : capture.changes) {
        if (auto v = c.view.lock()) {
            c.toFrame = v->frame();
            c.toAlpha = v->alpha();
        }
    }
    AnimationRecord& rec = capture.record;
    rec.id = s.nextId++;
    // The setting counts at commit, not at beginAnimations().
    rec.animated = s.enabled;
    // A later animation of the same property of a view supersedes the earlier.
    auto pending = s.pending;
    for (auto& running : pending) {
        const bool overlaps =
            std::any_of(running->changes.begin(), running->changes.end(), [&](const Change& old) {
                return std::any_of(capture.changes.begin(), capture.changes.end(), [&](const Change& now) {
                    return now.raw == old.raw && now.property == old.property;
                });
            });
        // The whole earlier animation ends, not just the shared property. If it moved a frame and
        // faded alpha, a new frame animation also makes the alpha show its end value at once. This
        // happens even when the new animation is about to finish immediately.
        if (overlaps) complete(running, false, false);
    }
    // The delay counts too: a zero duration with a delay of 0.5 still waits on the clock.
    if (!s.enabled || rec.duration + rec.delay <= 0) {
        rec.finished = true;
        s.finished.push_back(rec);
        queueCompletion(std::move(capture.completion), true);
        return;
    }
    auto running = std::make_shared<Running>();
    running->record = rec;
    running->changes = std::move(capture.changes);
    running->completion = std::move(capture.completion);
    running->clock = fnd::Clock::currentShared();
    running->start = running->clock->monotonic();
    std::weak_ptr<Running> weak = running;
    // A hair early, so a clock advanced by exactly the duration in several
    // steps is not missed by rounding.
    running->schedule = running->clock->schedule(running->start + rec.delay + rec.duration - 1e-9, 0,
                                                 fnd::DispatchQueue::main(), [weak] {
                                                     if (auto r = weak.lock()) complete(r, true, true);
                                                 });
    s.pending.push_back(std::move(running));
}

// The capture stays on the stack while the block runs, so a nested animation collects its own
// changes and commits first. A beginAnimations() inside the block needs its commitAnimations()
// before the block ends, because the top of the stack is taken as this call's capture.
void run(AnimationRecord record, const std::function<void()>& animations, Animator::Completion completion) {
    auto& s = state();
    s.captures.push_back({std::move(record), {}, std::move(completion)});
    if (animations) animations();
    Capture capture = std::move(s.captures.back());
    s.captures.pop_back();
    commit(std::move(capture));
}

// The change handed back points into the pending animation, so it must be used before that
// animation ends.
const Running* latestFor(const View& view, Animator::Property property, const Change** change) {
    auto& s = state();
    for (auto it = s.pending.rbegin(); it != s.pending.rend(); ++it) {
        for (auto& c : (*it)->changes) {
            if (c.raw == &view && c.property == property) {
                *change = &c;
                return it->get();
            }
        }
    }
    return nullptr;
}

double progressOf(const Running& r) {
    const double elapsed = r.clock->monotonic() - r.start - r.record.delay;
    // During the delay elapsed is negative and clamps to 0, which holds the starting value. With
    // start 10, delay 1 and duration 2, a clock at 11.5 gives 0.5 / 2 = 0.25. A zero duration
    // yields 1 instead of dividing by zero.
    const double t = r.record.duration > 0 ? std::clamp(elapsed / r.record.duration, 0.0, 1.0) : 1.0;
    return animationProgress(r.record.curve, t);
}

}  // namespace

double animationProgress(AnimationCurve curve, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
        case AnimationCurve::Linear:
            return t;
        case AnimationCurve::EaseIn:
            return t * t;
        case AnimationCurve::EaseOut:
            return 1 - (1 - t) * (1 - t);
        case AnimationCurve::EaseInOut:
            return t * t * (3 - 2 * t);
    }
    return t;
}

void Animator::animate(double duration, double delay, unsigned options,
                       const std::function<void()>& animations, Completion completion) {
    run(timedRecord(AnimationKind::Basic, duration, delay, options), animations, std::move(completion));
}

void Animator::spring(double duration, double delay, double, double, unsigned options,
                      const std::function<void()>& animations, Completion completion) {
    run(timedRecord(AnimationKind::Spring, duration, delay, options), animations, std::move(completion));
}

void Animator::transition(View& view, double duration, unsigned options,
                          const std::function<void()>& animations, Completion completion) {
    AnimationRecord rec = timedRecord(AnimationKind::Transition, duration, 0, options);
    // Listed up front, so the record names the view even if the block changes nothing.
    rec.views.push_back(&view);
    run(std::move(rec), animations, std::move(completion));
}

void Animator::beginAnimations(const std::string& name) {
    AnimationRecord rec;
    rec.kind = AnimationKind::Named;
    rec.name = name;
    rec.duration = 0.2;
    state().captures.push_back({std::move(rec), {}, {}});
}

void Animator::setAnimationDuration(double seconds) {
    // The setters act on the innermost open capture, which may also belong to a surrounding
    // animate() block, and do nothing when none is open.
    if (!state().captures.empty()) state().captures.back().record.duration = std::max(0.0, seconds);
}
void Animator::setAnimationDelay(double seconds) {
    if (!state().captures.empty()) state().captures.back().record.delay = std::max(0.0, seconds);
}
void Animator::setAnimationCurve(AnimationCurve curve) {
    if (!state().captures.empty()) state().captures.back().record.curve = curve;
}
void Animator::setAnimationCompletion(Completion completion) {
    if (!state().captures.empty()) state().captures.back().completion = std::move(completion);
}

void Animator::commitAnimations() {
    auto& s = state();
    if (s.captures.empty()) return;
    Capture capture = std::move(s.captures.back());
    s.captures.pop_back();
    commit(std::move(capture));
}

void Animator::setAnimationsEnabled(bool enabled) {
    state().enabled = enabled;
}
bool Animator::areAnimationsEnabled() {
    return state().enabled;
}

void Animator::performWithoutAnimation(const std::function<void()>& block) {
    // Restoring the earlier value rather than true keeps nested calls disabled until the outermost
    // one returns.
    const bool was = state().enabled;
    state().enabled = false;
    if (block) block();
    state().enabled = was;
}

fnd::Rect Animator::presentationFrame(const View& view) {
    const Change* c = nullptr;
    const Running* r = latestFor(view, Property::Frame, &c);
    if (!r) return view.frame();
    const double p = progressOf(*r);
    auto mix = [p](double a, double b) { return a + (b - a) * p; };
    return fnd::Rect(mix(c->fromFrame.origin.x, c->toFrame.origin.x),
                     mix(c->fromFrame.origin.y, c->toFrame.origin.y),
                     mix(c->fromFrame.size.width, c->toFrame.size.width),
                     mix(c->fromFrame.size.height, c->toFrame.size.height));
}

double Animator::presentationAlpha(const View& view) {
    const Change* c = nullptr;
    const Running* r = latestFor(view, Property::Alpha, &c);
    if (!r) return view.alpha();
    const double p = progressOf(*r);
    return c->fromAlpha + (c->toAlpha - c->fromAlpha) * p;
}

std::vector<AnimationRecord> Animator::pendingAnimations() {
    std::vector<AnimationRecord> out;
    for (auto& r : state().pending) out.push_back(r->record);
    return out;
}

void Animator::finishAllAnimations() {
    // A copy is walked because complete() erases from the live list. Animations started by the
    // completions that run afterwards are not in it.
    auto pending = state().pending;
    for (auto& r : pending) complete(r, true, false);
    fnd::RunLoop::main()->runUntilEmpty();
}

const std::vector<AnimationRecord>& Animator::finishedAnimations() {
    // This is the live list: later endings appear through the reference, and resetForTesting()
    // empties it.
    return state().finished;
}

void Animator::resetForTesting() {
    auto& s = state();
    // Pending completions are dropped without being called. The schedules are cancelled first,
    // while the clock and ids are still at hand.
    for (auto& r : s.pending)
        if (r->clock) r->clock->cancel(r->schedule);
    s = State();
}

bool Animator::isCapturing() {
    return !state().captures.empty();
}

// Must be called before the setter stores its new value, since the starting values are read from
// the view here.
void Animator::willChange(View& view, Property property) {
    auto& s = state();
    if (s.captures.empty()) return;
    Capture& cap = s.captures.back();
    if (std::find(cap.record.views.begin(), cap.record.views.end(), &view) == cap.record.views.end())
        cap.record.views.push_back(&view);
    for (auto& c : cap.changes)
        if (c.raw == &view && c.property == property) return;
    Change c;
    // The view has to be owned by a shared_ptr, or commit() cannot lock it to read the end values.
    c.view = view.weak_from_this();
    c.raw = &view;
    c.property = property;
    // Starts from what is shown, not from the stored frame. A view halfway from 0 to 100 that is
    // sent back to 0 starts at 50. This works because the earlier animation stays pending until
    // commit().
    c.fromFrame = presentationFrame(view);
    c.fromAlpha = presentationAlpha(view);
    cap.changes.push_back(c);
}

}  // namespace ui
