#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CustomersScreen.h"
#include "UikitTestSupport.h"
#include "datamodel/StoreServices.h"
#include "foundation/Bundle.h"
#include "foundation/testing/ScopedManualClock.h"
#include "graphics/Image.h"
#include "statements/TQMQueryFilter.h"
#include "support/RecordedLog.h"
#include "ui/Renderer.h"
#include "ui/testing/Finger.h"
#include "uikit/TQKStyleManager.h"
#include "zelmore/sync/LoopbackFixture.h"

namespace {

// The demo dataset after a first sync from the loopback server, with the
// fixture style sheet and the demo screen's images in the main bundle.
class CustomersOverSyncTest : public synctest::DemoSyncFixture {
protected:
    void SetUp() override {
        DemoSyncFixture::SetUp();
        if (HasFatalFailure()) return;
        std::filesystem::create_directories(bundleDir.path());
        std::filesystem::copy_file(std::string(TQ_FIXTURES_DIR) + "/uikit/StyleManager.json",
                                   bundleDir / "StyleManager.json");
        ASSERT_EQ(demo::CustomersScreen::writeImages(bundleDir.path()), "");
        fnd::Bundle::setMain(fnd::Bundle::make(bundleDir.path(), {}));
        tq::TQKStyleManager::resetForTesting();
    }
    void TearDown() override {
        screen.reset();
        fnd::Bundle::resetForTesting();
        tq::TQKStyleManager::resetForTesting();
        DemoSyncFixture::TearDown();
    }

    // The server's customers, read once by a test that changes none of
    // them: each read of the server's items takes most of a second under
    // the sanitizers.
    const std::vector<fnd::Value>& serverCustomers() {
        if (!serverCustomers_) serverCustomers_ = server->items("Acme", "Customer");
        return *serverCustomers_;
    }
    std::size_t serverCustomersIn(const std::string& city) {
        std::size_t n = 0;
        for (const auto& item : serverCustomers()) n += item["data"]["city"].stringValue() == city;
        return n;
    }

    // The screen renders to a picture of the window's size: a header in the
    // standard blue, the highlighted tab's underline drawn.
    void checkPicture();

    tqtest::TempDir bundleDir{"customers"};
    std::shared_ptr<demo::CustomersScreen> screen;

private:
    std::optional<std::vector<fnd::Value>> serverCustomers_;
};

}  // namespace

TEST_F(CustomersOverSyncTest, SearchesAndRendersTheSyncedCustomers) {
    uikittest::ScopedScreens screens;
    {
        SCOPED_TRACE("the picture");
        ASSERT_NO_FATAL_FAILURE(checkPicture());
    }
    screen = demo::CustomersScreen::make(store);
    ASSERT_EQ(screen->rowCount(), serverCustomers().size());
    auto& bar = *screen->searchBar();
    ASSERT_TRUE(bar.becomeFirstResponder());
    ui::testing::Finger finger(*screen->window());
    finger.typeText(bar.searchField(), "Lakes");
    EXPECT_EQ(screen->rowCount(), serverCustomers().size()) << "typing alone does not search";
    finger.pressReturn(bar.searchField());
    const std::size_t lakeside = serverCustomersIn("Lakeside");
    ASSERT_GT(lakeside, 0u);
    EXPECT_EQ(screen->rowCount(), lakeside);
    ASSERT_EQ(screen->sections().size(), 1u);
    EXPECT_EQ(screen->sections()[0].city, "Lakeside");
    EXPECT_EQ(screen->table()->numberOfRows(0), static_cast<int>(lakeside));

    tqtest::RecordedLog log;
    bar.setText("O'B");
    screen->searchController()->searchButtonClicked(bar);
    EXPECT_EQ(screen->rowCount(), 0u);
    EXPECT_EQ(log.countContaining("rror"), 0u) << ::testing::PrintToString(log.lines());

    bar.setText("Visit");
    const auto visits = bar.searchQueryFilterForItemType("Visit");
    ASSERT_EQ(visits->queryFilterClauses().size(), 1u);
    EXPECT_EQ(visits->queryFilterClauses()[0]->filterArray().size(), 1u);
    EXPECT_EQ(visits->queryFilterClauses()[0]->filterArray()[0]->field(), "subject");
    EXPECT_EQ(visits->queryFilterClauses()[0]->table(), "t");
    EXPECT_TRUE(bar.searchQueryFilterForItemType("NoSuchType")->isEmpty());
}

