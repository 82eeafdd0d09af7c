// The breadcrumb bar's fitting and placing with a fixed text measurer, and
// the create and share buttons.
#include <gtest/gtest.h>

#include "graphics/FixedMeasurer.h"
#include "navigation/TQKBreadCrumbView.h"
#include "navigation/TQKSystemItemButton.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Window.h"
#include "ui/controllers/Toolbar.h"
#include "ui/testing/Finger.h"

using tq::TQKBreadCrumbView;

namespace {

// Source and delegate in one object: tests edit labels between reloads, and taps keeps the index
// and label of each press in order.
class CrumbSource : public tq::BreadCrumbViewDataSource, public tq::BreadCrumbViewDelegate {
  public:
    long numberOfLabels(TQKBreadCrumbView&) override { return static_cast<long>(labels.size()); }
    std::string labelForIndex(TQKBreadCrumbView&, long index) override { return labels[static_cast<std::size_t>(index)]; }
    void breadCrumbViewButtonPressed(TQKBreadCrumbView&, long index, const std::string& label, ui::Button&) override {
        taps.emplace_back(index, label);
    }
    std::vector<std::string> labels;
    std::vector<std::pair<long, std::string>> taps;
};

class BreadCrumbTest : public ::testing::Test {
  protected:
    // The shared measurer outlives a single test, so the former one is kept here and put back in
    // TearDown; otherwise later tests would measure with the fixed one.
    void SetUp() override {
        previous = gfx::TextMeasurer::shared();
        gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
    }
    void TearDown() override { gfx::TextMeasurer::setShared(previous); }
    // Does not call reloadData itself; the caller does so once the labels are set.
    std::shared_ptr<TQKBreadCrumbView> bar(double width) {
        auto made = std::make_shared<TQKBreadCrumbView>(fnd::Rect(0, 0, width, 44));
        made->setDatasource(source);
        made->setDelegate(source);
        return made;
    }
    // A button's tag is its label's index in the source, so the result shows which crumbs survived
    // the fitting.
    std::vector<long> tags(const TQKBreadCrumbView& view) {
        std::vector<long> out;
        for (const auto& b : view.breadCrumbButtons()) out.push_back(b->tag());
        return out;
    }
    std::shared_ptr<gfx::TextMeasurer> previous;
    std::shared_ptr<CrumbSource> source = std::make_shared<CrumbSource>();
};

TEST_F(BreadCrumbTest, TheTrailingCrumbsThatFitWithTheirAllowancesAreShown) {
    source->labels = {"aaaaaaaaaa", "bbbbbb", "cccccccc", "dd"};
    // One probe button measures the titles in turn, so the limit below follows the button's own
    // sizing instead of hard-coded widths.
    ui::Button probe(ui::ButtonType::Custom);
    probe.setTitle(std::string("bbbbbb"));
    const double b = probe.sizeThatFits({}).width;
    probe.setTitle(std::string("cccccccc"));
    const double c = probe.sizeThatFits({}).width;
    probe.setTitle(std::string("dd"));
    const double d = probe.sizeThatFits({}).width;
    // The narrowest bar that still shows the last three crumbs. One point less and the leading one
    // of them goes: tags 1, 2, 3 become 2, 3. The first label is left out at both widths.
    const double fitsThree = b + c + d + 30;

    auto exact = bar(fitsThree);
    exact->reloadData();
    EXPECT_EQ(tags(*exact), (std::vector<long>{1, 2, 3}));
    auto narrower = bar(fitsThree - 1);
    narrower->reloadData();
    EXPECT_EQ(tags(*narrower), (std::vector<long>{2, 3}));

    // Crumb, 10, separator, 10, crumb: flush left, full height, separators centred.
    const auto& buttons = exact->breadCrumbButtons();
    const auto& separators = exact->breadCrumbSeparators();
    ASSERT_EQ(separators.size(), 2u);
    EXPECT_EQ(buttons[0]->frame().origin.x, 0);
    EXPECT_EQ(buttons[0]->frame().size.height, 44);
    EXPECT_EQ(separators[0]->frame().origin.x, buttons[0]->frame().maxX() + 10);
    EXPECT_EQ(buttons[1]->frame().origin.x, separators[0]->frame().maxX() + 10);
    EXPECT_EQ(separators[0]->frame().midY(), 22);

    // Reloading replaces the views rather than adding to them: after three loads there are still 3
    // buttons and 2 separators, 5 subviews.
    exact->reloadData();
    exact->reloadData();
    EXPECT_EQ(exact->breadCrumbButtons().size(), 3u);
    EXPECT_EQ(exact->subviews().size(), 5u);

    ui::Window window(fnd::Rect(0, 0, 400, 44));
    window.addSubview(exact);
    // The first visible button carries the second label, so the delegate must get the index in the
    // source, 1, and not the position on screen, 0.
    ui::testing::Finger(window).tap(*buttons[0]);
    EXPECT_EQ(source->taps, (std::vector<std::pair<long, std::string>>{{1, "bbbbbb"}}));
}

TEST_F(BreadCrumbTest, NothingFitsNoSourceAndNoCrumbsLeaveTheBarEmpty) {
    source->labels = {"a very long crumb label"};
    auto tooNarrow = bar(60);
    tooNarrow->reloadData();
    EXPECT_TRUE(tooNarrow->breadCrumbButtons().empty());
    EXPECT_TRUE(tooNarrow->breadCrumbSeparators().empty());

    source->labels.clear();
    auto none = bar(300);
    none->reloadData();
    EXPECT_TRUE(none->subviews().empty());

    auto orphan = std::make_shared<TQKBreadCrumbView>(fnd::Rect(0, 0, 300, 44));
    orphan->layoutIfNeeded();
    // With no data source set, a layout pass leaves the initial layout still marked as not done.
    EXPECT_FALSE(orphan->hasDoneInitialLayout());
}

TEST(SystemItemButtonTest, TheSymbolIsCentredTintedAndATapFiresTheButtonOnce) {
    const std::vector<std::pair<std::shared_ptr<tq::TQKSystemItemButton>, ui::SystemItem>> cases = {
        {std::make_shared<tq::TQKCreateButton>(fnd::Rect(20, 20, 120, 44)), ui::SystemItem::Add},
        {std::make_shared<tq::TQKShareButton>(fnd::Rect(20, 20, 120, 44)), ui::SystemItem::Action},
    };
    for (const auto& [button, item] : cases) {
        ui::Window window(fnd::Rect(0, 0, 320, 200));
        window.addSubview(button);
        window.layoutIfNeeded();
        int fired = 0;
        button->addHandler(ui::ControlEventTouchUpInside, [&fired](ui::Control&) { ++fired; });
        const auto& items = button->toolbar()->items();
        // The symbol sits between two flexible spaces, which share the spare width equally and so
        // centre it.
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0]->systemItem(), ui::SystemItem::FlexibleSpace);
        EXPECT_EQ(items[1]->systemItem(), item);
        EXPECT_EQ(items[2]->systemItem(), ui::SystemItem::FlexibleSpace);
        EXPECT_EQ(items[1]->tintColor(), gfx::Color::rgba(0, 122.0 / 255, 1));
        EXPECT_EQ(button->title(), std::nullopt);
        // The toolbar covers the whole button, so it must not take touches itself, or the tap
        // below would not reach the button.
        EXPECT_FALSE(button->toolbar()->isUserInteractionEnabled());
        EXPECT_EQ(button->toolbar()->frame(), fnd::Rect(0, 0, 120, 44));
        // The button's centre in window points: 20 + 120 / 2 = 80 and 20 + 44 / 2 = 42.
        ui::testing::Finger(window).tap(fnd::Point{80, 42});
        EXPECT_EQ(fired, 1);
    }
}

}  // namespace
