#pragma once
// Layer animations on the current clock, and transactions that group them.
//
// A basic animation moves a layer's "position" from one point to another
// over a duration; it is kept on the layer under its key until the clock has
// passed its end. A transaction's completion runs on the main queue once the
// animations added while it was open have ended, or is queued at once when
// none were added (an empty table update wrapped in a transaction completes
// straight after).
#include <functional>
#include <string>

#include "foundation/Geometry.h"

namespace ui {

class Layer;

struct LayerAnimation {
    std::string keyPath = "position";
    fnd::Point from;
    fnd::Point to;
    double duration = 0.25;
};

class Transaction {
  public:
    static void begin();
    static void setCompletion(std::function<void()> completion);
    static void commit();
    // Used by Layer::addAnimation: the open transaction waits this long.
    static void noteAnimation(double duration);
};

// Adds the animation to the layer under the key (replacing one with that
// key) and removes it once the clock passes its end.
void addAnimation(Layer& layer, const LayerAnimation& animation, const std::string& key);

}  // namespace ui
