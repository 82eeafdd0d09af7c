#pragma once
// Puts the filter screens' views into the seams of the lower subsystems at
// start-up: the pickers' banner maker gets the filter banner, the navigation
// shell's search drawer gets TQKSearchFilterViewController. Idempotent.
namespace tq {

class TQKFilterScreens {
  public:
    static void install();
};

}  // namespace tq
