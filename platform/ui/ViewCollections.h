#pragma once
// Taking down views and view controllers held in plain containers, and the
// width a text needs in a label.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Font.h"

namespace ui {

class View;
class ViewController;

// Every view leaves its superview; then the container is emptied (null
// entries included).
void removeViews(std::vector<std::shared_ptr<View>>& views);
void removeViews(std::map<std::string, std::shared_ptr<View>>& views);
// Every controller, in order, is told it will move to no parent, its view
// leaves its superview, and it leaves its parent (which tells it it moved to
// no parent); then the container is emptied.
void removeViewControllers(std::vector<std::shared_ptr<ViewController>>& controllers);
void removeViewControllers(std::map<std::string, std::shared_ptr<ViewController>>& controllers);

// The width of a label holding `text` after sizing itself to fit within the
// constrained width cut to a whole number (any number of lines). A width that
// is not finite or lies beyond the 64-bit range gives 0.
double labelWidth(const std::string& text, double constrainedWidth, const gfx::Font& font);

}  // namespace ui
