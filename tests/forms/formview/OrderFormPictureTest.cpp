// The demo's order form in edit mode, over the demo dataset with the demo's
// style sheet: the multi-line text view and the block section's top toolbar
// show the colours the sheet gives them.
#include <gtest/gtest.h>

#include <filesystem>

#include "FormScreen.h"
#include "forms/FormsFixture.h"
#include "datamodel/StoreServices.h"
#include "forms/cells/TQKBlockFieldValueCollectionViewCell.h"
#include "forms/cells/TQKMultiLineTextCollectionViewCell.h"
#include "forms/formview/TQKFormViewController.h"
#include "graphics/Image.h"
#include "ui/Renderer.h"
#include "ui/controllers/Toolbar.h"

namespace formstest {
namespace {

class OrderFormPictureTest : public synctest::DemoSyncFixture {
  protected:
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
};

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
    screen->controller()->cancelButtonPressed(nullptr);
}

}  // namespace
}  // namespace formstest
