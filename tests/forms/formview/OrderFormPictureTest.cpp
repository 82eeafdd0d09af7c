// The demo's order form over the demo dataset with the demo's style sheet:
// in view mode its arrows and baselines, in edit mode the colours the sheet
// gives the multi-line text view and the block section's toolbars.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>

#include "FormScreen.h"
#include "forms/FormsFixture.h"
#include "datamodel/StoreServices.h"
#include "forms/cells/TQKBlockFieldValueCollectionViewCell.h"
#include "forms/cells/TQKMultiLineTextCollectionViewCell.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "forms/fieldvalue/TQKFieldValueView.h"
#include "forms/formview/TQKFormViewController.h"
#include "graphics/Image.h"
#include "ui/ImageView.h"
#include "ui/Renderer.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/Toolbar.h"
#include "uikit/TQKInsetLabel.h"

namespace formstest {
namespace {

class OrderFormPictureTest : public synctest::DemoSyncFixture {
  protected:
    // The pictures show O1, its lines and its customer, which the dataset
    // holds by hand; of the generated customers, orders and visits a few
    // keep the dataset's shape (the pictures come out the same to the byte
    // as over all of them), and all of them cost seconds of seeding and
    // first sync per test under the sanitizers.
    std::optional<std::int64_t> generateCount() const override { return 10; }
    void SetUp() override {
        DemoSyncFixture::SetUp();
        if (HasFatalFailure()) return;
        tq::results::registerStoreMakers();
        std::filesystem::create_directories(bundleDir.path());
        std::filesystem::copy_file(std::string(TQ_FIXTURES_DIR) + "/../../apps/demo/StyleManager.json",
                                   bundleDir / "StyleManager.json");
        fnd::Bundle::setMain(fnd::Bundle::make(bundleDir.path(), {}));
        tq::TQKStyleManager::resetForTesting();
        ui::testing::resetControllersForTesting();
    }
    void TearDown() override {
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
        ui::testing::resetControllersForTesting();
        fnd::Bundle::resetForTesting();
        tq::TQKStyleManager::resetForTesting();
        DemoSyncFixture::TearDown();
    }
    tqtest::TempDir bundleDir{"order-form"};

