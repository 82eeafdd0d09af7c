/*
 * Builds a fixed window by adding a label, a button, a gradient view and a table at set frames
 * from top to bottom. The table gets its cells from a small data source, which the returned struct
 * holds along with the views so that it lives as long as they do there.
 */
#include "ui/testing/SampleScreen.h"

#include <string>
#include <vector>

#include "ui/GradientLayer.h"

namespace ui::testing {
namespace {

class ThreeRows : public TableViewDataSource {
  public:
    int numberOfRows(TableView&, int) override { return 3; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& path) override {
        static const char* const kTitles[] = {"One", "Two", "Three"};
        auto cell = table.dequeue("row");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
        // Title and background are set on reused cells too, because a dequeued cell may still show
        // another row. Row 1 is grey; rows 0 and 2 are white.
        cell->textLabel().setText(kTitles[path.row() % 3]);
        cell->setBackgroundColor(path.row() % 2 ? gfx::Color::white(0.9) : gfx::Color::white(1));
        return cell;
    }
};

}  // namespace

SampleScreen SampleScreen::make() {
    SampleScreen s;
    s.window = std::make_shared<Window>(fnd::Rect(0, 0, 320, 480));
    s.window->setBackgroundColor(gfx::Color::white(1));

    s.label = std::make_shared<Label>(fnd::Rect(20, 20, 280, 30));
    s.label->setText("Sample screen");
    s.label->setTextColor(gfx::Color::white(0));
    s.label->setBackgroundColor(gfx::Color::rgba(1, 1, 0.8));
    s.window->addSubview(s.label);

    s.button = std::make_shared<Button>(ButtonType::System, fnd::Rect(20, 70, 120, 44));
    s.button->setTitle("Press");
    s.button->setBackgroundColor(gfx::Color::rgba(0.85, 0.9, 1));
    s.button->layer().setBorderColor(gfx::Color::rgba(0, 0, 1));
    s.button->layer().setBorderWidth(2);
    s.button->layer().setCornerRadius(10);
    s.window->addSubview(s.button);

    s.gradient = std::make_shared<View>(fnd::Rect(20, 130, 280, 60));
    auto band = std::make_shared<GradientLayer>();
    // The band is a sublayer of the view's layer, so it takes the view's bounds; the frame would
    // shift it by a further (20, 130).
    band->setFrame(s.gradient->bounds());
    band->setColors({gfx::Color::rgba(1, 0, 0), gfx::Color::rgba(0, 0, 1)});
    // Both points have y 0.5, so the colour changes only horizontally.
    band->setStartPoint({0, 0.5});
    band->setEndPoint({1, 0.5});
    s.gradient->layer().addSublayer(band);
    s.window->addSubview(s.gradient);

    // Starts at 210 and is 270 high, which ends exactly at the window's height of 480.
    s.table = std::make_shared<TableView>(fnd::Rect(0, 210, 320, 270));
    s.rows = std::make_shared<ThreeRows>();
    s.table->setDataSource(s.rows);
    s.window->addSubview(s.table);
    return s;
}

}  // namespace ui::testing
