/*
 * Keeps a stack of open transactions and uses the current clock to time their completions and the
 * removal of ended animations. addAnimation stores the animation on its layer and reports the
 * duration to the innermost transaction, and commit closes that one. Each begin needs its commit,
 * and setCompletion has to come between them, because with no transaction open the callback is
 * dropped.
 */
#include "ui/LayerAnimation.h"

#include <algorithm>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "ui/Layer.h"

namespace ui {
namespace {

struct Open {
    std::function<void()> completion;
    // A maximum, not a sum: animations of 0.2 and 0.5 seconds give 0.5.
    double longest = 0;
};

std::vector<Open>& stack() {
    static std::vector<Open> s;
    return s;
}

}  // namespace

void Transaction::begin() {
    stack().push_back({});
}

void Transaction::setCompletion(std::function<void()> completion) {
    if (!stack().empty()) stack().back().completion = std::move(completion);
}

void Transaction::noteAnimation(double duration) {
    if (!stack().empty()) stack().back().longest = std::max(stack().back().longest, duration);
}

void Transaction::commit() {
    if (stack().empty()) return;
    Open open = std::move(stack().back());
    stack().pop_back();
    // A nested transaction's animations keep the outer one open as well.
    if (!stack().empty()) stack().back().longest = std::max(stack().back().longest, open.longest);
    if (!open.completion) return;
    if (open.longest <= 0) {
        fnd::DispatchQueue::main()->async(std::move(open.completion));
        return;
    }
    auto& clock = fnd::Clock::current();
    // The wait counts from the commit. Taking off 1e-9 keeps rounding from placing the due time
    // just after a clock advanced by exactly the duration.
    clock.schedule(clock.monotonic() + open.longest - 1e-9, 0, fnd::DispatchQueue::main(),
                   std::move(open.completion));
}

void addAnimation(Layer& layer, const LayerAnimation& animation, const std::string& key) {
    layer.setAnimation(key, animation);
    Transaction::noteAnimation(animation.duration);
    // A weak pointer, so a pending removal does not prolong the layer's life.
    std::weak_ptr<Layer> weak = layer.weak_from_this();
    auto& clock = fnd::Clock::current();
    // Read after setAnimation has raised the count, so it identifies this very animation.
    const std::uint64_t generation = layer.animationGeneration(key);
    clock.schedule(clock.monotonic() + animation.duration - 1e-9, 0, fnd::DispatchQueue::main(),
                   [weak, key, generation] {
                       auto held = weak.lock();
                       // A later animation under the same key stays.
                       if (held && held->animationGeneration(key) == generation) held->removeAnimation(key);
                   });
}

}  // namespace ui
