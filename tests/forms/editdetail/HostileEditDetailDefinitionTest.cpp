// Hostile edit forms, put on the server as another device would and synced
// down, then shown by the edit-detail screen: empty and wrongly typed parts,
// unknown section kinds, huge counts and texts, defaults that name
// themselves. The screen must come up with a cell per section it keeps,
// check them on Save and cancel cleanly.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "forms/FormKeys.h"
#include "forms/FormsFixture.h"
#include "forms/editdetail/TQKEditDetailViewController.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "forms/fieldvalue/TQKFieldValueView.h"
#include "uikit/TQKCollectionView.h"

namespace formstest {
namespace {

struct HostileEditFormRow {
    const char* name;
    // The form's data but its name and item type, as JSON members.
    std::string members;
    // The sections the screen keeps.
    std::size_t sections;
    std::function<void(tq::TQKEditDetailViewController&)> check;
};

class HostileEditDetailDefinitionTest : public FormsOverSyncFixture {
  protected:
    void exercise(const HostileEditFormRow& row) {
        SCOPED_TRACE(row.name);
        auto form = syncForm("EditDetailForm", row.members);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(form) << "the form reached the store";
        auto item = stored("Order", "O2")->copy();
        auto screen = tq::TQKEditDetailViewController::editDetailViewController();
        screen->setConfig(form);
        screen->setItem(item);
        navigation->push(screen, false);
        settle();
        fnd::testing::waitUntilIdle(10);
        settle();
        ASSERT_TRUE(screen->collectionView());
        EXPECT_EQ(screen->sections().size(), row.sections);
        EXPECT_EQ(static_cast<std::size_t>(screen->numberOfItems(*screen->collectionView(), 0)), row.sections);
        for (std::size_t i = 0; i < row.sections; ++i) EXPECT_TRUE(screen->cellForRow(i)) << i;
        if (row.check) row.check(*screen);
        // Save checks every section (the forms here require nothing), then
        // the screen cancels what the defaults set.
        screen->setDismissDisabled(true);
        screen->saveButtonPressed();
        fnd::testing::waitUntilIdle(10);
        settle();
        EXPECT_FALSE(screen->isSaving());
        screen->cancelButtonPressed();
        settle();
        if (navigation->viewControllers().back() == screen) navigation->pop(false);
        settle();
    }
};

TEST_F(HostileEditDetailDefinitionTest, HostileDefinitionsComeUpAndCheck) {
    const std::string order = fieldSection("Order", R"([{"field": "orderNo"}, {"field": "status"}])");
    const HostileEditFormRow rows[] = {
        {"no sections", "", 0, nullptr},
        {"sections a number", R"("sections": 5)", 0, nullptr},
        {"garbage among the sections", R"("sections": [5, null, "x", [[]], )" + order + "]", 1, nullptr},
        {"sections of unknown kinds and wrong configs",
         R"("sections": [{"type": "NoSuchKind", "config": {"label": "x"}}, {"config": 5}, {"type": {"a": 1}},
             {"type": "FieldValue", "config": [1]}, {"type": "FieldValue", "config": {"fields": {"field": "x"}}}, )" +
             order + "]",
         6, nullptr},
        {"defaults of every wrong type and one that names itself",
         R"("sections": [{"type": "FieldValue", "config": {"fields": [{"field": "status"}], "setFields": [5, null,
             {"field": 5}, {"field": ""}, {"field": "status", "statement": "status", "overwrite": true},
             {"field": "notes", "value": {"nested": [1, {"x": null}]}}]}}])",
         1, nullptr},
        // Four times the form's bound on sections, four times the fields a
        // section shows, and a label far wider than the screen: more only
        // makes the sync and the copies longer.
        {"400 sections", R"("sections": )" + jsonList(4 * tq::FormKeys::kMaxSections, order),
         tq::FormKeys::kMaxSections, nullptr},
        {"defaults of a section past the ones built",
         [&] {
             std::string list = jsonList(tq::FormKeys::kMaxSections, order);
             list.pop_back();
             return R"("sections": )" + list +
                    R"(, {"type": "FieldValue", "config": {"fields": [{"field": "status"}],
                        "setFields": [{"field": "status", "value": "set by the last", "overwrite": true}]}}])";
         }(),
         tq::FormKeys::kMaxSections,
         [](tq::TQKEditDetailViewController& screen) {
             // The item is saved whole, so every section's defaults reach it.
             EXPECT_EQ(screen.item()->valueForKey("status").stringValue(), "set by the last");
         }},
        {"2,000 fields and a 128 KiB label",
         R"("sections": [)" +
             fieldSection(std::string(128 * 1024, 'L'),
                          jsonList(2000, R"({"field": "orderNo", "label": "Number"})")) +
             "]",
         1,
         [](tq::TQKEditDetailViewController& screen) {
             auto cell = std::dynamic_pointer_cast<tq::TQKFieldValueCollectionViewCell>(screen.cellForRow(0));
             ASSERT_TRUE(cell);
             EXPECT_EQ(cell->fields().size(), tq::TQKFieldValueCollectionViewCell::kMaxShownFields);
             if (auto view = cell->fieldValueView()) {
                 EXPECT_LE(view->labels().size(), tq::TQKFieldValueCollectionViewCell::kMaxShownFields);
             }
         }},
    };
    for (const auto& row : rows) {
        ASSERT_NO_FATAL_FAILURE(exercise(row));
    }
}

}  // namespace
}  // namespace formstest
