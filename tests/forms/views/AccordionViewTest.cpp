// The accordion's layout pass over plain content views: bars, heights,
// arrows and taps.
#include <gtest/gtest.h>

#include "FormScreen.h"
#include "forms/accordion/TQKAccordionView.h"
#include "foundation/Bundle.h"
#include "support/TempDir.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace {

using tq::TQKAccordionSectionConfig;

// One object is both data source and delegate. The sections are shared with the tests, which
// change a record through their own pointer and run another layout pass to see the effect.
class RecordingAccordionSource : public tq::TQKAccordionViewDataSource, public tq::TQKAccordionViewDelegate {
  public:
    std::int64_t numberOfSections() override { return static_cast<std::int64_t>(sections.size()); }
    std::shared_ptr<TQKAccordionSectionConfig> configForSection(std::int64_t index) override {
        // An index outside the list throws, so a layout pass that asks for more sections than
        // numberOfSections gave fails the test.
        return sections.at(static_cast<std::size_t>(index));
    }
    void didPressTitle(std::int64_t index) override { taps.push_back(index); }
    std::vector<std::shared_ptr<TQKAccordionSectionConfig>> sections;
    std::vector<std::int64_t> taps;
};

class AccordionViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The arrows load once per process from the main bundle.
        ASSERT_EQ(demo::FormScreen::writeArrowImages(bundleDir.path()), "");
        // The bundle has to be the main one before anything asks for an arrow, because the images
        // are loaded only once.
        fnd::Bundle::setMain(fnd::Bundle::make(bundleDir.path(), {}));
        accordion = std::make_shared<tq::TQKAccordionView>(source);
        accordion->setAccordionDelegate(source);
        accordion->setFrame({0, 0, 320, 480});
    }
    // The main bundle is reset while bundleDir still exists, since members are destroyed only
    // after TearDown.
    void TearDown() override { fnd::Bundle::resetForTesting(); }
    // The width of 10 is a throwaway value that the layout pass replaces with the accordion's
    // width. The height is the part that counts.
    std::shared_ptr<ui::View> content(double height) { return std::make_shared<ui::View>(fnd::Rect{0, 0, 10, height}); }
    // The returned record is the one the source holds, so a test can flip its expanded flag later
    // without touching the list.
    std::shared_ptr<TQKAccordionSectionConfig> add(tq::TQKAccordionSectionType type, double height, bool expanded,
                                                    const std::string& title = "T") {
        auto section = std::make_shared<TQKAccordionSectionConfig>(type, title, content(height), expanded);
        source->sections.push_back(section);
        return section;
    }

    tqtest::TempDir bundleDir{"accordion"};
    std::shared_ptr<RecordingAccordionSource> source = std::make_shared<RecordingAccordionSource>();
    std::shared_ptr<tq::TQKAccordionView> accordion;
};

// The first pass adds up to 44 for the first bar, 0 for its collapsed content, 200 for the fixed
// view, 44 for the last bar and 50 for its content, which makes 338.
TEST_F(AccordionViewTest, StacksBarsAndContentAndFlippingASectionMovesWhatFollows) {
    auto first = add(tq::TQKAccordionSectionTypeCollapsable, 100, false);
    auto fixed = add(tq::TQKAccordionSectionTypeFixed, 200, true);
    auto last = add(tq::TQKAccordionSectionTypeCollapsable, 50, true);
    accordion->layoutSubviews();
    // This is a reference to the view's own map, so the checks after later passes see the current
    // bars without fetching it again.
    const auto& bars = accordion->titleViewsByIndex();
    ASSERT_EQ(bars.count(1), 0u) << "a fixed section has no bar";
    EXPECT_EQ(bars.at(0)->frame(), (fnd::Rect{0, 0, 320, 44}));
    EXPECT_EQ(bars.at(2)->frame(), (fnd::Rect{0, 244, 320, 44}));
    // Collapsed content is placed right below its bar with height 0, so the fixed view starts at
    // the same y of 44.
    EXPECT_EQ(first->view->frame(), (fnd::Rect{0, 44, 320, 0}));
    EXPECT_EQ(fixed->view->frame(), (fnd::Rect{0, 44, 320, 200}));
    EXPECT_EQ(last->view->frame(), (fnd::Rect{0, 288, 320, 50}));
    EXPECT_EQ(accordion->contentSize().height, 338);
    // The line is inset by 20 on both sides: 320 - 2 * 20 = 280.
    EXPECT_EQ(bars.at(0)->bottomBorderView()->frame(), (fnd::Rect{20, 0, 280, 1})) << "the line is at the bar's top";

    // Opening the first section moves everything below it by its height.
    first->view->setFrame({0, 0, 320, 100});
    first->expanded = true;
    accordion->layoutSubviews();
    // The last bar moves from 244 to 344, its content from 288 to 388, and the total from 338 to
    // 438: each by the 100 points of the opened section.
    EXPECT_EQ(bars.at(2)->frame().minY(), 344);
    EXPECT_EQ(last->view->frame().minY(), 388);
    EXPECT_EQ(accordion->contentSize().height, 438);

    // A view someone else added goes; fewer sections park the spare bars.
    accordion->addSubview(std::make_shared<ui::View>(fnd::Rect{0, 0, 5, 5}));
    source->sections.resize(1);
    accordion->layoutSubviews();
    // What remains is the bar and the content of the only section left; the foreign view and the
    // views of the dropped sections are gone.
    EXPECT_EQ(accordion->subviews().size(), 2u);
    EXPECT_EQ(bars.at(2)->superview(), nullptr);
    // A spare bar stays in the map under its old index, without a superview and moved to y 480,
    // which is the accordion's own height.
    EXPECT_EQ(bars.at(2)->frame().origin, (fnd::Point{0, 480}));
}

