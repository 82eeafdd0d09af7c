/*
 * Runs the item picker from end to end over a store filled by a sync from a loopback server, from
 * typed search to drawn pixels. Expected row counts come from the server's own items, so a
 * customer lost in the sync shows up as a wrong count in the list. The test goes through one
 * screen in order: the full list, a search sent with Return, the rendered picture of that search,
 * then the emptied search field. At the end it has the demo's render function repeat the search
 * and write a picture file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PickerScreen.h"
#include "controls/ItemPickerSources.h"
#include "controls/TQKItemSelectViewController.h"
#include "datamodel/StoreServices.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "ui/testing/Finger.h"
#include "zelmore/sync/LoopbackFixture.h"

namespace {

// The demo dataset after a first sync from the loopback server.
class PickerOverSyncTest : public synctest::DemoSyncFixture {
  protected:
    // A fatal failure in the base set-up only returns from that function, so it is checked here
    // before going on. The null takes away any shared sources set earlier, and the picker searches
    // the synced store itself.
    void SetUp() override {
        DemoSyncFixture::SetUp();
        if (HasFatalFailure()) return;
        tq::ItemPickerSources::setShared(nullptr);
    }
    // Blocks still queued run first, while the controllers and the synced store they may use still
    // exist.
    void TearDown() override {
        fnd::testing::drainMainQueue();
        ui::testing::resetControllersForTesting();
        DemoSyncFixture::TearDown();
    }
    // The server's customers, read once by a test that changes none of
    // them: each read of the server's items takes most of a second under
    // the sanitizers.
    const std::vector<fnd::Value>& serverCustomers() {
        if (!serverCustomers_) serverCustomers_ = server->items("Acme", "Customer");
        return *serverCustomers_;
    }
    // Each comparison adds 0 or 1, so the sum is the number of customers in that city.
    std::size_t serverCustomersIn(const std::string& city) {
        std::size_t n = 0;
        for (const auto& item : serverCustomers()) n += item["data"]["city"].stringValue() == city;
        return n;
    }
    // Adds up the differences of the three channels and leaves alpha out. Channels each 0.02 apart
    // give 0.06 and count as different; 0.01 apart gives 0.03 and counts as the same.
    static bool differs(const gfx::Color& a, const gfx::Color& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 0.05;
    }

  private:
    // Without a value until the first read, which keeps "not read yet" apart from "read, and no
    // customers".
    std::optional<std::vector<fnd::Value>> serverCustomers_;
};

TEST_F(PickerOverSyncTest, SearchesTheSyncedCustomersAndRendersTheBanner) {
    const std::size_t all = serverCustomers().size();
    ASSERT_EQ(all, 800u);
    auto screen = demo::ItemPickerScreen::make("");
    auto& picker = *screen.picker;
    // Checked without a wait: make has to return with the rows already loaded.
    EXPECT_EQ(screen.rowCount(), std::int64_t(all));
    EXPECT_TRUE(picker.filterView()->isHidden());

    // Name, city and number, each label one line below the one above.
    auto table = picker.tableView();
    auto* cell = table->cellForRow(fnd::IndexPath{0, 0});
    ASSERT_NE(cell, nullptr);
    auto* name = dynamic_cast<ui::Label*>(cell->contentView().viewWithTag(100));
    auto* city = dynamic_cast<ui::Label*>(cell->contentView().viewWithTag(101));
    auto* number = dynamic_cast<ui::Label*>(cell->contentView().viewWithTag(102));
    ASSERT_TRUE(name && city && number);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(name->text().rfind("Customer ", 0), 0u);
    EXPECT_FALSE(city->text().empty());
    EXPECT_EQ(number->text().rfind("C-", 0), 0u);
    EXPECT_DOUBLE_EQ(city->frame().origin.y, name->frame().origin.y + name->font().lineHeight());
    EXPECT_DOUBLE_EQ(number->frame().origin.y, city->frame().origin.y + city->font().lineHeight());

    auto bar = picker.searchBar();
    ASSERT_TRUE(bar->becomeFirstResponder());
    ui::testing::Finger finger(*screen.window);
    finger.typeText(bar->searchField(), "Lakeside");
    // Runs whatever typing may have queued, so a search wrongly started by it would show in the
    // count below.
    fnd::testing::drainMainQueue();
    EXPECT_EQ(screen.rowCount(), std::int64_t(all)) << "typing alone does not search";
    finger.pressReturn(bar->searchField());
    ASSERT_TRUE(screen.waitForRows());
    const std::size_t lakeside = serverCustomersIn("Lakeside");
    // With no match on the server, an empty list would pass the next check and prove nothing.
    ASSERT_GT(lakeside, 0u);
    EXPECT_EQ(screen.rowCount(), std::int64_t(lakeside));
    EXPECT_FALSE(picker.filterView()->isHidden());
    EXPECT_EQ(picker.filterView()->label()->text(), "Search: Lakeside");

    // The picture has the window's size; the banner and the first row's
    // name are drawn over the background.
    const auto image = ui::Renderer::imageOf(*screen.window, 1.0);
    ASSERT_EQ(image.pixelWidth(), int(demo::ItemPickerScreen::kWidth));
    ASSERT_EQ(image.pixelHeight(), int(demo::ItemPickerScreen::kHeight));
    const fnd::Rect tableRect = table->convertRectTo(table->bounds(), screen.window.get());
    // Reference colour for the checks below, taken three pixels inside the table's bottom right
    // corner.
    const gfx::Color background = image.pixelAt(int(tableRect.maxX()) - 3, int(tableRect.maxY()) - 3);
    const fnd::Rect banner = picker.filterView()->convertRectTo(picker.filterView()->bounds(), screen.window.get());
    EXPECT_TRUE(differs(image.pixelAt(int(banner.maxX()) - 5, int(banner.midY())), background));
    // Looked up again, because the search reloaded the table and the label found earlier may no
    // longer belong to row 0.
    auto* firstName = dynamic_cast<ui::Label*>(table->cellForRow(fnd::IndexPath{0, 0})->contentView().viewWithTag(100));
    ASSERT_TRUE(firstName);
    const fnd::Rect text = firstName->convertRectTo(firstName->bounds(), screen.window.get());
    bool inked = false;
    // Letters cover only some of the pixels, so a strip up to 80 wide is scanned until one pixel
    // differs.
    for (int x = int(text.origin.x); x < int(text.origin.x) + 80 && !inked; ++x)
        for (int y = int(text.origin.y); y < int(text.maxY()) && !inked; ++y)
            inked = differs(image.pixelAt(x, y), background);
    EXPECT_TRUE(inked) << "the first row's name is drawn";
    // Rows are parted by the table's separator line, drawn over the cells'
    // white and left of it the separator inset stays white.
    auto* firstRow = table->cellForRow(fnd::IndexPath{0, 0});
    const fnd::Rect row = firstRow->convertRectTo(firstRow->bounds(), screen.window.get());
    EXPECT_TRUE(differs(image.pixelAt(int(row.midX()), int(row.maxY() - 0.5)), background)) << "separator";
    EXPECT_FALSE(differs(image.pixelAt(int(row.midX()), int(row.maxY()) - 3), background));
    EXPECT_FALSE(differs(image.pixelAt(int(row.minX()) + 5, int(row.maxY() - 0.5)), background)) << "inset";

    // The field is emptied key by key and Return is not pressed, so the full list can only come
    // back if clearing starts a search itself.
    ASSERT_TRUE(bar->becomeFirstResponder());
    while (!bar->text().empty()) finger.pressBackspace(bar->searchField());
    ASSERT_TRUE(screen.waitForRows());
    EXPECT_EQ(screen.rowCount(), std::int64_t(all)) << "clearing searches at once";
    EXPECT_TRUE(picker.filterView()->isHidden());

    tqtest::TempDir out{"picker-out"};
    std::string error;
    const std::string line = demo::renderItemPicker(out.path(), "Lakeside", &error);
    EXPECT_EQ(error, "");
    EXPECT_NE(line.find("shows " + std::to_string(lakeside) + " rows"), std::string::npos) << line;
    EXPECT_TRUE(std::filesystem::is_regular_file(out / "item-picker.png")) << line;
}

}  // namespace
