#pragma once
// The width class of a drawer of the navigation shell, as a fraction of the
// screen's long side (capped at the current screen width). Forms, their cells
// and the discussion screen carry it; configuration values name it by string.
namespace tq {

enum class TQKDrawerMode : unsigned { OneThird = 0, TwoThirds = 1, ThreeThirds = 2 };

}  // namespace tq
