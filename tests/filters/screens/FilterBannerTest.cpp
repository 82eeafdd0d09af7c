/*
 * Checks how the filter banner turns a query filter into one line of styled text inside a
 * scroller. loadQueryFilter builds the text from an optional title, extra key and value pairs and
 * then the filters, each worded as label, sign and value; the result is read back through
 * textLabel and scrollView. The wording depends on the field's data type, the filter's friendly
 * value and, for item entries, a store lookup that the fixture answers from memory. A shared fixed
 * text measurer stands in for real font measuring.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/FilterScreenFactory.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "filters/TQKFilterBannerView.h"
#include "filters/TQKFilterScreens.h"
#include "foundation/testing/Pin.h"
#include "graphics/FixedMeasurer.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"

using tq::TQKFilterBannerView;
using tq::TQMFilter;

namespace {

// The data types steer the wording of values: a decimal 1500.5 shows as 1,500.5, a boolean 1 as
// Yes, and a dimension path as the dimension's name.
std::shared_ptr<tq::TQMItemSchema> bannerOrderSchema() {
    return tq::TQMItemSchema::initWithJSONString(
        R"({"type":"Order","fields":[{"name":"status","dataType":"string"},{"name":"total","dataType":"decimal"},
            {"name":"dueDate","dataType":"date"},{"name":"rush","dataType":"boolean"},
            {"name":"customerId","dataType":"string"},{"name":"region","dataType":"dimension"}]})");
}

std::shared_ptr<tq::TQMItemSchema> bannerCustomerSchema() {
    return tq::TQMItemSchema::initWithJSONString(
        R"({"type":"Customer","fields":[{"name":"customerId"},{"name":"name"}]})");
}

// Both texts are set even when empty, which stands for "not given"; the label then comes from the
// field name, so customerId reads Customer Id.
TQMFilter::Ptr bannerFilter(const std::string& field, fnd::Value value, unsigned comparison,
                            const std::string& friendly = "", const std::string& label = "") {
    auto filter = TQMFilter::filterWithField(field, std::move(value), comparison);
    filter->setFriendlyValue(friendly);
    filter->setDisplayLabel(label);
    return filter;
}

class FilterBannerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The measurer and the dimension cache are shared beyond the fixture, so TearDown resets
        // both. acme can use customers here because member initializers have run before SetUp.
        gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
        north = tq::TQMDimension::initManualDimensionWithPath(std::string("/Region[North]"), std::string("North"), 0);
        tq::TQMDimension::dimensionReceived(north);
        acme = std::make_shared<tq::TQMItem>(customers);
        acme->setValueForKey("customerId", fnd::Value("c1"));
        acme->setValueForKey("name", fnd::Value("Acme"));
    }
    void TearDown() override {
        tq::TQMDimension::evictAllForTesting();
        gfx::TextMeasurer::resetForTesting();
    }
    // Orders over an in-memory schema; the "customerId" entry is an "item"
    // entry worded by the customer's name.
    TQKFilterBannerView::Lookups lookups() {
        TQKFilterBannerView::Lookups result;
        // The callbacks capture the fixture, so a banner that holds them must not use them after
        // the test ends. Types other than Order and Customer have no schema.
        result.store.schemaForType = [this](const std::string& type) {
            return type == "Order" ? orders : type == "Customer" ? customers : nullptr;
        };
        result.store.firstItem = [this](const std::string& type, const tq::TQMQueryFilter::Ptr& queryFilter) {
            // A lookup leaves a trace such as "Customer customerId=c1", which lets a test check
            // what was asked and how often. Only the value c1 finds an item.
            lookedUp.push_back(type + " " + queryFilter->allFilters().front()->field() + "=" +
                               queryFilter->allFilters().front()->value().stringValue());
            return queryFilter->allFilters().front()->value().stringValue() == "c1" ? acme : nullptr;
        };
        result.cellDef = [](const std::string&) -> std::optional<fnd::Dictionary> {
            fnd::Dictionary entry{{"type", fnd::Value("item")}, {"field", fnd::Value("customerId")},
                                  {"itemType", fnd::Value("Customer")}, {"itemField", fnd::Value("customerId")},
                                  {"Summary", fnd::Value("Customer: \"name")}};
            fnd::Dictionary group{{"filters", fnd::Value(fnd::Array{fnd::Value(entry)})}};
            return fnd::Dictionary{{"filterGroups", fnd::Value(fnd::Array{fnd::Value(group)})}};
        };
        return result;
    }

    fnd::testing::LocalePin locale{"en_US"};
    fnd::testing::TimeZonePin zone{"America/New_York"};
    std::shared_ptr<tq::TQMItemSchema> orders = bannerOrderSchema();
    std::shared_ptr<tq::TQMItemSchema> customers = bannerCustomerSchema();
    std::shared_ptr<tq::TQMDimension> north;
    std::shared_ptr<tq::TQMItem> acme;
    std::vector<std::string> lookedUp;
};

TEST_F(FilterBannerTest, WordsEachFilterInRunsOfTwoFontsAndColours) {
    auto banner = std::make_shared<TQKFilterBannerView>(fnd::Rect(0, 0, 200, 30), lookups());
    banner->setItemType("Order");
    banner->setLabelColor(gfx::Color::white(0.2));
    banner->setTextColor(gfx::Color::white(0.6));
    banner->setLabelFont(gfx::Font::system(11));
    banner->setTextFont(gfx::Font::boldSystem(12));
    // The friendly value of total must not appear, as the decimal is formatted from the value
    // itself. dueDate does show its friendly value, and region is resolved from its path.
    auto queryFilter = tq::TQMQueryFilter::queryFilterWithClausesForFilters({
        bannerFilter("total", fnd::Value("1500.5"), 1, "ignored"),
        bannerFilter("dueDate", fnd::Value("1480550400"), 2, "12/01/2016", "Due"),
        bannerFilter("customerId", fnd::Value("c1"), 8),
        bannerFilter("region", fnd::Value("/Region[North]"), 5),
    });
    const fnd::Array pairs{fnd::Value(fnd::Dictionary{{"key", fnd::Value("Search")}, {"value", fnd::Value("abc")}})};
    banner->loadQueryFilter(queryFilter, "Order", std::string("Orders"), pairs);
    auto label = banner->textLabel();
    ASSERT_TRUE(label && label->attributedText());
    const auto& text = *label->attributedText();
    // The title has two spaces before and four after it, a label one on each side, and a value
    // five after it. Equality and like both show as a colon joined to the label, while >= and <
    // stand apart from it.
    EXPECT_EQ(text.string(), "  Orders     Search: abc      Total >= 1,500.5      Due < 12/01/2016      Customer Id: Acme"
                             "      Region: North     ");
    // Of the four filters, the store is asked for customerId alone, and once.
    EXPECT_EQ(lookedUp, std::vector<std::string>{"Customer customerId=c1"});
    // Title, then per group a label run and a value run.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"  Orders    ", true},  {" Search: ", true},         {"abc     ", false},    {" Total >= ", true},
        {"1,500.5     ", false},  {" Due < ", true},            {"12/01/2016     ", false},
        {" Customer Id: ", true}, {"Acme     ", false},        {" Region: ", true},    {"North     ", false}};
    const std::string whole = text.string();
    std::size_t position = 0;
    // position is the sum of the lengths so far, and a run must start exactly there. The title is
    // 2 + 6 + 4 = 12 characters long, so the Search label has to begin a run of its own at 12,
    // even though both use the label colour.
    for (const auto& [part, isLabel] : expected) {
        SCOPED_TRACE(part);
        const auto& runs = text.runs();
        auto run = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.range.location == position; });
        ASSERT_NE(run, runs.end());
        EXPECT_EQ(whole.substr(position, part.size()), part);
        if (part == "  Orders    ") {
            EXPECT_EQ(run->attributes.font, banner->titleFont());
            EXPECT_EQ(run->attributes.foregroundColor, banner->labelColor());
        } else {
            EXPECT_EQ(run->attributes.font, isLabel ? banner->labelFont() : banner->textFont());
            EXPECT_EQ(run->attributes.foregroundColor, isLabel ? banner->labelColor() : banner->textColor());
        }
        position += part.size();
    }
    EXPECT_EQ(position, whole.size());
}

TEST_F(FilterBannerTest, LabelsAndValuesFollowTheFieldAndItsType) {
    auto banner = std::make_shared<TQKFilterBannerView>(fnd::Rect(0, 0, 200, 30), lookups());
    struct WordingCase {
        TQMFilter::Ptr filter;
        std::string label, sign, text;
    };
    // A nested field takes its label from the outer name at one level, Account[name] giving
    // Account, and from the innermost at two, Account[Region[name]] giving Name. With the brackets
    // in the wrong order, Odd]name[ keeps what stands before the opening one. An empty or null
    // value reads None. Signs other than the colon carry their own leading space.
    const std::vector<WordingCase> cases = {
        {bannerFilter("status", fnd::Value("open"), 8, "Open"), "Status", ":", "Open"},
        {bannerFilter("Account[Region[name]]", fnd::Value("x"), 8), "Name", ":", "x"},
        {bannerFilter("Account[name]", fnd::Value("x"), 0), "Account", " >", "x"},
        {bannerFilter("Odd]name[", fnd::Value("x"), 3), "Odd]name", " <=", "x"},
        {bannerFilter("rush", fnd::Value("1"), 9), "Rush", " !=", "Yes"},
        {bannerFilter("status", fnd::Value(), 2), "Status", " <", "None"},
        {bannerFilter("unknownField", fnd::Value(""), 8), "Unknown Field", ":", "None"},
        {bannerFilter("region", fnd::Value("/Region[North]"), 5), "Region", ":", "North"},
        // An item entry whose lookup finds nothing falls back to the data type.
        {bannerFilter("customerId", fnd::Value("c9"), 8), "Customer Id", ":", "c9"},
    };
    // The wording methods are called here without loadQueryFilter, so the item type has to be set
    // by hand.
    banner->setItemType("Order");
    auto fields = orders->fieldsByName();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter->field());
        // Names such as unknownField are not in the schema, so the wording must also work without
        // a schema field.
        auto field = fields->find(c.filter->field());
        EXPECT_EQ(banner->labelForFilter(*c.filter, field.get()), c.label);
        EXPECT_EQ(TQKFilterBannerView::comparisonForFilter(*c.filter, field.get()), c.sign);
        EXPECT_EQ(banner->textForFilter(*c.filter, field.get()), c.text);
    }
}

TEST_F(FilterBannerTest, LoadingAgainReusesTheScrollerAndFollowsTheTextWidth) {
    auto banner = std::make_shared<TQKFilterBannerView>(fnd::Rect(0, 0, 120, 30), lookups());
    auto shortFilter = tq::TQMQueryFilter::queryFilterWithClausesForFilters(
        {bannerFilter("status", fnd::Value("open"), 8, "Open")});
    banner->loadQueryFilter(shortFilter, "Order", std::nullopt, {});
    auto scroll = banner->scrollView();
    auto label = banner->textLabel();
    ASSERT_TRUE(scroll && label);
    EXPECT_EQ(label->attributedText()->string(), " Status: Open     ");
    // The bound is meant to be far larger than the text, so that the label reports its unwrapped
    // width. The scroller's content takes that width and the banner's height of 30.
    const double shortWidth = label->sizeThatFits(fnd::Size{10000, 10000}).width;
    EXPECT_EQ(scroll->contentSize(), (fnd::Size{shortWidth, 30}));

    auto longFilter = tq::TQMQueryFilter::queryFilterWithClausesForFilters(
        {bannerFilter("status", fnd::Value("open"), 8, "Open"), bannerFilter("total", fnd::Value("20"), 1),
         bannerFilter("rush", fnd::Value("0"), 8)});
    banner->loadQueryFilter(longFilter, "Order", std::nullopt, {});
    // The second load has to change the existing views in place, so pointers taken after the first
    // load still refer to the banner's views.
    EXPECT_EQ(banner->scrollView(), scroll);
    EXPECT_EQ(banner->textLabel(), label);
    const double longWidth = label->sizeThatFits(fnd::Size{10000, 10000}).width;
    EXPECT_GT(longWidth, shortWidth);
    EXPECT_EQ(scroll->contentSize(), (fnd::Size{longWidth, 30}));
    banner->layoutIfNeeded();
    EXPECT_TRUE(banner->hasDoneInitialLayout());
    EXPECT_EQ(scroll->frame(), banner->bounds());
    // Labels and values may use different fonts, so the larger line height counts. With a line
    // height of 14 the label would be 15 + 7 = 22 high, starting at y 5.
    const double lineHeight = std::max(gfx::TextMeasurer::shared()->lineHeight(banner->labelFont()),
                                       gfx::TextMeasurer::shared()->lineHeight(banner->textFont()));
    EXPECT_EQ(label->frame().origin, (fnd::Point{0, 5}));
    EXPECT_EQ(label->frame().size.width, longWidth);
    EXPECT_NEAR(label->frame().size.height, 15 + lineHeight / 2, 1e-5);
}

TEST_F(FilterBannerTest, InstalledMakerGivesThePickersThisBanner) {
    // install() has to come before makeBanner, which is then expected to return this class; the
    // cast gives null for another kind of banner.
    tq::TQKFilterScreens::install();
    auto banner = tq::FilterScreenFactory::makeBanner(fnd::Rect(0, 0, 100, 30));
    EXPECT_TRUE(std::dynamic_pointer_cast<TQKFilterBannerView>(banner));
}

}  // namespace
