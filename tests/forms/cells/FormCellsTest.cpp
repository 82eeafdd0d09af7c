// The list-style form cells over synced items, with the fixture's
// translation of "Add more" in the main bundle.
#include <gtest/gtest.h>

#include <filesystem>

#include "datamodel/TQKLocalizationTool.h"
#include "datamodel/TQMItem.h"
#include "forms/FormsFixture.h"
#include "forms/views/TQKFormCells.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"

namespace formstest {
namespace {

// Checks the text and reuse identifier of the cells that TQKFormCells makes for a bare table,
// using an order and customers from the synced store. SetUp adds a strings file to the bundle the
// base fixture made, since the add rows take their wording from it.
class FormCellsTest : public FormsOverSyncFixture {
  protected:
    void SetUp() override {
        FormsOverSyncFixture::SetUp();
        if (HasFatalFailure()) return;
        std::filesystem::copy_file(std::string(TQ_FIXTURES_DIR) + "/forms/Localizable.strings",
                                   bundleDir / "Localizable.strings");
        // The bundle is made again once the file is in place, over the same folder, so the style
        // sheet stays in it. The localization tool is reset last so that it starts from this
        // bundle.
        fnd::Bundle::setMain(fnd::Bundle::make(bundleDir.path(), {}));
        tq::TQKLocalizationTool::resetForTesting();
    }
    void TearDown() override {
        tq::TQKLocalizationTool::resetForTesting();
        FormsOverSyncFixture::TearDown();
    }
    ui::TableView table{fnd::Rect{0, 0, 320, 480}};
};

TEST_F(FormCellsTest, AddRowsReadTheTranslatedTextsAndListRowsTheirElements) {
    auto addNew = tq::TQKFormCells::cellForAddNew(table, "Visit");
    // The bytes \xc3\xbc are "ü" in UTF-8. The label gets a plain "s" after it, so "Visit" becomes
    // "Visits" and "City" further down "Citys".
    EXPECT_EQ(addNew->textLabel().text(), "Weitere hinzuf\xc3\xbcgen Visits");
    EXPECT_EQ(addNew->reuseIdentifier(), "TQCNewRelationCell");
    // This row keeps the English "Add" and the singular label even with the translation loaded.
    EXPECT_EQ(tq::TQKFormCells::multiCloneRelationListCellForLabel(table, "Contact")->textLabel().text(), "Add Contact");
    EXPECT_EQ(tq::TQKFormCells::cellForAdHoc(table, "Walk-in")->textLabel().text(), "Walk-in");

    // Clone items show each clone's value of the field; past the end, the add row.
    auto order = stored("Order", "O1");
    ASSERT_TRUE(order);
    // The row number indexes this list, so its order fixes the expected cities: C1 gives Lakeside,
    // C2 Hilltown, and row 2 equals the size.
    const std::vector<std::shared_ptr<tq::TQMItem>> clones = {stored("Customer", "C1"), stored("Customer", "C2")};
    struct Case {
        std::size_t row;
        const char* identifier;
        const char* text;
    };
    for (const auto& c : std::vector<Case>{{0, "listCell", "Lakeside"},
                                           {1, "listCell", "Hilltown"},
                                           {2, "TQCNewRelationCell", "Weitere hinzuf\xc3\xbcgen Citys"}}) {
        auto cell = tq::TQKFormCells::listCellForItem(table, order, "city", "City", c.row, clones);
        EXPECT_EQ(cell->reuseIdentifier(), c.identifier) << c.row;
        EXPECT_EQ(cell->textLabel().text(), c.text) << c.row;
    }
    // A field holding a text never lists.
    auto text = tq::TQKFormCells::listCellForItem(table, order, "status", "Status", 0, std::nullopt);
    EXPECT_EQ(text->reuseIdentifier(), "TQCNewRelationCell");
}

}  // namespace
}  // namespace formstest