    static bool near(const gfx::Color& a, const gfx::Color& b) {
        auto close = [](double x, double y) { return x - y < 0.02 && y - x < 0.02; };
        return close(a.red(), b.red()) && close(a.green(), b.green()) && close(a.blue(), b.blue());
    }
    static gfx::Color hex(int rgb) {
        return gfx::Color::rgba(((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, 1);
    }
    // Pixels of the rectangle (window points, the picture at scale 1) that
    // pass the test.
    static int count(const gfx::Image& image, const fnd::Rect& r, const std::function<bool(const gfx::Color&)>& test) {
        int found = 0;
        for (int y = std::max(0, static_cast<int>(r.minY())); y < static_cast<int>(r.maxY()); ++y)
            for (int x = std::max(0, static_cast<int>(r.minX())); x < static_cast<int>(r.maxX()); ++x)
                if (test(image.pixelAt(x, y))) ++found;
        return found;
    }
    // The lowest row of dark (text) pixels inside the rectangle, or -1.
    static int lowestInkRow(const gfx::Image& image, const fnd::Rect& r) {
        int lowest = -1;
        for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y)
            for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x)
                if (dark(image.pixelAt(x, y))) lowest = y;
        return lowest;
    }
    static bool dark(const gfx::Color& c) { return c.red() < 0.55 && c.green() < 0.55 && c.blue() < 0.55; }
};

TEST_F(OrderFormPictureTest, ViewModeArrowsStayInTheirBarsAndValuesSitOnTheLabelsBaseline) {
    ASSERT_EQ(demo::FormScreen::writeArrowImages(bundleDir.path()), "");
    auto screen = demo::FormScreen::make(store->itemOfType("DetailForm", "OrderForm"), store->itemOfType("Order", "O1"));
    ASSERT_TRUE(screen);
    const gfx::Image image = ui::Renderer::imageOf(*screen->window());
    auto* window = screen->window().get();

    // Each collapse arrow is drawn inside its 44-point title bar: ink in the
    // bar, none of its grey in the arrow's columns just below the bar.
    auto accordion = screen->controller()->accordionView();
    ASSERT_TRUE(accordion);
    int bars = 0;
    for (const auto& [index, bar] : accordion->titleViewsByIndex()) {
        if (bar->superview() != accordion.get()) continue;
        ++bars;
        const fnd::Rect arrow = bar->accessoryImageView()->convertRectTo(bar->accessoryImageView()->bounds(), window);
        const fnd::Rect inBar = bar->convertRectTo(bar->bounds(), window);
        EXPECT_GT(count(image, arrow.intersection(inBar), dark), 10) << index << ": the arrow shows in its bar";
        const fnd::Rect below{arrow.minX(), inBar.maxY(), arrow.width(), 16};
        EXPECT_EQ(count(image, below, dark), 0) << index << ": nothing of the arrow below the bar";
    }
    EXPECT_EQ(bars, 3);

    // A value's text sits on its label's baseline ("Order No" / "A-1" and
    // "Customer" / "C-1": no descenders, so the lowest ink is the baseline).
    std::shared_ptr<tq::TQKFieldValueView> fields;
    for (const auto& section : screen->controller()->sections())
        if (auto cell = std::dynamic_pointer_cast<tq::TQKFieldValueCollectionViewCell>(section->view)) {
            fields = cell->fieldValueView();
            break;
        }
    ASSERT_TRUE(fields);
    for (std::size_t i : {0u, 1u}) {
        auto label = fields->labelAtIndex(i);
        ASSERT_TRUE(label);
        ASSERT_TRUE(fields->valueViewsByIndex().count(i));
        auto value = fields->valueViewsByIndex().at(i);
        const int labelLine = lowestInkRow(image, label->convertRectTo(label->bounds(), window));
        const int valueLine = lowestInkRow(image, value->convertRectTo(value->bounds(), window));
        EXPECT_GT(labelLine, 0) << label->text();
        EXPECT_EQ(valueLine, labelLine) << label->text();
    }
}

TEST_F(OrderFormPictureTest, EditModeShowsTheSheetsColours) {
    tqtest::TempDir output{"form-picture"};
    std::string error;
    std::shared_ptr<demo::FormScreen> screen;
    const std::string path = demo::renderOrderFormEditing(store, bundleDir.path(), output.path(), &error, &screen);
    ASSERT_FALSE(path.empty()) << error;
    EXPECT_TRUE(std::filesystem::exists(path));
    ASSERT_TRUE(screen);

    std::shared_ptr<tq::TQKMultiLineTextCollectionViewCell> notes;
    std::shared_ptr<tq::TQKBlockFieldValueCollectionViewCell> lines;
    for (const auto& section : screen->controller()->sections()) {
        if (auto cell = std::dynamic_pointer_cast<tq::TQKMultiLineTextCollectionViewCell>(section->view)) notes = cell;
        if (auto cell = std::dynamic_pointer_cast<tq::TQKBlockFieldValueCollectionViewCell>(section->view)) lines = cell;
    }
    ASSERT_TRUE(notes);
    ASSERT_TRUE(lines);
    const gfx::Image image = ui::Renderer::imageOf(*screen->window());
    auto sample = [&](ui::View& view, double fromRight) {
        const fnd::Rect r = view.convertRectTo(view.bounds(), screen->window().get());
        return image.pixelAt(static_cast<int>(r.origin.x + r.size.width - fromRight),
                             static_cast<int>(r.origin.y + r.size.height / 2));
    };
    EXPECT_TRUE(near(sample(*notes->textView(), 20), hex(0x99CCFF))) << "standard colour 9";
    EXPECT_TRUE(near(sample(*lines->outlets().topToolbar, lines->outlets().topToolbar->bounds().width() / 2),
                     hex(0x2B5F8A)))
        << "defaultModalHeaderColor";

    // The form's own toolbar shows the edit mode's Cancel and Save: each
    // item's frame holds pixels of its title, in the items' tint.
    auto bar = screen->controller()->toolbar();
    ASSERT_TRUE(bar);
    ASSERT_GE(bar->items().size(), 3u);
    const gfx::Color barColour = *bar->backgroundColor();
    for (const auto& item : {bar->items().front(), bar->items().back()}) {
        EXPECT_GE(item->frame().width(), 44);
        const fnd::Rect r = bar->convertRectTo(item->frame(), screen->window().get());
        int inked = 0;
        for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); y += 1)
            for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); x += 1)
                if (!near(image.pixelAt(x, y), barColour)) ++inked;
        EXPECT_GT(inked, 20) << item->shownTitle() << " is drawn";
    }
    // The block section's add items read on its dark bars: white "+".
    const auto& outlets = lines->outlets();
    for (const auto& [toolbar, add] : {std::pair{outlets.topToolbar, outlets.topAdd}, {outlets.bottomToolbar, outlets.bottomAdd}}) {
        ASSERT_FALSE(toolbar->isHidden());
        const fnd::Rect r = toolbar->convertRectTo(add->frame(), screen->window().get());
        EXPECT_GT(count(image, r, [](const gfx::Color& c) { return near(c, gfx::Color::white(1)); }), 6)
            << "a white plus on the bar";
    }
    screen->controller()->cancelButtonPressed(nullptr);
}

}  // namespace
}  // namespace formstest