TEST_F(AccordionViewTest, ArrowsFollowTheKindAndTheExpandedFlag) {
    auto collapsable = add(tq::TQKAccordionSectionTypeCollapsable, 10, true);
    auto navigation = add(tq::TQKAccordionSectionTypeNavigation, 10, false);
    // 7 is none of the named kinds. Such a section still gets a bar, and while it is not expanded
    // it shows the down arrow.
    auto other = add(7, 10, false);
    accordion->layoutSubviews();
    ASSERT_TRUE(tq::TQKAccordionView::upArrowImage());
    ASSERT_TRUE(tq::TQKAccordionView::downArrowImage());
    ASSERT_TRUE(tq::TQKAccordionView::rightArrowImage());
    const auto& bars = accordion->titleViewsByIndex();
    struct Case {
        std::int64_t index;
        const std::optional<gfx::Image>& arrow;
    };
    // Images are compared by their encoded bytes. Both must be present, so two missing images do
    // not pass as equal.
    auto same = [](const std::optional<gfx::Image>& a, const std::optional<gfx::Image>& b) {
        return a && b && a->encodePng() == b->encodePng();
    };
    EXPECT_TRUE(same(bars.at(0)->accessoryImageView()->image(), tq::TQKAccordionView::upArrowImage()));
    EXPECT_TRUE(same(bars.at(1)->accessoryImageView()->image(), tq::TQKAccordionView::rightArrowImage()));
    EXPECT_TRUE(same(bars.at(2)->accessoryImageView()->image(), tq::TQKAccordionView::downArrowImage()));
    // Both flags are flipped before the second pass. The collapsable arrow turns from up to down,
    // while the navigation arrow points right either way.
    collapsable->expanded = false;
    navigation->expanded = true;
    accordion->layoutSubviews();
    EXPECT_TRUE(same(bars.at(0)->accessoryImageView()->image(), tq::TQKAccordionView::downArrowImage()));
    EXPECT_TRUE(same(bars.at(1)->accessoryImageView()->image(), tq::TQKAccordionView::rightArrowImage()));
    // The label leaves room for the arrow.
    const double arrowWidth = tq::TQKAccordionView::upArrowImage()->size().width;
    // The label starts at 25, and its width is what remains of 320 after 30, the arrow's width and
    // that same 25 are taken off.
    EXPECT_EQ(bars.at(0)->titleLabel()->frame(), (fnd::Rect{25, 0, 320 - 30 - arrowWidth - 25, 44}));

    // A tap reports the bar's index of the last pass.
    bars.at(1)->titlePressed();
    // The navigation section now sits at index 0 in the source, but no layout pass has run since,
    // so its bar still reports 1.
    source->sections.erase(source->sections.begin());
    bars.at(1)->titlePressed();
    EXPECT_EQ(source->taps, (std::vector<std::int64_t>{1, 1}));
    (void)other;
}

TEST_F(AccordionViewTest, SectionRecordsFromDictionaries) {
    struct Case {
        fnd::Dictionary dict;
        tq::TQKAccordionSectionType type;
        bool expanded;
    };
    // The kind is matched with its exact case, so "collapsableview" falls back to 2, as a missing
    // or non-string kind does. For the flag, true and the number 1 count as expanded, but the
    // string "YES" does not.
    const std::vector<Case> cases = {
        {{{"type", fnd::Value("CollapsableView")}, {"expanded", fnd::Value(true)}}, 0, true},
        {{{"type", fnd::Value("collapsableview")}}, 2, false},
        {{{"type", fnd::Value("FixedView")}, {"expanded", fnd::Value("YES")}}, 1, false},
        {{{"expanded", fnd::Value(1)}}, 2, true},
        // Keys of the wrong type count as absent.
        {{{"type", fnd::Value(0)}, {"expanded", fnd::Value::null()}, {"title", fnd::Value(7)}, {"font", fnd::Value(3)}},
         2, false},
        {{{"type", fnd::Value(fnd::Dictionary{{"type", fnd::Value("FixedView")}})},
          {"expanded", fnd::Value(fnd::Array{fnd::Value(true)})},
          {"title", fnd::Value(fnd::Array{fnd::Value("x")})},
          {"font", fnd::Value(fnd::Dictionary{})}},
         2, false},
    };
    for (const auto& c : cases) {
        TQKAccordionSectionConfig record(c.dict);
        EXPECT_EQ(record.type, c.type);
        EXPECT_EQ(record.expanded, c.expanded);
        // A title is expected only where the dictionary holds a string. The number 7 and the array
        // must leave it empty instead of being turned into text.
        EXPECT_EQ(record.title, c.dict.count("title") && c.dict.at("title").isString()
                                    ? std::optional<std::string>(c.dict.at("title").stringValue())
                                    : std::nullopt);
    }
    // This is 1,048,576 characters. The title must come through uncut, and a font name that does
    // not exist must not stop the record from being built.
    const std::string megabyte(1 << 20, 'T');
    EXPECT_EQ(TQKAccordionSectionConfig(fnd::Dictionary{{"title", fnd::Value(megabyte)}, {"font", fnd::Value("NoSuchFont")}})
                  .title,
              megabyte);
    TQKAccordionSectionConfig titled(fnd::Dictionary{{"title", fnd::Value("Lines")}});
    EXPECT_EQ(titled.debugDescription(), "Title: Lines Type: 2");
    // A record built without a dictionary has kind 0, not the fallback 2. Its missing title prints
    // as nothing, which leaves two spaces in the text.
    EXPECT_EQ(TQKAccordionSectionConfig().debugDescription(), "Title:  Type: 0");
}

}  // namespace