// One test with the search above: each first sync of the demo data costs
// seconds under the sanitizers.
void CustomersOverSyncTest::checkPicture() {
    screen = demo::CustomersScreen::make(store);
    const auto image = ui::Renderer::imageOf(*screen->window(), 1.0);
    ASSERT_EQ(image.pixelWidth(), static_cast<int>(demo::CustomersScreen::kWidth));
    ASSERT_EQ(image.pixelHeight(), static_cast<int>(demo::CustomersScreen::kHeight));

    // The first section header sits at the table's top.
    const auto& table = *screen->table();
    const fnd::Rect header = table.convertRectTo(table.rectForHeader(0), screen->window().get());
    const auto blue = tq::TQKStyleManager::colorForKey("TQKStandardColorBlue");
    ASSERT_TRUE(blue);
    const gfx::Color sampled = image.pixelAt(int(header.maxX()) - 5, int(header.midY()));
    EXPECT_NEAR(sampled.red(), blue->red(), 0.01);
    EXPECT_NEAR(sampled.green(), blue->green(), 0.01);
    EXPECT_NEAR(sampled.blue(), blue->blue(), 0.01);

    const auto underline = screen->buttonBar()->underlineView();
    ASSERT_TRUE(underline);
    const fnd::Rect line = underline->convertRectTo(underline->bounds(), screen->window().get());
    const gfx::Color drawn = image.pixelAt(int(line.midX()), int(line.origin.y) + 1);
    const gfx::Color barColour = image.pixelAt(int(line.maxX()) + 20, int(line.origin.y) + 1);
    EXPECT_GT(drawn.alpha(), 0.9);
    EXPECT_GT(std::abs(drawn.red() - barColour.red()) + std::abs(drawn.green() - barColour.green()), 0.3);

    // The first crumb's text and its arrow are apart: scanning the crumb's
    // middle row from its end leftwards, the arrow's ink, then a clear gap
    // of some points, then the text's ink.
    const auto& trail = *screen->breadcrumbs();
    ASSERT_FALSE(trail.buttonRanges().empty());
    const fnd::Rect crumb = trail.convertRectTo(
        fnd::Rect(double(trail.buttonRanges()[0].location), 0, double(trail.buttonRanges()[0].length),
                  trail.bounds().height()),
        screen->window().get());
    const gfx::Color paper = image.pixelAt(int(crumb.minX()) + 2, int(crumb.minY()) + 2);
    auto inked = [&](int x) {
        for (int y = int(crumb.midY()) - 4; y <= int(crumb.midY()) + 4; ++y) {
            const gfx::Color c = image.pixelAt(x, y);
            if (std::abs(c.red() - paper.red()) + std::abs(c.green() - paper.green()) +
                    std::abs(c.blue() - paper.blue()) > 0.3)
                return true;
        }
        return false;
    };
    int x = int(crumb.maxX()) - 1;
    while (x > crumb.minX() && !inked(x)) --x;  // trailing room of the arrow image
    while (x > crumb.minX() && inked(x)) --x;   // the arrow
    const int gapEnd = x;
    while (x > crumb.minX() && !inked(x)) --x;  // the gap, up to the text
    EXPECT_GT(x, crumb.minX()) << "the text was found";
    EXPECT_GE(gapEnd - x, 4) << "points between the text and its arrow";

    tqtest::TempDir out{"customers-out"};
    std::string error;
    const std::string path = demo::renderCustomersScreen(store, bundleDir.path(), out.path(), &error);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
}
