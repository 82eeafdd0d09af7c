/*
 * Checks when a bordered table cell draws its border and which colour a blue section header takes.
 * Both views apply their look during layout, so the tests set the properties, force a layout pass
 * and then inspect the result.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "UikitTestSupport.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/TableView.h"
#include "uikit/TQKBlueSectionHeaderView.h"
#include "uikit/TQKBorderedCell.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewTQKExtensions.h"

namespace {

// Counts sublayers by the name the border code gives its own layer, so other layers in the view
// don't disturb the result.
std::size_t borderLayersOf(const ui::View& view) {
    std::size_t n = 0;
    for (const auto& layer : view.layer().sublayers())
        n += layer->name() == tq::ViewTQKExtensions::kBorderLayerName ? 1 : 0;
    return n;
}

}  // namespace

TEST(BorderedCellTest, DrawsItsBorderOnlyWithColourWidthAndSides) {
    struct BorderCase {
        const char* name;
        std::optional<gfx::Color> color;
        float width;
        unsigned sides;
        bool drawn;
    };
    // Each of the first three rows takes away one condition and keeps the other two, which shows
    // that a missing colour, a zero width or no sides is enough to stop the border.
    const gfx::Color red = gfx::Color::rgba(1, 0, 0);
    for (const auto& c : {BorderCase{"width 0", red, 0, 2, false}, BorderCase{"no sides", red, 1, 0, false},
                          BorderCase{"no colour", std::nullopt, 1, 2, false}, BorderCase{"all set", red, 1, 2, true}}) {
        SCOPED_TRACE(c.name);
        auto cell = std::make_shared<tq::TQKBorderedCell>(ui::TableViewCellStyle::Default, "cell");
        cell->setFrame(fnd::Rect(0, 0, 320, 44));
        cell->setBorderColor(c.color);
        cell->setBorderWidth(c.width);
        cell->setBorderSides(c.sides);
        cell->layoutIfNeeded();
        // The border layer goes on the content view, not on the cell itself.
        EXPECT_EQ(borderLayersOf(cell->contentView()), c.drawn ? 1u : 0u);
    }
}

TEST(BorderedCellTest, BlueHeaderTakesTheStandardColours) {
    // The style bundle must be in place before the header looks up its standard colour.
    uikittest::ScopedStyleBundle bundle;
    auto header = std::make_shared<tq::TQKBlueSectionHeaderView>(fnd::Rect(0, 0, 320, 28));
    auto label = std::make_shared<ui::Label>(fnd::Rect(10, 0, 300, 28));
    header->addSubview(label);
    header->setTitleLabel(label);
    header->layoutIfNeeded();
    EXPECT_EQ(header->backgroundColor(), tq::TQKStyleManager::standardColorForKey(8));
    // Stops here if no background was set, as the next line dereferences it.
    ASSERT_TRUE(header->backgroundColor());
    EXPECT_EQ(*header->backgroundColor(), gfx::Color::rgba(0, 0, 1));
}
