#pragma once
// Puts the filter screens' views into the seams of the lower subsystems at
// start-up: the pickers' banner maker gets the filter banner. Idempotent.
namespace tq {

class TQKFilterScreens {
  public:
    static void install();
};

}  // namespace tq
