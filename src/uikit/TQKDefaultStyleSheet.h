#pragma once
// The style sheet the kit ships, used whole when the host's main bundle has
// no "StyleManager" resource (or one that is not a JSON object), so that a
// screen built from the installed package is readable as it is: the
// standard fonts and colours, the header colour of modal and full-screen
// screens (white header text sits on it), the header-bar and breadcrumb
// fonts, the font of data grids' text cells. A host sheet replaces it entirely; keys this sheet leaves out
// answer none and each view keeps its own fallback. Compiled in: nothing to
// install or find at run time. docs/REFERENCE.md lists every key with its
// default.
#include "foundation/Value.h"

namespace tq {

class TQKDefaultStyleSheet {
  public:
    // The sheet as JSON text (block comments allowed, as in a host's sheet).
    static const char* json();
    // The sheet parsed: a dictionary.
    static fnd::Value sheet();
};

}  // namespace tq
