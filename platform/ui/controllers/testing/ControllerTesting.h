#pragma once
// Test hooks for controllers: the presentations asked for, the chain of
// presented controllers, memory warnings. The library never includes this.
#include <vector>

#include "ui/controllers/PresentationLog.h"

namespace ui {
class Window;
}

namespace ui::testing {

// Every presentation asked for since the last reset, refused ones included.
const std::vector<PresentationRecord>& presentations();
// The key window's root controller, then what it presented, and so on.
std::vector<ViewController*> presentedChain();
std::vector<ViewController*> presentedChain(const Window& window);
// Clears the presentation log and the windows' roots.
void resetControllersForTesting();

}  // namespace ui::testing
