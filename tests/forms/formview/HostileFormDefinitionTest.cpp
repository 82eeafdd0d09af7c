// Hostile form definitions and items, put on the server as another device
// would and synced down, then shown by the form view: empty and missing
// parts, wrong JSON types and unknown kinds, huge counts and texts, unknown
// actions and fields that name themselves. The screen must come up, take the
// finger and the Edit and Cancel buttons, and show what it can of the rest.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "forms/FormKeys.h"
#include "forms/FormsFixture.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "forms/fieldvalue/TQKFieldValueView.h"
#include "forms/formview/TQKFormViewController.h"
#include "foundation/Json.h"
#include "ui/Animator.h"
#include "ui/Label.h"
#include "ui/testing/Finger.h"
#include "uikit/TQKInsetLabel.h"
#include "uikit/TQKTouchView.h"

namespace formstest {
namespace {

// Text far wider and taller than any screen (some two million points of
// "W" on one line): no bound on a text's length is under test, only that
// the screen keeps it within its rows and width, so more bytes prove no more
// and cost copies and measuring under the sanitizers.
const std::string kHostileLongText(128 * 1024, 'W');

struct HostileFormRow {
    const char* name;
    // The form's data but its name and item type, as JSON members.
    std::string members;
    // The titles of the sections shown in view mode.
    std::vector<std::string> titles;
    // What else the row checks, on the screen in view mode.
    std::function<void(tq::TQKFormViewController&)> check;
    // Whether Edit puts the form in edit mode (an edit touch action runs
    // in its place).
    bool edits = true;
};

class HostileFormDefinitionTest : public FormsOverSyncFixture {
  protected:
    static std::vector<std::shared_ptr<tq::TQKFieldValueView>> fieldViews(tq::TQKFormViewController& screen) {
        std::vector<std::shared_ptr<tq::TQKFieldValueView>> out;
        for (const auto& section : screen.sections())
            if (auto cell = std::dynamic_pointer_cast<tq::TQKFieldValueCollectionViewCell>(section->view))
                if (auto view = cell->fieldValueView()) out.push_back(view);
        return out;
    }
    // The texts of the labels the field views show.
    static std::vector<std::string> shownLabels(tq::TQKFormViewController& screen) {
        std::vector<std::string> out;
        for (const auto& view : fieldViews(screen))
            for (const auto& label : view->labels())
                if (label && label->superview() && !label->text().empty()) out.push_back(label->text());
        return out;
    }

