#pragma once
// Animations on the current fnd::Clock.
//
// Changes made inside an animation block take effect at once: the tree shows
// the end state. What runs over time is the presentation (what a screen would
// show, read with presentationFrame / presentationAlpha) and the completion:
// it runs on the main queue with finished = true once the clock has passed
// delay + duration, with finished = false when a later animation of the same
// property of the same view supersedes it, and is queued at once when
// animations are disabled or the duration and delay are zero.
//
// Call on the main thread. Tests advance a manual clock, or call
// finishAllAnimations().
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Geometry.h"

namespace ui {

class View;

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

enum AnimationOption : unsigned {
    AnimationAllowUserInteraction = 1u << 1,
    AnimationBeginFromCurrentState = 1u << 2,
    AnimationCurveEaseInOut = 0u << 16,
    AnimationCurveEaseIn = 1u << 16,
    AnimationCurveEaseOut = 2u << 16,
    AnimationCurveLinear = 3u << 16,
    AnimationTransitionCrossDissolve = 5u << 20,
};

enum class AnimationKind { Basic, Spring, Transition, Named };

// What an animation did, for tests to read.
struct AnimationRecord {
    std::uint64_t id = 0;
    AnimationKind kind = AnimationKind::Basic;
    std::string name;  // named animations only
    double duration = 0;
    double delay = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    unsigned options = 0;
    bool animated = true;      // false when animations were disabled
    std::vector<View*> views;  // touched in the block, in first-touch order
    bool finished = false;     // the flag the completion got
};

class Animator {
  public:
    using Completion = std::function<void(bool finished)>;

    static void animate(double duration, double delay, unsigned options,
                        const std::function<void()>& animations, Completion completion = {});
    static void animate(double duration, const std::function<void()>& animations,
                        Completion completion = {}) {
        animate(duration, 0, 0, animations, std::move(completion));
    }
    static void spring(double duration, double delay, double damping, double velocity, unsigned options,
                       const std::function<void()>& animations, Completion completion = {});
    static void transition(View& view, double duration, unsigned options,
                           const std::function<void()>& animations, Completion completion = {});

    // Named begin / commit: changes between them form one animation.
    static void beginAnimations(const std::string& name);
    static void setAnimationDuration(double seconds);
    static void setAnimationDelay(double seconds);
    static void setAnimationCurve(AnimationCurve curve);
    static void setAnimationCompletion(Completion completion);
    static void commitAnimations();

    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();
    // Runs the block with animations disabled, then restores the setting.
    static void performWithoutAnimation(const std::function<void()>& block);

    // Where the view shows on screen: between the frame before and after the
    // animation, along its curve, by the clock.
    static fnd::Rect presentationFrame(const View& view);
    static double presentationAlpha(const View& view);

    // --- test hooks
    static std::vector<AnimationRecord> pendingAnimations();
    // Completes every pending animation with finished = true, then drains the
    // main queue.
    static void finishAllAnimations();
    static const std::vector<AnimationRecord>& finishedAnimations();
    static void resetForTesting();

    // --- called by View setters
    enum class Property { Frame, Alpha, BackgroundColor };
    static bool isCapturing();
    static void willChange(View& view, Property property);
};

// Curve progress (0-1) at a time fraction (0-1).
double animationProgress(AnimationCurve curve, double t);

}  // namespace ui
