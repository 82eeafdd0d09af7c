#pragma once
// Puts the filter screens' views into the seams of the lower subsystems at
// start-up: the pickers get the filter banner and the popover filter screen
// TQKFilterViewController, the navigation shell's search drawer gets
// TQKSearchFilterViewController. Idempotent.
namespace tq {

class TQKFilterScreens {
  public:
    static void install();
};

}  // namespace tq