    // Shows the form over the item, taps every title bar twice, goes into
    // edit mode and cancels, each step laid out.
    void exercise(const HostileFormRow& row, const std::shared_ptr<tq::TQMItem>& item) {
        SCOPED_TRACE(row.name);
        auto form = syncForm("DetailForm", row.members);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(form) << "the form reached the store";
        auto screen = push(form, item);
        EXPECT_EQ(titles(*screen), row.titles);
        if (row.check) row.check(*screen);
        ui::testing::Finger finger(*window);
        for (const auto& [index, bar] : screen->accordionView()->titleViewsByIndex()) {
            if (!bar->window()) continue;
            finger.tap(*bar);
            settle();
            ui::Animator::finishAllAnimations();
            finger.tap(*bar);
            settle();
            ui::Animator::finishAllAnimations();
        }
        screen->editButtonPressed(nullptr);
        settle();
        ui::Animator::finishAllAnimations();
        settle();
        EXPECT_EQ(screen->isEditing(), row.edits);
        screen->cancelButtonPressed(nullptr);
        settle();
        EXPECT_FALSE(screen->isEditing());
        EXPECT_EQ(titles(*screen), row.titles) << "the same sections after the edit";
        navigation->pop(false);
        settle();
    }
};

TEST_F(HostileFormDefinitionTest, EmptyMissingAndWronglyTypedPartsShowWhatTheyCan) {
    const std::string order = fieldSection("Order", R"([{"field": "orderNo"}])");
    const HostileFormRow rows[] = {
        {"no sections", "", {}, nullptr},
        {"an empty list of sections", R"("sections": [])", {}, nullptr},
        {"sections a number", R"("sections": 5)", {}, nullptr},
        // The store reads a lone object as a list of one: a section without config.
        {"sections an object", R"("sections": {"type": "FieldValue"})", {""}, nullptr},
        {"sections null", R"("sections": null)", {}, nullptr},
        {"a section with no type", R"("sections": [{"config": {"label": "Lost"}}, )" + order + "]", {"Order"}, nullptr},
        {"a section of an unknown type",
         R"("sections": [{"type": "NoSuchKind", "config": {"label": "Elsewhere"}}, )" + order + "]",
         {"Elsewhere", "Order"}, nullptr},
        {"a section type that is an object",
         R"("sections": [{"type": {"element": "FieldValue"}, "config": {"label": "Odd"}}, )" + order + "]",
         {"Odd", "Order"}, nullptr},
        {"garbage among the sections", R"("sections": [5, null, "x", [[]], )" + order + "]", {"Order"}, nullptr},
        {"a section without config", R"("sections": [{"type": "FieldValue"}, )" + order + "]", {"", "Order"}, nullptr},
        {"a config that is a list", R"("sections": [{"type": "FieldValue", "config": [1, 2]}, )" + order + "]",
         {"", "Order"}, nullptr},
        {"a config whose label is a number and fields an object",
         R"("sections": [{"type": "FieldValue", "config": {"label": 7, "fields": {"field": "orderNo"}}}])", {""},
         [](tq::TQKFormViewController& screen) { EXPECT_TRUE(shownLabels(screen).empty()); }},
        {"fields of every wrong type",
         R"("sections": [)" +
             fieldSection("Order", R"([5, null, "status", [[{"field": "qty"}]], {"field": 7}, {"field": null},
                 {"field": {"a": 1}}, {"label": "No field"}, {}, {"field": "noSuchField", "label": "Unknown"},
                 {"field": "orderNo", "label": {"text": "x"}, "editable": [], "required": {"a": 1}}])") +
             "]",
         {"Order"},
         [](tq::TQKFormViewController& screen) {
             EXPECT_EQ(shownLabels(screen), (std::vector<std::string>{"Order No"}))
                 << "only the field the item has shows, its label from its name";
         }},
        {"visibility rules of the wrong shape",
         R"("sections": [{"type": "FieldValue", "config": {"label": "Order", "fields": [{"field": "orderNo"}],
             "visibilityClause": [5, null, {"field": 5, "value": [], "comparison": {}}], "modeVisibility": 3,
             "expanded": "yes"}}])",
         {}, nullptr},  // rules that cannot be read hide their section
        // A rule list may come as its JSON text: it decides as the list does;
        // a value that holds no list hides, it never shows to everyone.
        {"visibility rules as JSON text that hold",
         R"("sections": [{"type": "FieldValue", "config": {"label": "Order", "fields": [{"field": "orderNo"}],
             "visibilityClause": " [{\"field\": \"orderNo\", \"comparison\": \"Ignored\"}]\n"}}])",
         {"Order"}, nullptr},
        {"visibility rules as JSON text that fail",
         R"("sections": [{"type": "FieldValue", "config": {"label": "Order", "fields": [{"field": "orderNo"}],
             "visibilityClause": "[{\"field\": \"orderNo\", \"value\": \"no-such-order\"}]"}}])",
         {}, nullptr},
        {"visibility rules that are a number",
         R"("sections": [{"type": "FieldValue", "config": {"label": "Order", "fields": [{"field": "orderNo"}],
             "visibilityClause": 5}}])",
         {}, nullptr},
        {"visibility rules that are text but no JSON",
         R"("sections": [{"type": "FieldValue", "config": {"label": "Order", "fields": [{"field": "orderNo"}],
             "visibilityRules": "[not json"}}])",
         {}, nullptr},
        {"visibility rules that are null",
         R"("sections": [{"type": "FieldValue", "config": {"label": "Order", "fields": [{"field": "orderNo"}],
             "visibilityClause": null}}])",
         {"Order"}, nullptr},
    };
    auto item = stored("Order", "O1");
    ASSERT_TRUE(item);
    for (const auto& row : rows) {
        ASSERT_NO_FATAL_FAILURE(exercise(row, item));
    }
}

TEST_F(HostileFormDefinitionTest, HugeCountsAndTextsStayBounded) {
    const HostileFormRow rows[] = {
        // Four times the fields a section shows and the sections a form
        // shows: more would only make the sync longer.
        {"2,000 fields in a section",
         R"("sections": [)" + fieldSection("Order", jsonList(2000, R"({"field": "orderNo"})")) + "]",
         {"Order"},
         [](tq::TQKFormViewController& screen) {
             auto views = fieldViews(screen);
             ASSERT_EQ(views.size(), 1u);
             EXPECT_EQ(views[0]->labels().size(), tq::TQKFieldValueCollectionViewCell::kMaxShownFields);
             EXPECT_LE(views[0]->subviews().size(), 3 * tq::TQKFieldValueCollectionViewCell::kMaxShownFields);
         }},
        {"400 sections",
         R"("sections": )" + jsonList(4 * tq::FormKeys::kMaxSections, fieldSection("S", R"([{"field": "orderNo"}])")),
         std::vector<std::string>(tq::FormKeys::kMaxSections, "S"), nullptr},
        {"a huge section title and field label",
         R"("sections": [)" +
             fieldSection(kHostileLongText, R"([{"field": "orderNo", "label": ")" + kHostileLongText + R"("}])") + "]",
         {kHostileLongText},
         [](tq::TQKFormViewController& screen) {
             auto views = fieldViews(screen);
             ASSERT_EQ(views.size(), 1u);
             ASSERT_EQ(views[0]->labels().size(), 1u);
             EXPECT_LE(views[0]->labels()[0]->frame().width(), screen.view()->bounds().width())
                 << "the label stays within the form";
         }},
    };
    auto item = stored("Order", "O1");
    ASSERT_TRUE(item);
    for (const auto& row : rows) {
        ASSERT_NO_FATAL_FAILURE(exercise(row, item));
    }
}

