/*
 * Checks the static readings that turn a grid definition item, its column entries and a data row
 * into what a grid shows and does. The two helpers build items and plain dictionaries in memory,
 * so no store or server is needed. The TQKDataGridDefinition calls take all their input as
 * arguments, and their results are compared with tables of expected readings. The touch test
 * follows a chain of two calls: touchActionForColumn picks the action, then touchRoute classifies
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "grid/TQKDataGridDefinition.h"

using tq::TQKDataGridDefinition;

namespace {

// The item carries the same kind of dictionary that definitionEntry wraps, so a test can give one
// set of keys either as an item or as a plain entry.
std::shared_ptr<tq::TQMItem> definitionItem(std::initializer_list<std::pair<const char*, fnd::Value>> pairs) {
    auto item = std::make_shared<tq::TQMItem>(nullptr);
    fnd::Dictionary data;
    for (const auto& [key, value] : pairs) data[key] = value;
    item->setDataDict(data);
    return item;
}

fnd::Value definitionEntry(std::initializer_list<std::pair<const char*, fnd::Value>> pairs) {
    fnd::Dictionary entry;
    for (const auto& [key, value] : pairs) entry[key] = value;
    return fnd::Value(entry);
}

}  // namespace

TEST(GridDefinition, StyleIdAndCreateReadings) {
    struct Case {
        fnd::Value styleId;
        fnd::Value createAction;
        std::string expectedStyle;
        bool offersCreate;
    };
    // A nil and an empty style id both read as "compatibility". Creating is offered for the text
    // "selectItem" but not for nil, "none" or the number 1, so the mere presence of a value is not
    // enough.
    const std::vector<Case> cases = {
        {fnd::Value(), fnd::Value(), "compatibility", false},
        {fnd::Value(""), fnd::Value("none"), "compatibility", false},
        {fnd::Value("blue"), fnd::Value("selectItem"), "blue", true},
        {fnd::Value("blue"), fnd::Value(1), "blue", false},
    };
    for (const auto& c : cases) {
        auto def = definitionItem({{"dataGridStyleId", c.styleId}, {"createAction", c.createAction}});
        EXPECT_EQ(TQKDataGridDefinition::dataGridStyleId(*def), c.expectedStyle) << c.styleId.description();
        EXPECT_EQ(TQKDataGridDefinition::offersCreate(*def), c.offersCreate) << c.createAction.description();
    }
}

TEST(GridDefinition, ColumnConfigTakesAlignmentAndColoursFromTheEntry) {
    struct Case {
        fnd::Value entry;
        long long alignment;
        gfx::Color text;
        gfx::Color background;
        std::string label;
    };
    // The defaults differ from those of TQKDataGridColumnConfig::configFromItem, which leaves an
    // empty entry with alignment 0 and no text colour. Here a missing or unknown alignment gives
    // 1, and the text colour is white(0), which is black. "RIGHT" gives 2 although it is in
    // capitals, and a colour may start with # or 0x.
    const std::vector<Case> cases = {
        {definitionEntry({{"field", "accountName"}}), 1, gfx::Color::white(0), gfx::Color::white(1), "Account Name"},
        {definitionEntry({{"label", "Total"}, {"textAlignment", "RIGHT"}, {"textColor", "#FF0000"},
                          {"backgroundColor", "0x00FF00"}}),
         2, gfx::Color::rgba(1, 0, 0), gfx::Color::rgba(0, 1, 0), "Total"},
        {definitionEntry({{"label", "Odd"}, {"textAlignment", "middle"}}), 1, gfx::Color::white(0),
         gfx::Color::white(1), "Odd"},
    };
    for (const auto& c : cases) {
        auto config = TQKDataGridDefinition::configForColumnEntry(c.entry);
        EXPECT_EQ(config->textAlignment(), c.alignment) << c.entry.description();
        EXPECT_EQ(config->textColor(), c.text) << c.entry.description();
        EXPECT_EQ(config->backgroundColor(), c.background) << c.entry.description();
        EXPECT_EQ(config->labelText(), c.label) << c.entry.description();
    }
    // A block item entry reads the same keys.
    auto block = definitionItem({{"label", "Qty"}, {"width", 90}, {"textAlignment", "left"}});
    // The item goes through the same call as the dictionaries above. "left" gives 0, which
    // completes the alignments 0, 1 and 2.
    auto config = TQKDataGridDefinition::configForColumnEntry(fnd::Value(block));
    EXPECT_EQ(config->labelText(), "Qty");
    EXPECT_EQ(config->width(), 90.0f);
    EXPECT_EQ(config->textAlignment(), 0);
}

TEST(GridDefinition, ShownValuesAndDetailText) {
    auto row = definitionItem({{"name", "Acme"}, {"total", 12}});
    const fnd::Value byField = definitionEntry({{"label", "Name"}, {"field", "name"}});
    // Has both a field and a statement to show that the statement wins: the row gives 12 from
    // total, not "Acme" from name. It is also the entry that must not be highlighted, unlike
    // byField, which has neither a statement nor an edit key.
    const fnd::Value byStatement =
        definitionEntry({{"label", "Both"}, {"field", "name"}, {"statement", "total"}, {"edit", "booleanToggle"}});
    // An image that cannot be found gives a nil value even though the field would read "Acme", so
    // the field is no fallback for a missing image.
    const fnd::Value byImage = definitionEntry({{"label", "Pic"}, {"field", "name"}, {"image", "\"noSuchImage\""}});
    EXPECT_EQ(TQKDataGridDefinition::valueForRow(row, byField).stringValue(), "Acme");
    EXPECT_EQ(TQKDataGridDefinition::valueForRow(row, byStatement).stringValue(), "12");
    EXPECT_TRUE(TQKDataGridDefinition::valueForRow(row, byImage).isNil());
    EXPECT_TRUE(TQKDataGridDefinition::shouldHighlightColumn(byField));
    EXPECT_FALSE(TQKDataGridDefinition::shouldHighlightColumn(byStatement));
    // Each column adds its label, " : ", its value, a space and two line feeds, in array order.
    // The blank line also follows the last column.
    EXPECT_EQ(TQKDataGridDefinition::popUpDetailText(row, fnd::Array{byField, byStatement}),
              "Name : Acme \n\nBoth : 12 \n\n");
}

TEST(GridDefinition, TouchActionRoutes) {
    fnd::Dictionary shared;
    shared["action"] = "openForm";
    shared["formId"] = "F1";
    // The definition's own action is the fallback for a column without one: the empty entry in the
    // third case takes openForm from here and routes as TouchAction.
    auto def = definitionItem({{"touchAction", fnd::Value(shared)}});
    fnd::Dictionary popUp;
    popUp["action"] = "popUpDetail";
    fnd::Dictionary named;
    named["action"] = "callCustomer";
    struct Case {
        fnd::Value entry;
        TQKDataGridDefinition::TouchRoute route;
    };
    // A column's action replaces the shared one, and its text decides the route: popUpDetail gives
    // PopUpDetail, while callCustomer gives NamedAction.
    const std::vector<Case> cases = {
        {definitionEntry({{"touchAction", fnd::Value(popUp)}}), TQKDataGridDefinition::TouchRoute::PopUpDetail},
        {definitionEntry({{"touchAction", fnd::Value(named)}}), TQKDataGridDefinition::TouchRoute::NamedAction},
        {definitionEntry({}), TQKDataGridDefinition::TouchRoute::TouchAction},
    };
    for (const auto& c : cases) {
        const auto action = TQKDataGridDefinition::touchActionForColumn(*def, c.entry);
        EXPECT_EQ(TQKDataGridDefinition::touchRoute(action), c.route) << c.entry.description();
    }
    // With no action on the definition or on the column, the answer of the first call is still
    // passed on, and touchRoute has to read it as None.
    EXPECT_EQ(TQKDataGridDefinition::touchRoute(
                  TQKDataGridDefinition::touchActionForColumn(*definitionItem({}), definitionEntry({}))),
              TQKDataGridDefinition::TouchRoute::None);
}

TEST(GridDefinition, FunctionChoiceByType) {
    // The type is stored as a path with the member in brackets, while chooseFunction is asked with
    // the bare member, such as SQLiteQuery.
    const auto function = [](const std::string& id, const std::string& type) {
        return definitionItem({{"functionId", id}, {"functionType", "/Function/functionType[" + type + "]"}});
    };
    auto local = function("local", "SQLiteQuery");
    auto server = function("server", "RDSQuery");
    auto server2 = function("server2", "RDSQuery");
    struct Case {
        std::vector<tq::TQMItemPtr> candidates;
        std::string type;
        bool fallBack;
        tq::TQMItemPtr expected;
    };
    // A candidate of the wanted type wins wherever it stands: {server, local} asked for
    // SQLiteQuery gives local, the second. Without a match, the first candidate is taken if
    // fallBack is true and nullptr if it is false. An empty list gives nullptr even with fallBack.
    const std::vector<Case> cases = {
        {{server, local}, "SQLiteQuery", true, local},
        {{server, local}, "RDSQuery", true, server},
        {{server, server2}, "SQLiteQuery", true, server},
        {{server, server2}, "SQLiteQuery", false, nullptr},
        {{}, "SQLiteQuery", true, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TQKDataGridDefinition::chooseFunction(c.candidates, c.type, c.fallBack), c.expected) << c.type;

    // The text entry and the item without a functionId are skipped and the others keep their
    // order, so four entries give two ids.
    auto def = definitionItem({{"functions", fnd::Value(fnd::Array{fnd::Value(definitionItem({{"functionId", "a"}})),
                                                                   fnd::Value("not an item"),
                                                                   fnd::Value(definitionItem({})),
                                                                   fnd::Value(definitionItem({{"functionId", "b"}}))})}});
    EXPECT_EQ(TQKDataGridDefinition::functionIds(*def), (std::vector<std::string>{"a", "b"}));
}
