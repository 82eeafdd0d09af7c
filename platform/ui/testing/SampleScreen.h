#pragma once
// A small screen for looking at the renderer's output: a label, a button with
// a rounded border, a gradient band and a table of three rows, in a 320 x 480
// window. The render-sample tool writes it to a PNG; tests sample its pixels.
#include <memory>

#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace ui::testing {

struct SampleScreen {
    std::shared_ptr<Window> window;
    std::shared_ptr<Label> label;      // (20, 20, 280, 30), pale yellow
    std::shared_ptr<Button> button;    // (20, 70, 120, 44), blue 2-point border, radius 10, pale blue
    std::shared_ptr<View> gradient;    // (20, 130, 280, 60), red on the left to blue on the right
    std::shared_ptr<TableView> table;  // (0, 210, 320, 270), rows "One", "Two", "Three"
    std::shared_ptr<TableViewDataSource> rows;

    static SampleScreen make();
};

}  // namespace ui::testing