TEST_F(HostileFormDefinitionTest, AnItemOfHugeAndWronglyTypedValuesShowsInBoundedRows) {
    // Values far taller than a row's bound, one a single word (some two
    // million points wide) and one of 20,000 short lines: the value views lay
    // out and draw only what shows, so the screen opens in time that does not
    // follow the length of the values.
    std::string lines;
    for (int i = 0; i < 20000; ++i) lines += "ab\\n";
    ASSERT_NO_FATAL_FAILURE(putAndSync(
        R"({"headers": {"type": "Order", "id": "OX", "clientId": "OX"}, "data": {"orderNo": ")" +
        kHostileLongText + R"(", "status": ")" + lines +
        R"(", "qty": "many", "total": {"a": 1}, "dueAt": "not a date", "priority": 5, "rush": [true],
               "customerNo": null}})"));
    auto item = stored("Order", "OX");
    ASSERT_TRUE(item);
    const HostileFormRow row{
        "huge and wrongly typed values",
        R"("sections": [)" +
            fieldSection("Order", R"([{"field": "orderNo"}, {"field": "status"}, {"field": "qty"},
                {"field": "total"}, {"field": "dueAt"}, {"field": "priority"}, {"field": "rush"},
                {"field": "customerNo"}])") +
            "]",
        {"Order"},
        [](tq::TQKFormViewController& screen) {
            auto views = fieldViews(screen);
            ASSERT_EQ(views.size(), 1u);
            for (const auto& [index, value] : views[0]->valueViewsByIndex())
                EXPECT_LE(value->frame().height(), tq::TQKFieldValueView::kValueHeightBound) << index;
        }};
    ASSERT_NO_FATAL_FAILURE(exercise(row, item));
}

TEST_F(HostileFormDefinitionTest, UnknownActionsAndFieldsThatNameThemselvesDoNothingHarmful) {
    const HostileFormRow rows[] = {
        {"unknown title touch actions",
         R"("sections": [{"type": "NoSuchKind", "config": {"label": "A", "touchAction": {"action": "noSuchAction"}}},
             {"type": "FieldValue", "config": {"label": "B", "fields": [{"field": "orderNo"}],
                 "touchAction": {"action": 5, "item": "x"}}},
             {"type": "FieldValue", "config": {"label": "C", "fields": [{"field": "orderNo"}],
                 "touchAction": [{"action": "x"}]}},
             {"type": "FieldValue", "config": {"label": "D", "fields": [{"field": "orderNo"}],
                 "touchAction": {"action": "noSuchAction", "gadget": "NoSuchGadget", "arguments": 5}}}])",
         {"A", "B", "C", "D"}, nullptr},
        {"unknown field touch actions",
         R"("sections": [)" +
             fieldSection("Order", R"([{"field": "orderNo", "touchAction": {"action": "noSuchAction"}},
                 {"field": "status", "touchAction": {"action": null, "gadget": 5}}])") +
             "]",
         {"Order"},
         [](tq::TQKFormViewController& screen) {
             ui::testing::Finger finger;
             for (const auto& view : fieldViews(screen))
                 for (const auto& overlay : view->touchViews())
                     if (overlay && overlay->window()) finger.tap(*overlay);
         }},
        {"fields that depend on, restrict and parent themselves",
         R"("sections": [)" +
             fieldSection("Order", R"([{"field": "status", "dependencies": [["status"]], "restrictions": ["status"],
                 "parentField": "status", "setFields": [{"field": "status", "statement": "status"}]},
                 {"field": "customerNo", "parentField": "notes"}, {"field": "notes", "parentField": "customerNo"}])") +
             "]",
         {"Order"},
         [](tq::TQKFormViewController& screen) {
             auto cell = std::dynamic_pointer_cast<tq::TQKFieldValueCollectionViewCell>(screen.sections().at(0)->view);
             ASSERT_TRUE(cell);
             cell->clearFieldsThatDependOnFieldName("status");
             cell->clearChildField("customerNo");
             EXPECT_EQ(cell->fieldNamesThatDependOnFieldName("status"), (std::vector<std::string>{"status"}));
         }},
        {"an unknown edit touch action", R"("editTouchAction": {"action": "noSuchAction"}, "sections": [)" +
             fieldSection("Order", R"([{"field": "orderNo"}])") + "]",
         {"Order"}, nullptr, false},
    };
    auto item = stored("Order", "O1");
    ASSERT_TRUE(item);
    for (const auto& row : rows) {
        ASSERT_NO_FATAL_FAILURE(exercise(row, item));
    }
}

}  // namespace
}  // namespace formstest
