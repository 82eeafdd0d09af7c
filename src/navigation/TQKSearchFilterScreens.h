#pragma once
// Seam to the filter screens, which sit above the shell: they install a maker
// of the drawer's filter screen at start-up. With none installed the search
// button stops after its checks (with a verbose log line).
#include <memory>
#include <string>

#include "foundation/Value.h"

namespace ui {
class ViewController;
}

namespace tq {

class TQKSearchFilterScreens {
  public:
    virtual ~TQKSearchFilterScreens() = default;
    // A filter screen for a "cellDef" dictionary and the screen identifier
    // that keys its saved searches, state and stored search text. The
    // controller adopts TQKSearchFilterScreen.
    virtual std::shared_ptr<ui::ViewController> makeSearchFilterScreen(const fnd::Dictionary& cellDef,
                                                                       const std::string& identifier) = 0;

    static std::shared_ptr<TQKSearchFilterScreens> shared();
    // None removes the installed maker.
    static void setShared(std::shared_ptr<TQKSearchFilterScreens> screens);
};

}  // namespace tq
