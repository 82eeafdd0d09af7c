/*
 * Adapts a block to a timer that takes a plain function: the block is boxed as an object in the
 * user info, and the shared handler unboxes and runs it.
 */
#include "core/BlockTimer.h"

namespace tq {
namespace {

// Carries the block inside the timer's user info.
class BlockBox : public fnd::Object {
public:
    explicit BlockBox(BlockTimer::Block block) : block(std::move(block)) {}
    std::string className() const override { return "BlockTimerBlock"; }
    const BlockTimer::Block block;
};

}  // namespace

fnd::TimerPtr BlockTimer::scheduledTimerWithTimeInterval(double interval, bool repeats, Block block) {
    fnd::Dictionary userInfo;
    userInfo.insert({"block", fnd::Value(std::make_shared<BlockBox>(std::move(block)))});
    return fnd::Timer::scheduled(interval, repeats, &BlockTimer::handleTimeout, fnd::Value(std::move(userInfo)));
}

void BlockTimer::handleTimeout(fnd::Timer& timer) {
    // This local reference keeps the block alive while it runs.
    const auto box = timer.userInfo()["block"].objectAs<BlockBox>();
    if (box && box->block) box->block(timer);
}

}  // namespace tq
